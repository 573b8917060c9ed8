#pragma once
// `upload`: the scanned workspace sent to the service under an owner and a
// project, with the repository's link, the configuration and the current
// commit.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/cli/commands.h"

namespace vireloom::cli::upload {

struct ResolvedRepository {
  std::string owner;
  std::string project;
  std::string repository_link;
};

// Owner and project from `--repository` ("owner/project", the owner possibly
// "group/subgroup") or from the repository's remote; the link always comes
// from the remote. On failure the messages are logged and none is returned.
std::optional<ResolvedRepository> resolve_repo(const std::filesystem::path& root,
                                               const std::optional<std::string>& repository);

// The pieces between commas, trimmed, empty ones dropped.
std::vector<std::string> split_categories(std::string_view text);

// Scans, resolves the repository and uploads; the exit status (0 or 2). The
// dispatcher reaches it through `run_upload` (apps/cli/commands.h).
int scan_and_upload(const GlobalOptions& globals, const UploadCommand& options);

}  // namespace vireloom::cli::upload
