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

bool Scope::leads_out(const fs::path& path, bool is_symlink) const {
  return is_symlink && !link_guard::resolves_within(path, resolved_boundary);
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

// The directories, steps and files one or more listed trees add to a pass,
// numbered from 0. Trees are listed into listings of their own side by side,
// then appended to the pass's in the order they were asked for, so the ids
// are those a listing of one tree after the other would give.
struct Listing {
  std::vector<Directory> directories;
  std::vector<std::vector<Step>> steps;  // per directory
  std::vector<PlannedFile> files;
  std::vector<const FileScan*> scans;    // per file

  std::size_t add_file(fs::path path, const FileScan* scan) {
    files.push_back(PlannedFile{std::move(path)});
    scans.push_back(scan);
    return files.size() - 1;
  }

  std::size_t add_directory(const fs::path& path, std::string name) {
    directories.push_back(Directory{path, std::move(name), std::nullopt, {}, {}});
    steps.emplace_back();
    return directories.size() - 1;
  }

  // Appends `other`, whose ids then start after this listing's.
  void append(Listing&& other) {
    const std::size_t directory_base = directories.size();
    const std::size_t file_base = files.size();
    const auto shift = [](std::vector<std::size_t>& ids, std::size_t base) {
      for (std::size_t& id : ids) id += base;
    };
    for (Directory& directory : other.directories) {
      shift(directory.files, file_base);
      shift(directory.subdirectories, directory_base);
      directories.push_back(std::move(directory));
    }
    for (std::vector<Step>& directory_steps : other.steps) {
      for (Step& step : directory_steps) {
        if (step.kind == Step::Kind::File) step.index += file_base;
        if (step.kind == Step::Kind::Subdirectory) step.index += directory_base;
      }
      steps.push_back(std::move(directory_steps));
    }
    std::ranges::move(other.files, std::back_inserter(files));
    std::ranges::move(other.scans, std::back_inserter(scans));
  }
};

// Lists one tree into a listing of its own. Reads only the pass's scope and
// the tree's rules, so trees are listed side by side.
class TreeLister {
 public:
  TreeLister(const Scope& scope, const ListingRules& rules, const FileScan* scan)
      : scope_(scope), rules_(rules), scan_(scan) {}

  // Lists `path` and every kept folder below it. A loop over the folders
  // still to read, not recursion: a tree may be as deep as a path can grow,
  // deeper than a thread's stack would take one frame a level.
  Listing list(const fs::path& path) {
    walk::DescentGuard guard;
    if (std::optional<walk::DescentGuard> entered = guard.enter(path)) guard = *entered;
    const std::size_t top = listing_.add_directory(path, directory_name(path.filename().native()));
    std::vector<PendingDirectory> pending{{top, guard}};
    while (!pending.empty()) {
      PendingDirectory next = std::move(pending.back());
      pending.pop_back();
      std::vector<PendingDirectory> below = list_one(next);
      // Read in name order: the first subfolder is taken next.
      std::ranges::move(below | std::views::reverse, std::back_inserter(pending));
    }
    return std::move(listing_);
  }

 private:
  // A directory listed, with the guard of its path of descent, whose entries
  // are still to be read.
  struct PendingDirectory {
    std::size_t id;
    walk::DescentGuard guard;
  };

  // Reads the entries of one listed directory into its steps; answers the
  // subfolders it enters, in name order.
  std::vector<PendingDirectory> list_one(const PendingDirectory& directory) {
    const std::size_t id = directory.id;
    const fs::path path = listing_.directories[id].path;
    std::vector<PendingDirectory> below;
    auto entries = walk::list_directory(path, walk::Order::ByName, scope_.directory_index);
    if (!entries) {
      listing_.directories[id].listing_error = file_read::os_message(entries.error());
      return below;
    }
    std::vector<Step> found;
    std::vector<std::size_t> files_found;
    std::vector<std::size_t> entered;
    const auto enter = [&](const walk::DirEntry& entry) {
      if (rules_.skip_subdirectory && rules_.skip_subdirectory(entry)) return;
      if (scope_.leads_out(entry.path, entry.is_symlink)) {
        found.push_back(warning(link_guard::outside_link_warning(entry.path)));
        return;
      }
      auto inner = directory.guard.try_enter(entry.path);
      if (!inner) {
        found.push_back(warning(walk::refused_directory_warning(entry.path, inner.error())));
        return;
      }
      const std::size_t child = listing_.add_directory(entry.path, directory_name(entry.name));
      below.push_back(PendingDirectory{child, std::move(*inner)});
      entered.push_back(child);
      found.push_back(Step{Step::Kind::Subdirectory, {}, child});
    };
    std::vector<const walk::DirEntry*> subdirectories;
    for (const walk::DirEntry& entry : *entries) {
      if (rules_.skip_entry && rules_.skip_entry(entry)) continue;
      if (rules_.refuse_every_outside_link && scope_.leads_out(entry.path, entry.is_symlink)) {
        found.push_back(warning(link_guard::outside_link_warning(entry.path)));
        continue;
      }
      if (entry.type == walk::EntryType::Directory) {
        if (rules_.subdirectories_in_place) {
          enter(entry);
        } else {
          subdirectories.push_back(&entry);
        }
      } else if (entry.type == walk::EntryType::File && rules_.is_source_file(entry)) {
        if (scope_.leads_out(entry.path, entry.is_symlink)) {
          found.push_back(warning(link_guard::outside_link_warning(entry.path)));
          continue;
        }
        const std::size_t file = listing_.add_file(entry.path, scan_);
        files_found.push_back(file);
        found.push_back(Step{Step::Kind::File, {}, file});
      }
    }
    for (const walk::DirEntry* entry : subdirectories) enter(*entry);
    listing_.directories[id].files = std::move(files_found);
    listing_.directories[id].subdirectories = std::move(entered);
    listing_.steps[id] = std::move(found);
    return below;
  }

  static Step warning(std::string text) { return Step{Step::Kind::Warning, std::move(text), 0}; }

  const Scope& scope_;
  const ListingRules& rules_;
  const FileScan* scan_;
  Listing listing_;
};

}  // namespace

