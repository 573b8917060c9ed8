/*
 * Opens shared libraries at run time and looks up their functions, reporting failures as LoadError
 * values.
 */
#include "apps/cli/shared_library.h"

#include <dlfcn.h>

#include <fmt/format.h>

namespace vireloom::cli::shared_library {

std::string LoadError::message() const {
  if (kind == Kind::MissingFunction) return fmt::format("{} has no function {}", soname, detail);
  return fmt::format("cannot load {}: {}", soname, detail);
}

std::expected<Library, LoadError> Library::open(const std::string& soname) {
  // RTLD_LOCAL keeps the library's symbols from resolving references in libraries loaded later.
  void* handle = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // glibc keeps the loader's last message per thread.
    const char* reason = ::dlerror();
    return std::unexpected(
        LoadError{LoadError::Kind::Open, soname, reason != nullptr ? reason : "unknown reason"});
  }
  return Library(handle, soname);
}

void* Library::find(const char* name) const { return ::dlsym(handle_, name); }

}  // namespace vireloom::cli::shared_library
