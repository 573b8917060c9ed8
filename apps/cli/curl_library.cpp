/*
 * Opens libcurl at run time and fills a table of function pointers from it; callers share one
 * table per process, built and globally initialised on first use, or the error that prevented it.
 */
#include "apps/cli/curl_library.h"

namespace vireloom::cli::curl_library {

Loaded load(const std::string& soname) {
  auto library = shared_library::Library::open(soname);
  if (!library) return std::unexpected(library.error());
  Functions f;
  shared_library::Resolver resolve(*library);
  resolve(f.global_init, "curl_global_init")
      (f.easy_init, "curl_easy_init")
      (f.easy_cleanup, "curl_easy_cleanup")
      (f.easy_setopt, "curl_easy_setopt")
      (f.easy_perform, "curl_easy_perform")
      (f.easy_getinfo, "curl_easy_getinfo")
      (f.easy_strerror, "curl_easy_strerror")
      (f.slist_append, "curl_slist_append")
      (f.slist_free_all, "curl_slist_free_all")
      (f.url, "curl_url")
      (f.url_cleanup, "curl_url_cleanup")
      (f.url_set, "curl_url_set")
      (f.url_get, "curl_url_get")
      (f.free, "curl_free");
  // Checked once, after the whole chain of lookups: a recorded error is returned in place of the
  // table.
  if (resolve.error()) return std::unexpected(*resolve.error());
  return f;
}

const Loaded& functions() {
  // curl_global_init is not thread-safe: it runs here, inside the one
  // initialisation of a function-local static, before any handle exists.
  static const Loaded loaded = [] {
    Loaded opened = load(kSoname);
    // The pointer may be called only after a successful load, since it starts out null.
    if (opened) opened->global_init(CURL_GLOBAL_DEFAULT);
    return opened;
  }();
  return loaded;
}

}  // namespace vireloom::cli::curl_library