struct Pass::State {
  Scope scope;
  Listing listing;
  std::vector<FileOutcome> outcomes;     // per file
  std::vector<bool> refused;             // per file: a link out, never scanned
  std::size_t scanned = 0;               // files before this one are scanned
  // The scan functions, kept where their addresses stay put.
  std::vector<std::unique_ptr<FileScan>> kept_scans;

  std::size_t add_file(const fs::path& path, const FileScan* scan) {
    const std::size_t id = listing.add_file(path, scan);
    make_room_for_outcomes();
    return id;
  }

  // Appends listed files and directories, the files still to be scanned.
  void append(Listing&& listed) {
    listing.append(std::move(listed));
    make_room_for_outcomes();
  }

  void make_room_for_outcomes() {
    outcomes.resize(listing.files.size());
    refused.resize(listing.files.size(), false);
  }

  void write_warnings(std::size_t file) {
    for (const std::string& line : outcomes[file].warnings) log::warn("{}", line);
  }
};

Pass::Pass(Scope scope) : state_(std::make_unique<State>()) { state_->scope = std::move(scope); }
Pass::~Pass() = default;

std::size_t Pass::list_tree(const fs::path& directory, ListingRules rules, FileScan scan) {
  std::vector<Tree> trees;
  trees.push_back(Tree{directory, std::move(rules), std::move(scan)});
  return list_trees(std::move(trees)).front();
}

std::vector<std::size_t> Pass::list_trees(std::vector<Tree> trees) {
  State& state = *state_;
  std::vector<const FileScan*> scans;
  for (Tree& tree : trees) {
    state.kept_scans.push_back(std::make_unique<FileScan>(std::move(tree.scan)));
    scans.push_back(state.kept_scans.back().get());
  }
  // Side by side: a monorepo's packages hold thousands of folders, and one
  // thread listing them all left the pool idle (vite: 17 ms of a 120 ms scan).
  std::vector<Listing> listed(trees.size());
  parallel::for_each_index(trees.size(), [&](std::size_t i) {
    listed[i] = TreeLister(state.scope, trees[i].rules, scans[i]).list(trees[i].directory);
  });
  std::vector<std::size_t> tops;
  for (Listing& listing : listed) {
    tops.push_back(state.listing.directories.size());
    state.append(std::move(listing));
  }
  return tops;
}

std::size_t Pass::add_file(const fs::path& file, FileScan scan) {
  State& state = *state_;
  state.kept_scans.push_back(std::make_unique<FileScan>(std::move(scan)));
  const std::size_t id = state.add_file(file, state.kept_scans.back().get());
  std::error_code ec;
  if (state.scope.leads_out(file, fs::is_symlink(fs::symlink_status(file, ec)))) {
    state.refused[id] = true;
    state.outcomes[id].warnings.push_back(link_guard::outside_link_warning(file));
  }
  return id;
}

void Pass::scan_files() {
  State& state = *state_;
  const std::size_t first = state.scanned;
  const std::size_t count = state.listing.files.size() - first;
  state.scanned = state.listing.files.size();
  std::vector<std::uintmax_t> sizes(count);
  parallel::for_each_index(count, [&](std::size_t i) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(state.listing.files[first + i].path, ec);
    sizes[i] = ec ? 0 : size;
  });
  // Largest first: a big file started last would leave the other workers idle.
  parallel::for_each_index_heaviest_first(sizes, [&](std::size_t i) {
    const std::size_t file = first + i;
    if (state.refused[file]) return;
    state.outcomes[file] = (*state.listing.scans[file])(state.listing.files[file].path);
  });
}

const Directory& Pass::directory(std::size_t id) const { return state_->listing.directories[id]; }

const PlannedFile& Pass::file(std::size_t id) const { return state_->listing.files[id]; }

void Pass::replay(std::size_t id, const Replay& steps) {
  State& state = *state_;
  const Directory& directory = state.listing.directories[id];
  if (directory.listing_error) {
    log::warn("Cannot read directory {}: {}", text::lossy_utf8(directory.path.native()),
              *directory.listing_error);
    return;
  }
  for (const Step& step : state.listing.steps[id]) {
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
