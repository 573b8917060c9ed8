#pragma once
// Which repository a workspace belongs to, read from the first remote of the
// git repository that contains it.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vireloom::cli::upload::git_infos {

struct GitRepositoryInfo {
  std::string owner;
  std::string project;
  std::string remote_url;  // normalised, without credentials

  bool operator==(const GitRepositoryInfo&) const = default;
};

// Opens the repository containing `root` (searching upward), takes its first
// remote ("origin" when it has none listed) and reads owner and project from
// the remote's URL.
std::expected<GitRepositoryInfo, std::string> extract_git_info(const std::filesystem::path& root);

// The URL without the user name and password of its authority
// ("https://user:secret@host/x" gives "https://host/x"); other text unchanged.
std::string without_userinfo(std::string_view url);

// git@host:path becomes https://host/path, http:// becomes https://, and a
// trailing ".git" goes, as a browser link needs it; anything else stays.
std::string normalize_remote_url(std::string_view url);

// Owner and project from a remote URL as configured: the path of the
// normalised https URL split at its last "/" (trailing "/" ignored). Fails
// with "Could not extract owner/project from remote URL: {}".
std::expected<GitRepositoryInfo, std::string> repository_info_from_url(std::string_view url);

}  // namespace vireloom::cli::upload::git_infos
