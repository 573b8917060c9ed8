#pragma once
// Two numbers followed back through the first-parent history: the lines of
// code of a workspace's packages and its count of circular dependencies.
// Each commit that touches a source file is checked out on its own, scanned
// and measured; the commits are measured side by side on worker threads.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "analysis/error.h"
#include "analysis/git.h"
#include "core/language.h"

namespace vireloom::analysis::history {

struct Metric {
  std::uint64_t loc = 0;
  std::uint64_t circular_count = 0;

  bool operator==(const Metric&) const = default;
};

// A measurement, or the text of what kept the commit from being measured.
using Outcome = std::variant<Metric, std::string>;

struct MetricPoint {
  git::Commit commit;
  Outcome outcome;

  const Metric* metric() const { return std::get_if<Metric>(&outcome); }
  bool operator==(const MetricPoint&) const = default;
};

// (number of the scan being started, from 1; total; the commit). Called from
// the worker threads, possibly at the same time.
using Progress = std::function<void(std::size_t, std::size_t, const git::Commit&)>;

// The source extensions of a language (lower case, no dot); all of them in
// language order when none is given.
std::vector<std::string_view> extensions_for(std::optional<Language> language);

// Whether one of the paths has an extension of the list: the text after the
// last "." of the whole path (the whole path without one), lower-cased.
bool touches_source(const std::vector<std::string>& paths,
                    const std::vector<std::string_view>& extensions);

// Checks the commit out, scans the checkout with its own configuration (or
// without one when that configuration cannot be read) and measures it.
Outcome scan_commit(const std::filesystem::path& repo_dir, std::string_view sha,
                    std::optional<Language> language);

// The oldest commit of the walk and every later one that touches a source
// file, oldest first, each with its outcome. A failing walk is a `Scan` error
// carrying git's display text.
std::expected<std::vector<MetricPoint>, AnalysisError> metrics_history(
    const std::filesystem::path& repo_dir, std::optional<Language> language,
    const std::optional<std::string>& since, const std::optional<std::string>& until,
    std::uint64_t limit, const Progress& progress);

}  // namespace vireloom::analysis::history
