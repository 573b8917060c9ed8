#pragma once
// libgit2, opened when the first repository is read (see
// apps/cli/shared_library.h). The types still come from its header.

#include <git2.h>

#include <expected>
#include <string>

#include "apps/cli/shared_library.h"

namespace vireloom::cli::upload::git_library {

// The soname of the libgit2 the program was built against; it changes with
// every minor version of the library.
inline constexpr const char* kSoname = VIRELOOM_GIT2_SONAME;

struct Functions {
  decltype(&::git_libgit2_init) libgit2_init = nullptr;
  decltype(&::git_error_last) error_last = nullptr;
  decltype(&::git_repository_open_ext) repository_open_ext = nullptr;
  decltype(&::git_repository_free) repository_free = nullptr;
  decltype(&::git_remote_list) remote_list = nullptr;
  decltype(&::git_strarray_dispose) strarray_dispose = nullptr;
  decltype(&::git_remote_lookup) remote_lookup = nullptr;
  decltype(&::git_remote_free) remote_free = nullptr;
  decltype(&::git_remote_url) remote_url = nullptr;
};

using Loaded = std::expected<Functions, shared_library::LoadError>;

// Opens the library named `soname` and resolves every function above; nothing
// is initialised.
Loaded load(const std::string& soname);

// The program's libgit2: loaded and initialised once per process, on the
// first call from any thread; a failure is kept and returned to every later
// caller.
const Loaded& functions();

}  // namespace vireloom::cli::upload::git_library
