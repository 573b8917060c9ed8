#include "analysis/history.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

#include "analysis/scan.h"
#include "core/text.h"
#include "core/validation/circles.h"

namespace vireloom::analysis::history {

namespace {

namespace fs = std::filesystem;

struct LanguageExtensions {
  Language language;
  std::vector<std::string_view> extensions;
};

const std::vector<LanguageExtensions>& extension_table() {
  static const std::vector<LanguageExtensions> table = {
      {Language::Rust, {"rs"}},
      {Language::JavaScript, {"js", "jsx", "ts", "tsx", "mjs", "cjs", "svelte", "vue", "astro"}},
      {Language::Php, {"php"}},
      {Language::Python, {"py"}},
      {Language::Kotlin, {"kt", "kts"}},
      {Language::Java, {"java"}},
      {Language::Go, {"go"}},
      {Language::CSharp, {"cs"}},
      {Language::Dart, {"dart"}},
  };
  return table;
}

Metric measure(const Workspace& workspace) {
  Metric metric;
  for (const BuildingBlock& package : workspace.packages()) metric.loc += package.loc.value_or(0);
  metric.circular_count = vireloom::validation::count_circular_deps(workspace);
  return metric;
}

// The processors this process may run on (its affinity mask, which a
// container or `taskset` narrows), not every processor of the machine.
std::size_t usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<std::size_t>(count);
  }
  return 4;
}

std::size_t worker_count(std::size_t commits) {
  return std::min<std::size_t>(std::max<std::size_t>(commits, 1), usable_processors());
}

}  // namespace

std::vector<std::string_view> extensions_for(std::optional<Language> language) {
  std::vector<std::string_view> extensions;
  for (const LanguageExtensions& row : extension_table()) {
    if (!language || row.language == *language) {
      extensions.insert(extensions.end(), row.extensions.begin(), row.extensions.end());
    }
  }
  return extensions;
}

bool touches_source(const std::vector<std::string>& paths,
                    const std::vector<std::string_view>& extensions) {
  return std::ranges::any_of(paths, [&](const std::string& path) {
    const std::size_t dot = path.rfind('.');
    const std::string extension =
        text::to_lower(dot == std::string::npos ? std::string_view(path)
                                                : std::string_view(path).substr(dot + 1));
    return std::ranges::find(extensions, extension) != extensions.end();
  });
}

namespace {

// Scans a checkout with its own configuration, or without one when that
// configuration cannot be read, and measures it.
Outcome measure_checkout(const fs::path& checkout_dir, std::optional<Language> language) {
  auto scanned = scan::load_and_scan(checkout_dir, language, std::nullopt);
  if (scanned) return measure(scanned->workspace);
  if (scanned.error().kind != AnalysisErrorKind::Config) return scanned.error().message();
  // A configuration that this commit cannot read must not hide its numbers.
  auto bare = scan::scan_with_ignores(checkout_dir, language, std::nullopt);
  if (!bare) return bare.error().message();
  return measure(*bare);
}

// One worker's checkout, moved from commit to commit: the worker's commits
// are close together in history, so each move writes few files, where a
// fresh checkout per commit would write (and delete) the whole tree.
class WorkerCheckout {
 public:
  explicit WorkerCheckout(const fs::path& repo_dir) : repo_dir_(repo_dir) {}

  Outcome measure(std::string_view sha, std::optional<Language> language) {
    if (checkout_ && !checkout_->switch_to(sha)) checkout_.reset();
    if (!checkout_) {
      auto created = git::Worktree::create(repo_dir_, sha);
      if (!created) return created.error().display();
      checkout_ = std::move(*created);
    }
    return measure_checkout(checkout_->checkout_dir(), language);
  }

 private:
  const fs::path& repo_dir_;
  std::optional<git::Worktree> checkout_;
};

}  // namespace

Outcome scan_commit(const fs::path& repo_dir, std::string_view sha,
                    std::optional<Language> language) {
  auto checkout = git::Worktree::create(repo_dir, sha);
  if (!checkout) return checkout.error().display();
  return measure_checkout(checkout->checkout_dir(), language);
}

std::expected<std::vector<MetricPoint>, AnalysisError> metrics_history(
    const fs::path& repo_dir, std::optional<Language> language,
    const std::optional<std::string>& since, const std::optional<std::string>& until,
    std::uint64_t limit, const Progress& progress) {
  auto walk = git::first_parent_commits_with_files(repo_dir, limit, since, until);
  if (!walk) return std::unexpected(AnalysisError::scan(walk.error().display()));
  std::ranges::reverse(*walk);

  const std::vector<std::string_view> extensions = extensions_for(language);
  std::vector<git::Commit> selected;
  for (std::size_t i = 0; i < walk->size(); ++i) {
    git::CommitWithFiles& entry = (*walk)[i];
    if (i == 0 || touches_source(entry.files, extensions)) selected.push_back(std::move(entry.commit));
  }

  // Each worker takes the next commit until none is left; the outcomes are
  // stored by index, so the order of completion does not matter.
  const std::size_t total = selected.size();
  std::vector<Outcome> outcomes(total);
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> started{0};
  {
    std::vector<std::jthread> workers;
    for (std::size_t w = 0; w < worker_count(total); ++w) {
      workers.emplace_back([&] {
        WorkerCheckout checkout(repo_dir);
        for (std::size_t index = next.fetch_add(1); index < total; index = next.fetch_add(1)) {
          if (progress) progress(started.fetch_add(1) + 1, total, selected[index]);
          outcomes[index] = checkout.measure(selected[index].sha, language);
        }
      });
    }
  }

  std::vector<MetricPoint> points;
  points.reserve(total);
  for (std::size_t i = 0; i < total; ++i) {
    points.push_back({std::move(selected[i]), std::move(outcomes[i])});
  }
  return points;
}

}  // namespace vireloom::analysis::history
