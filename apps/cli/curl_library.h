#pragma once
// libcurl, opened when the first request or URL needs it (see
// shared_library.h). The types and constants still come from its header.

#include <curl/curl.h>

#include <expected>
#include <string>

#include "apps/cli/shared_library.h"

namespace vireloom::cli::curl_library {

// The soname of the libcurl the program was built against.
inline constexpr const char* kSoname = VIRELOOM_CURL_SONAME;

struct Functions {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
  decltype(&::curl_url) url = nullptr;
  decltype(&::curl_url_cleanup) url_cleanup = nullptr;
  decltype(&::curl_url_set) url_set = nullptr;
  decltype(&::curl_url_get) url_get = nullptr;
  decltype(&::curl_free) free = nullptr;
};

using Loaded = std::expected<Functions, shared_library::LoadError>;

// Opens the library named `soname` and resolves every function above; nothing
// is initialised.
Loaded load(const std::string& soname);

// The program's libcurl: loaded and globally initialised once per process, on
// the first call from any thread; a failure is kept and returned to every
// later caller.
const Loaded& functions();

}  // namespace vireloom::cli::curl_library
