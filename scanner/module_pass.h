#pragma once
// The module pass every scanner runs: list the package folders, read and
// parse their source files, then put the blocks together. The pass owns what
// is the same for every language:
//
// - Listing through the scan's directory index, in name order; the trees of
//   many packages side by side.
// - The scanned tree is untrusted: no directory is entered twice on one path
//   of descent (a link back to an ancestor), and no symbolic link is followed
//   whose target lies outside the link boundary. Both are refused with one
//   WARN line.
// - Files are read and parsed on the work pool, largest first (a big file
//   started last would leave the other workers idle); each parse is admitted
//   to the large-source memory budget and bounded in work (`ts::parse`).
// - Log lines come out in one order on every run: the listing's and each
//   file's lines are kept and written while the blocks are put together, in
//   walk order, whatever order the workers finished in.
//
// A language supplies only its rules: which entries are left out and which
// are sources (`ListingRules`), how a file becomes its block (`FileScan`,
// which hands its log lines back instead of writing them), and how blocks are
// named and put together (`Pass::replay`).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/workspace.h"
#include "scanner/contract.h"
#include "scanner/performance/walk.h"

namespace vireloom::scanner::module_pass {

using Warnings = std::vector<std::string>;

// What a file's scan answers: its block (none to leave the file out) and the
// log lines it wants written.
struct FileOutcome {
  std::optional<BuildingBlock> block;
  Warnings warnings;
};

// Scans one source file. Runs on the work pool, so it must only read shared
// state, and it must not log: its lines go into the outcome.
using FileScan = std::function<FileOutcome(const std::filesystem::path&)>;

struct ListingRules {
  // For every listed entry: leave it out (and, for a directory, do not enter
  // it). None: keep everything.
  std::function<bool(const walk::DirEntry&)> skip_entry;
  // Whether a regular file that was not left out is a source file to scan.
  std::function<bool(const walk::DirEntry&)> is_source_file;
  // For each kept subdirectory, after the files of its parent: do not enter
  // it. None: enter every one.
  std::function<bool(const walk::DirEntry&)> skip_subdirectory;
  // Refuse every kept link that leads out of the boundary with the WARN line,
  // in listing order, whatever it leads to (a file that is no source, a
  // broken link), for a language whose users have always been told of each.
  // Off: only links to source files and subdirectories are checked.
  bool refuse_every_outside_link = false;
  // Enter each kept subdirectory at its place among the files in name order
  // (its steps come between theirs, and `skip_subdirectory` is asked there)
  // rather than after every file of its parent.
  bool subdirectories_in_place = false;
};

// Where a pass runs.
struct Scope {
  // The directory links must stay in, every link resolved; none when it
  // cannot be resolved (then no link is followed).
  std::optional<std::filesystem::path> resolved_boundary;
  // The scan's listings; none: listed afresh.
  const DirectoryIndex* directory_index = nullptr;

  // The scope of a scan of `root` with `config` (see
  // `ScanConfig::link_boundary`, `ScanConfig::directory_index`).
  static Scope of(const std::filesystem::path& root, const ScanConfig& config);

  // Whether `path`, a link when `is_symlink`, leads out of the boundary.
  bool leads_out(const std::filesystem::path& path, bool is_symlink) const;
};

// A listed directory.
struct Directory {
  std::filesystem::path path;
  // Its last component, or "root" when it has none or it is not valid UTF-8.
  std::string name;
  // Why it could not be listed (the operating system's message); then it has
  // no entries.
  std::optional<std::string> listing_error;
  // Its source files, in name order (ids for `Pass::file`).
  std::vector<std::size_t> files;
  // Its entered subdirectories, in name order (ids for `Pass::directory`).
  std::vector<std::size_t> subdirectories;
};

struct PlannedFile {
  std::filesystem::path path;
};

// Receives the steps of a directory in walk order (see `Pass::replay`).
struct Replay {
  // A source file of the directory, with its block (none when its scan left
  // it out); its log lines have just been written.
  std::function<void(std::size_t file, std::optional<BuildingBlock>& block)> file;
  // A subdirectory, after every file of the directory (among them, in name
  // order, when the listing rules ask for `subdirectories_in_place`).
  std::function<void(std::size_t directory)> subdirectory;
};

// A tree to list: its directory, the rules its entries are chosen by and
// the scan of its source files.
struct Tree {
  std::filesystem::path directory;
  ListingRules rules;
  FileScan scan;
};

class Pass {
 public:
  explicit Pass(Scope scope);
  ~Pass();
  Pass(const Pass&) = delete;
  Pass& operator=(const Pass&) = delete;

  // Lists `directory` and, recursively, every kept subdirectory; its source
  // files will be scanned with `scan`. Answers the id of `directory`.
  std::size_t list_tree(const std::filesystem::path& directory, ListingRules rules, FileScan scan);

  // Lists several trees side by side on the work pool, as `list_tree` would
  // one after the other (the same ids, steps and lines); answers the id of
  // each tree's directory, in order. The listing rules run on the pool too:
  // like a `FileScan`, they must only read shared state.
  std::vector<std::size_t> list_trees(std::vector<Tree> trees);

  // Adds one file that no listing found (a file some declaration names), to
  // be scanned with `scan`; answers its id. A link leading out of the
  // boundary is refused: its outcome is the one WARN line that says so.
  std::size_t add_file(const std::filesystem::path& file, FileScan scan);

  // Scans every file added since the last call.
  void scan_files();

  const Directory& directory(std::size_t id) const;
  const PlannedFile& file(std::size_t id) const;

  // Walks the steps of directory `id` in order: writes its listing failure
  // or, in turn, each refused entry's line, each file's lines (then hands
  // the file to `steps.file`) and each subdirectory to `steps.subdirectory`
  // (which replays it, if it wants its steps). Once per directory, after the
  // files are scanned; or before, for a language that writes every listing's
  // lines ahead of the files' lines: the files then come without blocks and
  // lines, and `take_file` gives them once they are scanned.
  void replay(std::size_t id, const Replay& steps);

  // The block of a file added on its own (or of a listed file whose
  // directory was replayed before the scan), writing its log lines. Once per
  // file, after it is scanned.
  std::optional<BuildingBlock> take_file(std::size_t id);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vireloom::scanner::module_pass
