#include "apps/cli/upload/upload.h"

#include <nlohmann/json.hpp>

#include "analysis/git.h"
#include "apps/cli/app.h"
#include "apps/cli/http.h"
#include "apps/cli/scan.h"
#include "apps/cli/settings.h"
#include "apps/cli/upload/client.h"
#include "apps/cli/upload/git_infos.h"
#include "config_io/types.h"
#include "core/log.h"
#include "core/text.h"

namespace vireloom::cli::upload {

namespace {

namespace fs = std::filesystem;

struct OwnerAndProject {
  std::string owner;
  std::string project;
};

// "a/b/c" gives owner "a/b" and project "c"; no "/", an empty project or an
// empty owner segment is malformed. Nothing is trimmed.
std::optional<OwnerAndProject> split_repository(std::string_view value) {
  const std::size_t last = value.rfind('/');
  if (last == std::string_view::npos || last + 1 == value.size()) return std::nullopt;
  const std::string_view owner = value.substr(0, last);
  std::size_t start = 0;
  while (true) {
    const std::size_t end = owner.find('/', start);
    if (owner.substr(start, end - start).empty()) return std::nullopt;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return OwnerAndProject{std::string(owner), std::string(value.substr(last + 1))};
}

std::optional<std::string> browse_link(const std::optional<std::string>& server,
                                       const ResolvedRepository& repository) {
  if (server) return std::nullopt;
  const auto web_app = settings::setting(settings::kWebAppUrl);
  const auto parts = http::parse_url(repository.repository_link);
  if (!web_app || !parts) return std::nullopt;
  return fmt::format("{}/project/{}/{}/{}", *web_app, parts->host, repository.owner,
                     repository.project);
}

std::optional<client::CommitRef> current_commit(const fs::path& root) {
  auto commits = vireloom::analysis::git::first_parent_commits(root, 1, std::nullopt);
  if (!commits || commits->empty()) {
    log::warn("Could not read HEAD; no metric point recorded for this upload");
    return std::nullopt;
  }
  return client::CommitRef{commits->front().sha, commits->front().date};
}

}  // namespace

std::vector<std::string> split_categories(std::string_view text) { return split_comma_list(text); }

std::optional<ResolvedRepository> resolve_repo(const fs::path& root,
                                               const std::optional<std::string>& repository) {
  OwnerAndProject named;
  std::string_view tip;
  if (repository) {
    auto split = split_repository(*repository);
    if (!split) {
      log::error(
          "❌ Invalid repository format: '{}'. Expected format: 'owner/project' (e.g., "
          "'octocat/Hello-World' or 'group/subgroup/project')",
          *repository);
      return std::nullopt;
    }
    named = std::move(*split);
    tip = "Tip: Ensure you're in a Git repository with a remote origin";
  } else {
    log::info("No repository info provided, extracting from Git...");
    auto extracted = git_infos::extract_git_info(root);
    if (!extracted) {
      log::error("Failed to extract Git repository info: {}", extracted.error());
      log::warn("Tip: Provide --repository manually");
      return std::nullopt;
    }
    log::info("Extracted: {}/{}", extracted->owner, extracted->project);
    named = {extracted->owner, extracted->project};
    tip = "Tip: Provide --repository manually";
  }
  auto info = git_infos::extract_git_info(root);
  if (!info) {
    log::error("Failed to extract Git repository info: {}", info.error());
    log::warn("{}", tip);
    return std::nullopt;
  }
  log::info("Found origin");
  return ResolvedRepository{std::move(named.owner), std::move(named.project),
                            std::move(info->remote_url)};
}

int scan_and_upload(const GlobalOptions& globals, const UploadCommand& options) {
  const fs::path root = globals.workspace_path();
  auto scanned = scan::load_config_and_scan(globals);
  if (!scanned) return kExitFailure;

  auto repository = resolve_repo(root, options.repository);
  if (!repository) return kExitFailure;

  client::RequestBody body;
  if (options.categories) body.categories = split_categories(*options.categories);
  const auto link = browse_link(options.server, *repository);
  body.commit = current_commit(root);
  if (scanned->config) {
    try {
      body.config = config_io::to_generic_json(*scanned->config);
    } catch (const nlohmann::json::exception& error) {
      log::error("Error serializing config: {}", error.what());
      return kExitFailure;
    }
  }
  body.owner = repository->owner;
  body.project = repository->project;
  body.description = options.description;
  body.repository_link = repository->repository_link;
  body.workspace = std::move(scanned->workspace);

  if (auto sent = client::upload_workspace_to_server(options.server, body); !sent) {
    log::error("Failed to upload workspace: {}", sent.error().message);
    return kExitFailure;
  }
  log::info("Successfully uploaded workspace to server!");
  if (link) log::info("Browse it at {}", *link);
  return kExitSuccess;
}

}  // namespace vireloom::cli::upload

namespace vireloom::cli {

int run_upload(const GlobalOptions& globals, const UploadCommand& options) {
  return upload::scan_and_upload(globals, options);
}

}  // namespace vireloom::cli
