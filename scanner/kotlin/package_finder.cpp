#include "scanner/kotlin/package_finder.h"

#include <algorithm>
#include <fmt/format.h>
#include <system_error>
#include <unordered_set>

#include "config_io/file_io.h"
#include "core/text.h"
#include "scanner/kotlin/gradle_parser.h"

namespace vireloom::scanner::kotlin::package_finder {

namespace {

namespace fs = std::filesystem;

bool path_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

bool is_test_configuration(const gradle_parser::DependencyScope& scope) {
  using Kind = gradle_parser::DependencyScope::Kind;
  if (scope.kind == Kind::TestImplementation) return true;
  return scope.kind == Kind::Other &&
         (scope.other.find("test") != std::string::npos ||
          scope.other.find("Test") != std::string::npos);
}

std::optional<fs::path> find_build_file(const fs::path& directory) {
  for (const char* name : {"build.gradle.kts", "build.gradle"}) {
    if (path_exists(directory / name)) return directory / name;
  }
  return std::nullopt;
}

std::string root_directory_name(const fs::path& root) {
  const std::string last = root.lexically_normal().filename().string();
  if (last.empty() || last == "." || !text::is_valid_utf8(last)) return "root";
  return last;
}

std::string relative_text(const fs::path& module_dir, const fs::path& root) {
  std::optional<fs::path> relative = strip_path_prefix(module_dir, root);
  std::string text = text::lossy_utf8(relative ? relative->native() : module_dir.native());
  std::ranges::replace(text, '\\', '/');
  return text;
}

// rootProject.name = "..." (interim reading until the shared flow lands)
std::optional<std::string> root_project_name(std::string_view settings) {
  const std::size_t at = settings.find("rootProject.name");
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t i = at + std::string_view("rootProject.name").size();
  while (i < settings.size() && (settings[i] == ' ' || settings[i] == '\t')) ++i;
  if (i >= settings.size() || settings[i] != '=') return std::nullopt;
  ++i;
  while (i < settings.size() && (settings[i] == ' ' || settings[i] == '\t')) ++i;
  if (i >= settings.size() || (settings[i] != '"' && settings[i] != '\'')) return std::nullopt;
  const std::size_t start = ++i;
  while (i < settings.size() && settings[i] != '"' && settings[i] != '\'') ++i;
  if (i >= settings.size() || i == start) return std::nullopt;
  return std::string(settings.substr(start, i - start));
}

}  // namespace

bool has_source_code(const fs::path& directory) {
  for (const char* candidate : {"src/main/kotlin", "src/main/java", "src/main", "src"}) {
    std::error_code ec;
    if (fs::is_directory(directory / candidate, ec)) return true;
  }
  return false;
}

std::vector<std::string> declared_dependencies(std::string_view build_script) {
  std::vector<std::string> texts;
  std::unordered_set<std::string> seen;
  for (const auto& [scope, dependency] : gradle_parser::parse_build_gradle(build_script)) {
    if (is_test_configuration(scope)) continue;
    const std::string& text = gradle_parser::dependency_text(dependency);
    // project(":") or project(":${name}") names no project: its text is empty.
    if (text.empty()) continue;
    if (seen.insert(text).second) texts.push_back(text);
  }
  return texts;
}

ScanResult<BuildingBlock> read_gradle_module_from_path(const fs::path& module_dir,
                                                       const fs::path& root) {
  std::optional<fs::path> build_file = find_build_file(module_dir);
  if (!build_file) {
    return std::unexpected(ScanError{fmt::format("No build.gradle.kts or build.gradle found at {}",
                                                 module_dir.string())});
  }
  auto text = config_io::file_io::read_utf8_file(*build_file);
  if (!text) return std::unexpected(ScanError{text.error().message});
  const std::string path = relative_text(module_dir, root);
  BuildingBlock block = BuildingBlock::with_path(path.empty() ? root_directory_name(root) : path,
                                                 path, BuildingBlockKind::Module, Language::Kotlin);
  for (const std::string& dependency : declared_dependencies(*text)) {
    block.dependencies.push_back(DependencyReference::external(dependency, dependency));
  }
  return block;
}

ScanResult<BuildingBlock> read_maven_module_from_path(const fs::path& module_dir,
                                                      const fs::path& /*root*/) {
  return std::unexpected(ScanError{fmt::format("No pom.xml found at {}", module_dir.string())});
}

ScanResult<std::vector<BuildingBlock>> read_kotlin_workspace(const fs::path& root) {
  std::optional<fs::path> settings;
  for (const char* name : {"settings.gradle.kts", "settings.gradle"}) {
    if (path_exists(root / name)) {
      settings = root / name;
      break;
    }
  }
  if (!settings) {
    if (find_build_file(root)) {
      auto module = read_gradle_module_from_path(root, root);
      if (!module) return std::unexpected(std::move(module.error()));
      return std::vector<BuildingBlock>{std::move(*module)};
    }
    return std::unexpected(ScanError{fmt::format(
        "No settings.gradle.kts, settings.gradle, build.gradle.kts, or pom.xml found at {}",
        root.string())});
  }
  auto text = config_io::file_io::read_utf8_file(*settings);
  if (!text) return std::unexpected(ScanError{text.error().message});
  std::vector<BuildingBlock> modules;
  const auto included = gradle_parser::parse_settings_gradle(*text);
  for (const gradle_parser::GradleModule& include : included) {
    std::string relative(include.path);
    relative.erase(0, relative.find_first_not_of(':'));
    std::ranges::replace(relative, ':', '/');
    std::optional<fs::path> directory = join_within_root(root, relative);
    if (!directory || !path_exists(*directory)) continue;
    if (auto module = read_gradle_module_from_path(*directory, root)) {
      modules.push_back(std::move(*module));
    }
  }
  if (included.empty()) {
    if (!find_build_file(root)) return modules;
    auto module = read_gradle_module_from_path(root, root);
    if (!module) return std::unexpected(std::move(module.error()));
    modules.push_back(std::move(*module));
    return modules;
  }
  if (find_build_file(root)) {
    const std::string name = root_project_name(*text).value_or(root_directory_name(root));
    const bool taken = std::ranges::any_of(
        modules, [&](const BuildingBlock& module) { return module.name == name; });
    if (!taken) {
      if (auto module = read_gradle_module_from_path(root, root)) {
        module->name = name;
        modules.push_back(std::move(*module));
      }
    }
  }
  return modules;
}

}  // namespace vireloom::scanner::kotlin::package_finder
