#include "apps/cli/upload/git_library.h"

namespace vireloom::cli::upload::git_library {

Loaded load(const std::string& soname) {
  auto library = shared_library::Library::open(soname);
  if (!library) return std::unexpected(library.error());
  Functions f;
  shared_library::Resolver resolve(*library);
  resolve(f.libgit2_init, "git_libgit2_init")
      (f.error_last, "git_error_last")
      (f.repository_open_ext, "git_repository_open_ext")
      (f.repository_free, "git_repository_free")
      (f.remote_list, "git_remote_list")
      (f.strarray_dispose, "git_strarray_dispose")
      (f.remote_lookup, "git_remote_lookup")
      (f.remote_free, "git_remote_free")
      (f.remote_url, "git_remote_url");
  if (resolve.error()) return std::unexpected(*resolve.error());
  return f;
}

const Loaded& functions() {
  static const Loaded loaded = [] {
    Loaded opened = load(kSoname);
    if (opened) opened->libgit2_init();
    return opened;
  }();
  return loaded;
}

}  // namespace vireloom::cli::upload::git_library
