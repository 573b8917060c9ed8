#include "scanner/module_pass.h"

#include <algorithm>
#include <iterator>
#include <ranges>
#include <system_error>
#include <utility>

#include "core/file_read.h"
#include "core/log.h"
#include "core/text.h"
#include "scanner/performance/link_guard.h"
#include "scanner/performance/parallel.h"

namespace vireloom::scanner::module_pass {

namespace fs = std::filesystem;

Scope Scope::of(const fs::path& root, const ScanConfig& config) {
  return Scope{link_guard::resolved_boundary(root, config), config.directory_index.get()};
}

namespace {

// One step of a directory, replayed in order.
struct Step {
  enum class Kind { Warning, File, Subdirectory };
  Kind kind = Kind::Warning;
  std::string warning;    // for `Warning`
  std::size_t index = 0;  // a file or directory id
};

std::string directory_name(std::string_view name) {
  if (name.empty() || !text::is_valid_utf8(name)) return "root";
  return std::string(name);
}

}  // namespace

struct Pass::State {
  Scope scope;
  std::vector<Directory> directories;
  std::vector<std::vector<Step>> steps;  // per directory
  std::vector<PlannedFile> files;
  std::vector<const FileScan*> scans;    // per file
  std::vector<FileOutcome> outcomes;     // per file
  std::vector<bool> refused;             // per file: a link out, never scanned
  std::size_t scanned = 0;               // files before this one are scanned
  // The scan functions, kept where their addresses stay put.
  std::vector<std::unique_ptr<FileScan>> kept_scans;

  bool leads_out(const fs::path& path, bool is_symlink) const {
    return is_symlink && !link_guard::resolves_within(path, scope.resolved_boundary);
  }

  std::size_t add_planned_file(fs::path path, const FileScan* scan) {
    files.push_back(PlannedFile{std::move(path)});
    scans.push_back(scan);
    outcomes.emplace_back();
    refused.push_back(false);
    return files.size() - 1;
  }

  // A directory listed, with the guard of its path of descent, whose entries
  // are still to be read.
  struct PendingDirectory {
    std::size_t id;
    walk::DescentGuard guard;
  };

  std::size_t add_directory(const fs::path& path, std::string name) {
    directories.push_back(Directory{path, std::move(name), std::nullopt, {}, {}});
    steps.emplace_back();
    return directories.size() - 1;
  }

  // Lists `path` and every kept folder below it. A loop over the folders
  // still to read, not recursion: a tree may be as deep as a path can grow,
  // deeper than the calling thread's stack would take one frame a level.
  std::size_t list(const fs::path& path, std::string name, const walk::DescentGuard& guard,
                   const ListingRules& rules, const FileScan* scan) {
    const std::size_t top = add_directory(path, std::move(name));
    std::vector<PendingDirectory> pending{{top, guard}};
    while (!pending.empty()) {
      PendingDirectory next = std::move(pending.back());
      pending.pop_back();
      std::vector<PendingDirectory> below = list_one(next, rules, scan);
      // Read in name order: the first subfolder is taken next.
      std::ranges::move(below | std::views::reverse, std::back_inserter(pending));
    }
    return top;
  }

  // Reads the entries of one listed directory into its steps; answers the
  // subfolders it enters, in name order.
  std::vector<PendingDirectory> list_one(const PendingDirectory& directory,
                                         const ListingRules& rules, const FileScan* scan) {
    const std::size_t id = directory.id;
    const fs::path path = directories[id].path;
    std::vector<PendingDirectory> below;
    auto listing = walk::list_directory(path, walk::Order::ByName, scope.directory_index);
    if (!listing) {
      directories[id].listing_error = file_read::os_message(listing.error());
      return below;
    }
    std::vector<Step> found;
    std::vector<std::size_t> files_found;
    std::vector<std::size_t> entered;
    const auto enter = [&](const walk::DirEntry& entry) {
      if (rules.skip_subdirectory && rules.skip_subdirectory(entry)) return;
      if (leads_out(entry.path, entry.is_symlink)) {
        found.push_back(warning(link_guard::outside_link_warning(entry.path)));
        return;
      }
      auto inner = directory.guard.try_enter(entry.path);
      if (!inner) {
        found.push_back(warning(walk::refused_directory_warning(entry.path, inner.error())));
        return;
      }
      const std::size_t child = add_directory(entry.path, directory_name(entry.name));
      below.push_back(PendingDirectory{child, std::move(*inner)});
      entered.push_back(child);
      found.push_back(Step{Step::Kind::Subdirectory, {}, child});
    };
    std::vector<const walk::DirEntry*> subdirectories;
    for (const walk::DirEntry& entry : *listing) {
      if (rules.skip_entry && rules.skip_entry(entry)) continue;
      if (rules.refuse_every_outside_link && leads_out(entry.path, entry.is_symlink)) {
        found.push_back(warning(link_guard::outside_link_warning(entry.path)));
        continue;
      }
      if (entry.type == walk::EntryType::Directory) {
        if (rules.subdirectories_in_place) {
          enter(entry);
        } else {
          subdirectories.push_back(&entry);
        }
      } else if (entry.type == walk::EntryType::File && rules.is_source_file(entry)) {
        if (leads_out(entry.path, entry.is_symlink)) {
          found.push_back(warning(link_guard::outside_link_warning(entry.path)));
          continue;
        }
        const std::size_t file = add_planned_file(entry.path, scan);
        files_found.push_back(file);
        found.push_back(Step{Step::Kind::File, {}, file});
      }
    }
    for (const walk::DirEntry* entry : subdirectories) enter(*entry);
    directories[id].files = std::move(files_found);
    directories[id].subdirectories = std::move(entered);
    steps[id] = std::move(found);
    return below;
  }

