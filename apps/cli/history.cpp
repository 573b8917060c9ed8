/*
 * Walks a repository's source-touching commits, prints a Markdown table of their cycle counts and
 * code size and, on request, uploads a reduced series of points. For an upload the repository is
 * resolved first and, unless a rescan is asked for, the window stored on the server is fetched;
 * that decides between one walk over the whole range and two walks around the window. The walks
 * run under a guard that removes checkouts on an interrupt. The report uses the points of both
 * walks, while the upload selects from each walk separately.
 */
#include "apps/cli/history.h"

#include <signal.h>
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "analysis/git.h"
#include "apps/cli/upload/upload.h"
#include "apps/cli/validation/output.h"
#include "core/log.h"

namespace vireloom::cli::history {

namespace {

namespace ah = vireloom::analysis::history;

// Returns a view into `text`, so the caller's string must outlive the result. Shorter text comes
// back whole.
std::string_view prefix(std::string_view text, std::size_t length) {
  return text.substr(0, std::min(length, text.size()));
}

// Repository text in a table cell: a "|" or a line break would end the cell
// or the row.
std::string table_cell(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '|') {
      out += "\\|";
    } else if (c == '\r' || c == '\n') {
      // A CR LF pair counts as one break, so "a\r\nb" becomes "a b" with a single space.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// A failed scan yields no value, so two failures in a row compare equal and a failure differs from
// every measured count, zero included.
std::optional<std::uint64_t> count_of(const ah::MetricPoint& point) {
  if (const ah::Metric* metric = point.metric()) return metric->circular_count;
  return std::nullopt;
}

std::string row(const ah::MetricPoint& point) {
  std::string circles;
  std::string loc;
  if (const ah::Metric* metric = point.metric()) {
    circles = fmt::format("{}", metric->circular_count);
    loc = fmt::format("{}", metric->loc);
  } else {
    // Without a metric the outcome holds the error text. It goes through the cell escaping too, as
    // a message may contain bars or line breaks.
    circles = fmt::format("- ({})", table_cell(std::get<std::string>(point.outcome)));
    loc = "-";
  }
  return fmt::format("| {} | {} | {} | {} | {} |\n", prefix(point.commit.date, 10),
                     prefix(point.commit.sha, 7), circles, loc, table_cell(point.commit.subject));
}

// Converts before subtracting, because a drop from 4 to 1 must give -3 and unsigned subtraction
// would wrap around.
std::int64_t difference(std::uint64_t last, std::uint64_t first) {
  return static_cast<std::int64_t>(last) - static_cast<std::int64_t>(first);
}

// While commits are checked out, an interrupt (Ctrl-C, a CI job cancelled)
// first removes the checkouts, then ends the process as the signal would
// have. The signals are blocked in this thread before any worker starts, so
// every thread of the walk inherits the block and only the watcher takes them.
class CheckoutsRemovedOnInterrupt {
 public:
  CheckoutsRemovedOnInterrupt() {
    sigemptyset(&signals_);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals_, signal);
    pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
    watcher_ = std::thread([this] { watch(); });
  }
  // The watcher is joined before the old mask returns, which can take up to one tick. A signal
  // still pending at that point is delivered once the mask no longer blocks it.
  ~CheckoutsRemovedOnInterrupt() {
    stop_ = true;
    watcher_.join();
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  CheckoutsRemovedOnInterrupt(const CheckoutsRemovedOnInterrupt&) = delete;
  CheckoutsRemovedOnInterrupt& operator=(const CheckoutsRemovedOnInterrupt&) = delete;

 private:
  void watch() {
    const timespec tick = {0, 100'000'000};
    while (!stop_) {
      const int signal = sigtimedwait(&signals_, nullptr, &tick);
      // A timeout or an interrupted wait returns -1. The 100 ms tick thus bounds how long a set
      // `stop_` goes unnoticed.
      if (signal <= 0) continue;
      // Must come before the signal is raised again: its default action ends the process without
      // running destructors.
      vireloom::analysis::git::remove_live_worktrees();
      ::signal(signal, SIG_DFL);
      // `sigtimedwait` has consumed the signal, so it has to be raised anew. `raise` targets the
      // calling thread, which inherited the block, hence the unblocking here first.
      sigset_t only;
      sigemptyset(&only);
      sigaddset(&only, signal);
      pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
      ::raise(signal);
    }
  }

  sigset_t signals_{};
  sigset_t previous_{};
  // Written by the destructor's thread and read by the watcher, so it must be atomic.
  std::atomic<bool> stop_{false};
  std::thread watcher_;
};

void log_progress(std::size_t number, std::size_t total, const vireloom::analysis::git::Commit& commit) {
  log::info("[{}/{}] scanning {} {}", number, total, short_sha(commit.sha), commit.subject);
}

}  // namespace

std::string_view short_sha(std::string_view sha) { return prefix(sha, 7); }

std::string render_report(const std::vector<ah::MetricPoint>& points,
                          const ReportOptions& options) {
  std::string out = "# Circular-dependency history\n\n";
  out += fmt::format("Since: {}. {} source-touching commits scanned{}; {}.\n\n", options.since,
                     points.size(),
                     options.window_skipped ? " (the window the server already has is skipped)" : "",
                     options.all ? "all listed" : "listing the first, the last and every change");
  out += "| Date | Commit | Circles | LOC | Subject |\n";
  out += "|---|---|---:|---:|---|\n";
  for (std::size_t i = 0; i < points.size(); ++i) {
    // Compares with the preceding point, shown or not: counts 2, 2, 3, 3, 3 list the first, third
    // and fifth. Testing `i == 0` first keeps `i - 1` from wrapping.
    const bool shown = i == 0 || i + 1 == points.size() || options.all ||
                       count_of(points[i]) != count_of(points[i - 1]);
    if (shown) out += row(points[i]);
  }

  // Both pointers skip failed scans and point into `points`. With a single measured point they are
  // equal and the net change is zero; with none the line is left out.
  const ah::Metric* first = nullptr;
  const ah::Metric* last = nullptr;
  for (const ah::MetricPoint& point : points) {
    if (const ah::Metric* metric = point.metric()) {
      if (first == nullptr) first = metric;
      last = metric;
    }
  }
  if (first != nullptr) {
    out += fmt::format("\nNet change: {} circles ({} → {}), {} LOC.\n",
                       difference(last->circular_count, first->circular_count),
                       first->circular_count, last->circular_count,
                       difference(last->loc, first->loc));
  }
  return out;
}

// Compares each measured count with the last one seen, starting from `previous_count`. With 4
// given, counts 4, 4, 5, 5 select the third point, and the fourth as well when `force_last` is
// set. A failed last point is not replaced by an earlier one.
std::vector<upload::client::MetricPoint> points_to_upload(const std::vector<ah::MetricPoint>& points,
                                                         std::optional<std::uint64_t> previous_count,
                                                         bool force_last) {
  std::vector<upload::client::MetricPoint> selected;
  const std::size_t last = points.empty() ? 0 : points.size() - 1;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const ah::Metric* metric = points[i].metric();
    if (metric == nullptr) continue;
    if (previous_count && *previous_count == metric->circular_count && !(force_last && i == last)) {
      continue;
    }
    previous_count = metric->circular_count;
    // The cast through 32 unsigned bits turns a value of 2^31 or more negative; `run_history`
    // reverses this when it reads a stored count back.
    selected.push_back({points[i].commit.sha, points[i].commit.date,
                        static_cast<std::int32_t>(static_cast<std::uint32_t>(metric->circular_count)),
                        static_cast<std::int32_t>(static_cast<std::uint32_t>(metric->loc))});
  }
  return selected;
}

namespace {

constexpr std::string_view kUploadFirstTip = "Tip: the project must be uploaded first (`vireloom upload`)";

using Walk = std::expected<std::vector<ah::MetricPoint>, vireloom::analysis::AnalysisError>;

// The walks around a stored window are bounded by the dates of its end commits. If a walk returns
// such a commit, it is removed by hash, as the server already has it.
void drop_commit(std::vector<ah::MetricPoint>& points, std::string_view sha) {
  std::erase_if(points, [&](const ah::MetricPoint& point) { return point.commit.sha == sha; });
}

int walk_failure(const vireloom::analysis::AnalysisError& error) {
  log::error("{}", error.message());
  return error.kind == vireloom::analysis::AnalysisErrorKind::Config ? kExitConfig : kExitFailure;
}

}  // namespace

int run_history(const GlobalOptions& globals, const HistoryCommand& options) {
  const std::filesystem::path root = globals.workspace_path();
  std::optional<upload::ResolvedRepository> repository;
  std::optional<upload::client::MetricBounds> window;
  // From here on `repository` holds a value whenever `options.upload` is set; the dereferences
  // near the end rely on that. Failures here return before any commit is scanned.
  if (options.upload) {
    repository = upload::resolve_repo(root, options.repository);
    if (!repository) return kExitFailure;
    if (!options.fresh) {
      auto bounds = upload::client::fetch_metric_bounds(
          options.server, repository->owner, repository->project, repository->repository_link);
      if (!bounds) {
        log::error("Failed to check the uploaded history: {}", bounds.error().message);
        log::warn("{}", kUploadFirstTip);
        return kExitFailure;
      }
      // A successful answer may hold no window; the whole range is then walked, as with --fresh.
      window = std::move(*bounds);
      if (window) {
        log::info(
            "Server already has history from {} ({}) to {} ({}); scanning only outside that "
            "window (--fresh to rescan)",
            short_sha(window->oldest.sha), window->oldest.committed_at,
            short_sha(window->newest.sha), window->newest.committed_at);
      }
    }
  }

  std::vector<ah::MetricPoint> older;
  std::vector<ah::MetricPoint> newer;
  {
    // The guard lives just for this block, so the earlier signal mask is back before the report
    // and the upload. The early returns inside restore it too.
    CheckoutsRemovedOnInterrupt cleanup;
    if (window) {
      // Covers `since` up to the window's oldest commit; the second walk starts at its newest.
      // Each walk gets the full `options.limit`.
      Walk before = ah::metrics_history(root, globals.language, options.since,
                                        window->oldest.committed_at, options.limit, log_progress);
      if (!before) return walk_failure(before.error());
      older = std::move(*before);
      drop_commit(older, window->oldest.sha);
      Walk after = ah::metrics_history(root, globals.language, window->newest.committed_at,
                                       std::nullopt, options.limit, log_progress);
      if (!after) return walk_failure(after.error());
      newer = std::move(*after);
      drop_commit(newer, window->newest.sha);
    } else {
      Walk all = ah::metrics_history(root, globals.language, options.since, std::nullopt,
                                     options.limit, log_progress);
      if (!all) return walk_failure(all.error());
      newer = std::move(*all);
    }
  }

  // Copied, not moved, because `older` and `newer` are needed separately for the upload.
  std::vector<ah::MetricPoint> listed = older;
  listed.insert(listed.end(), newer.begin(), newer.end());
  if (listed.empty() && window) {
    print_stdout(
        "The uploaded history already covers every source-touching commit in range; nothing to "
        "do.\n");
    return kExitSuccess;
  }
  // Printed before the upload starts, so a failed upload still leaves the report on standard
  // output.
  print_stdout(render_report(listed, {options.since, options.all, window.has_value()}));
  if (!options.upload) return kExitSuccess;

  const auto unscanned = std::ranges::count_if(
      listed, [](const ah::MetricPoint& point) { return point.metric() == nullptr; });
  if (unscanned > 0) log::warn("{} commit(s) could not be scanned and are not uploaded", unscanned);
  // Older points have no earlier count to compare with, so their first measured one is sent.
  // Without a window `older` is empty and adds nothing.
  upload::client::MetricsUpload upload{repository->owner, repository->project,
                                       repository->repository_link,
                                       points_to_upload(older, std::nullopt, false)};
  // Continues from the newest stored count, so newer commits are sent once the count differs from
  // it, and the last one regardless if it was measured.
  const std::optional<std::uint64_t> newest_count =
      window ? std::optional<std::uint64_t>(static_cast<std::uint32_t>(window->newest.circular_count))
             : std::nullopt;
  for (auto& point : points_to_upload(newer, newest_count, true)) upload.points.push_back(std::move(point));
  if (auto sent = upload::client::upload_metrics_to_server(options.server, upload); !sent) {
    log::error("Failed to upload history: {}", sent.error().message);
    log::warn("{}", kUploadFirstTip);
    return kExitFailure;
  }
  log::info("Successfully uploaded history");
  return kExitSuccess;
}

}  // namespace vireloom::cli::history
