/*
 * Indexes the packages of a scan by name and by folder, and the source files by full path and by
 * path without extension. The constructor settles the package indexes once; `add_source` fills the
 * file sets afterwards, and `reads_file` and `reads_module` know just what has been added by then.
 * Folder paths are brought to one form through `path_names` and `joined` before they are stored or
 * looked up.
 */
#include "scanner/javascript/workspace_layout.h"

#include <utility>

namespace vireloom::scanner::javascript {

namespace {

std::string joined(std::span<const std::string_view> names) {
  std::string out;
  for (std::string_view name : names) {
    if (!out.empty()) out.push_back('/');
    out.append(name);
  }
  return out;
}

}  // namespace

// The views point into `path`, whose text must outlive them. "a//./b/" gives a and b; ".." is kept
// as a name.
std::vector<std::string_view> path_names(std::string_view path) {
  std::vector<std::string_view> names;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view name = path.substr(start, slash - start);
    if (!name.empty() && name != ".") names.push_back(name);
    start = slash + 1;
  }
  return names;
}

std::string below(std::string_view path, std::string_view rest) {
  if (path.empty()) return std::string(rest);
  if (rest.empty()) return std::string(path);
  std::string out(path);
  out.push_back('/');
  out.append(rest);
  return out;
}

WorkspaceLayout::WorkspaceLayout(std::vector<LayoutPackage> packages)
    : packages_(std::move(packages)) {
  // `try_emplace` keeps an existing entry, so of several packages with one name or one folder the
  // first wins.
  for (std::size_t i = 0; i < packages_.size(); ++i) {
    by_name_.try_emplace(packages_[i].name, i);
    by_path_.try_emplace(joined(path_names(packages_[i].path)), i);
  }
  encloses_others_.assign(packages_.size(), false);
  for (const LayoutPackage& package : packages_) {
    const std::vector<std::string_view> names = path_names(package.path);
    // Stops short of the full path, so a package does not count as enclosing itself. For
    // packages/b/demo the folders tried are "", packages and packages/b.
    for (std::size_t count = 0; count < names.size(); ++count) {
      auto found = by_path_.find(joined(std::span(names).first(count)));
      if (found != by_path_.end()) encloses_others_[found->second] = true;
    }
  }
}

bool WorkspaceLayout::encloses_other_packages(const LayoutPackage& package) const {
  // The position comes from the address, so `package` must be an element of `packages()` and not a
  // copy of one.
  const std::size_t at = static_cast<std::size_t>(&package - packages_.data());
  return at < encloses_others_.size() && encloses_others_[at];
}

const LayoutPackage* WorkspaceLayout::by_name(std::string_view name) const {
  auto found = by_name_.find(name);
  return found == by_name_.end() ? nullptr : &packages_[found->second];
}

const LayoutPackage* WorkspaceLayout::holding(std::span<const std::string_view> names) const {
  // Tries the full path first and then ever shorter ones down to "", the scanned root. Testing
  // before the decrement keeps the unsigned counter from wrapping.
  for (std::size_t count = names.size() + 1; count-- > 0;) {
    auto found = by_path_.find(joined(names.first(count)));
    if (found != by_path_.end()) return &packages_[found->second];
  }
  return nullptr;
}

void WorkspaceLayout::add_source(std::string path) {
  const std::size_t slash = path.rfind('/');
  // The dot must come after the first character of the file name: "lib/app.d.ts" gives the module
  // "lib/app.d", while "lib/.env" and "a.b/c" have no extension and are recorded as files only.
  const std::size_t dot = path.rfind('.');
  const bool has_extension =
      dot != std::string::npos && dot > (slash == std::string::npos ? 0 : slash + 1);
  if (has_extension) modules_.insert(path.substr(0, dot));
  files_.insert(std::move(path));
}

bool WorkspaceLayout::reads_file(std::string_view path) const { return files_.contains(path); }

bool WorkspaceLayout::reads_module(std::string_view path) const {
  return modules_.contains(path);
}

}  // namespace vireloom::scanner::javascript
