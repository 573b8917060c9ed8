#include "apps/cli/upload/git_infos.h"

#include <memory>

#include <fmt/format.h>

#include "apps/cli/upload/git_library.h"
#include "core/text.h"

namespace vireloom::cli::upload::git_infos {

namespace {

using git_library::Functions;

std::string last_error_text(const Functions& git) {
  const git_error* error = git.error_last();
  return error != nullptr && error->message != nullptr ? error->message : "unknown git error";
}

bool is_utf8(std::string_view text) { return text::lossy_utf8(text) == text; }

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

void drop_git_suffix(std::string& url) {
  if (url.ends_with(".git")) url.resize(url.size() - 4);
}

}  // namespace

std::string without_userinfo(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::string(url);
  const std::size_t authority = scheme_end + 3;
  const std::size_t authority_end = url.find_first_of("/?#", authority);
  const std::string_view host_part = url.substr(authority, authority_end - authority);
  const std::size_t at = host_part.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return fmt::format("{}{}", url.substr(0, authority), url.substr(authority + at + 1));
}

std::string normalize_remote_url(std::string_view url) {
  std::string out(url);
  if (out.starts_with("git@") && out.find(':') != std::string::npos) {
    const std::size_t colon = out.find(':');
    std::string path = out.substr(colon + 1);
    drop_git_suffix(path);
    return fmt::format("https://{}/{}", out.substr(4, colon - 4), path);
  }
  if (out.starts_with("https://")) {
    drop_git_suffix(out);
  } else if (out.starts_with("http://")) {
    out = replace_all(std::move(out), "http://", "https://");
    drop_git_suffix(out);
  }
  return out;
}

std::expected<GitRepositoryInfo, std::string> repository_info_from_url(std::string_view url) {
  // Credentials in a remote URL must not reach the service or a log line.
  const std::string configured = without_userinfo(url);
  const std::string normalized = normalize_remote_url(configured);
  const auto failure = [&] {
    return std::unexpected(
        fmt::format("Could not extract owner/project from remote URL: {}", configured));
  };
  if (!normalized.starts_with("https://")) return failure();
  const std::string_view rest = std::string_view(normalized).substr(8);
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return failure();
  std::string_view path = rest.substr(slash + 1);
  while (path.ends_with('/')) path.remove_suffix(1);
  const std::size_t last = path.rfind('/');
  if (last == std::string_view::npos || last == 0) return failure();
  return GitRepositoryInfo{std::string(path.substr(0, last)), std::string(path.substr(last + 1)),
                           normalized};
}

std::expected<GitRepositoryInfo, std::string> extract_git_info(const std::filesystem::path& root) {
  const auto& loaded = git_library::functions();
  if (!loaded) return std::unexpected(loaded.error().message());
  const Functions& git = *loaded;
  git_repository* raw_repository = nullptr;
  if (git.repository_open_ext(&raw_repository, root.c_str(), 0, nullptr) != 0) {
    return std::unexpected(last_error_text(git));
  }
  const std::unique_ptr<git_repository, decltype(git.repository_free)> repository(
      raw_repository, git.repository_free);

  git_strarray names{};
  if (git.remote_list(&names, repository.get()) != 0) return std::unexpected(last_error_text(git));
  std::string name = "origin";
  if (names.count > 0 && is_utf8(names.strings[0])) name = names.strings[0];
  git.strarray_dispose(&names);

  git_remote* raw_remote = nullptr;
  if (git.remote_lookup(&raw_remote, repository.get(), name.c_str()) != 0) {
    return std::unexpected(last_error_text(git));
  }
  const std::unique_ptr<git_remote, decltype(git.remote_free)> remote(raw_remote, git.remote_free);
  const char* url = git.remote_url(remote.get());
  if (url == nullptr || !is_utf8(url)) return std::unexpected("No remote URL found in Git repository");
  return repository_info_from_url(url);
}

}  // namespace vireloom::cli::upload::git_infos