  static Step warning(std::string text) { return Step{Step::Kind::Warning, std::move(text), 0}; }

  void write_warnings(std::size_t file) {
    for (const std::string& line : outcomes[file].warnings) log::warn("{}", line);
  }
};

Pass::Pass(Scope scope) : state_(std::make_unique<State>()) { state_->scope = std::move(scope); }
Pass::~Pass() = default;

std::size_t Pass::list_tree(const fs::path& directory, ListingRules rules, FileScan scan) {
  State& state = *state_;
  state.kept_scans.push_back(std::make_unique<FileScan>(std::move(scan)));
  walk::DescentGuard guard;
  if (std::optional<walk::DescentGuard> entered = guard.enter(directory)) guard = *entered;
  return state.list(directory, directory_name(directory.filename().native()), guard, rules,
                    state.kept_scans.back().get());
}

std::size_t Pass::add_file(const fs::path& file, FileScan scan) {
  State& state = *state_;
  state.kept_scans.push_back(std::make_unique<FileScan>(std::move(scan)));
  const std::size_t id = state.add_planned_file(file, state.kept_scans.back().get());
  std::error_code ec;
  if (state.leads_out(file, fs::is_symlink(fs::symlink_status(file, ec)))) {
    state.refused[id] = true;
    state.outcomes[id].warnings.push_back(link_guard::outside_link_warning(file));
  }
  return id;
}

void Pass::scan_files() {
  State& state = *state_;
  const std::size_t first = state.scanned;
  const std::size_t count = state.files.size() - first;
  state.scanned = state.files.size();
  std::vector<std::uintmax_t> sizes(count);
  parallel::for_each_index(count, [&](std::size_t i) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(state.files[first + i].path, ec);
    sizes[i] = ec ? 0 : size;
  });
  // Largest first: a big file started last would leave the other workers idle.
  parallel::for_each_index_heaviest_first(sizes, [&](std::size_t i) {
    const std::size_t file = first + i;
    if (state.refused[file]) return;
    state.outcomes[file] = (*state.scans[file])(state.files[file].path);
  });
}

const Directory& Pass::directory(std::size_t id) const { return state_->directories[id]; }

const PlannedFile& Pass::file(std::size_t id) const { return state_->files[id]; }

void Pass::replay(std::size_t id, const Replay& steps) {
  State& state = *state_;
  const Directory& directory = state.directories[id];
  if (directory.listing_error) {
    log::warn("Cannot read directory {}: {}", text::lossy_utf8(directory.path.native()),
              *directory.listing_error);
    return;
  }
  for (const Step& step : state.steps[id]) {
    switch (step.kind) {
      case Step::Kind::Warning:
        log::warn("{}", step.warning);
        break;
      case Step::Kind::File:
        state.write_warnings(step.index);
        steps.file(step.index, state.outcomes[step.index].block);
        break;
      case Step::Kind::Subdirectory:
        steps.subdirectory(step.index);
        break;
    }
  }
}

std::optional<BuildingBlock> Pass::take_file(std::size_t id) {
  state_->write_warnings(id);
  return std::move(state_->outcomes[id].block);
}

}  // namespace vireloom::scanner::module_pass
