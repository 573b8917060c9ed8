#pragma once
// Path patterns of workspace manifests ("packages/*", "apps/**/web",
// "crates/app-[ab]?"), matched segment by segment against folder names: the
// one glob rule of the package finders that read member lists.
//
// A segment is matched against the name at its depth only: "*" stands for
// any run of characters within that name, "?" for one character, "[...]"
// (where the syntax has classes) for one character of a set, and a segment
// that is exactly "**" for any number of folders, none included. A wildcard
// does not match a name that starts with "." unless its segment starts with
// "." itself ("examples/.*/*" names hidden folders, "examples/*" none), as
// the package managers' globs do.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "scanner/performance/walk.h"

namespace vireloom::scanner::path_glob {

struct Syntax {
  // "[abc]", "[a-z]" and "[!abc]" stand for one character (Cargo's globs);
  // without classes "[" is an ordinary character.
  bool classes = false;
  // "*" stands for one character or more and a "**" segment for one folder
  // or more (Composer's class-map exclusions: "**/Fixtures" leaves a
  // top-level Fixtures in); off, either may stand for none.
  bool wildcards_take_one = false;
};

// The segments of a pattern: "." and empty segments dropped, ".." taking
// away the segment before it (callers refuse patterns that climb out of
// their root before they get here).
std::vector<std::string_view> segments(std::string_view pattern);

// Whether a segment holds a wildcard ("**" included).
bool is_wildcard(std::string_view segment, const Syntax& syntax = {});
bool has_wildcard(std::span<const std::string_view> segments, const Syntax& syntax = {});

// One segment against one folder name.
bool name_matches(std::string_view segment, std::string_view name, const Syntax& syntax = {});

// The names of a folder's path, one per depth, against the segments.
bool path_matches(std::span<const std::string_view> segments,
                  std::span<const std::string_view> names, const Syntax& syntax = {});

// Whether the folder, or one of the folders above it, matches: what a
// pattern that takes members away covers.
bool path_or_parent_matches(std::span<const std::string_view> segments,
                            std::span<const std::string_view> names, const Syntax& syntax = {});

// Whether a folder below this one (or this one) can still match: the walk
// need not descend where none can.
bool may_match_below(std::span<const std::string_view> segments,
                     std::span<const std::string_view> names, const Syntax& syntax = {});

struct Search {
  Syntax syntax;
  walk::Order order = walk::Order::ByName;
  const DirectoryIndex* index = nullptr;
  // Asked first for every entry; what it skips is neither matched nor
  // descended into (the caller's exclusion rules).
  walk::Filter filter;
};

// The entries below `start` whose names below it match `segments`, in walk
// order: folders, and links (which the search does not follow) for the
// caller to judge. The search descends only where a match can still lie.
// The first walk failure ends it.
std::expected<std::vector<walk::Entry>, walk::Error> matching_entries(
    const std::filesystem::path& start, std::span<const std::string_view> segments,
    const Search& search);

}  // namespace vireloom::scanner::path_glob
