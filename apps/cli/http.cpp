/*
 * Sends single HTTP requests through libcurl, reached by a table of function pointers, and offers
 * the URL and text helpers that go with them. send, parse_url and available each start from
 * curl_library::functions() and give up when it holds an error; the other helpers work on text
 * alone. In send the request becomes a set of options, easy_perform runs the exchange, and libcurl
 * hands the body piece by piece to collect_body, which fills the Response through a BodySink. The
 * sink's flag later lets send tell an oversized body from other failures.
 */
#include "apps/cli/http.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include <fmt/format.h>

#include "apps/cli/curl_library.h"

namespace vireloom::cli::http {

namespace {

using curl_library::Functions;

// Points at the body of the Response that send is building, so both must outlive the transfer. The
// flag records why the callback stopped, which libcurl's result code alone does not say.
struct BodySink {
  std::string* body;
  std::size_t limit;
  bool overflowed = false;
};

// Tests the size before appending, so the body stays within the limit: with a limit of 1000 and
// 900 bytes held, a piece of 100 is kept and a piece of 101 is refused whole. Returning fewer
// bytes than were offered makes libcurl fail the transfer.
std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const std::size_t bytes = size * count;
  if (sink->body->size() + bytes > sink->limit) {
    sink->overflowed = true;
    return 0;  // ends the transfer
  }
  sink->body->append(data, bytes);
  return bytes;
}

// The lambda takes an unsigned char because std::tolower is undefined for the negative values a
// plain char can hold.
std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// An empty view means that the number has no phrase here; status_text turns that into its
// placeholder.
std::string_view reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return {};
  }
}

}  // namespace

std::string status_text(long status) {
  const std::string_view phrase = reason_phrase(status);
  // Pads with zeros to three digits: 7 gives "007 <unknown status code>".
  return fmt::format("{:03} {}", status, phrase.empty() ? "<unknown status code>" : phrase);
}

// Works byte by byte, so a multi-byte UTF-8 character becomes one escape per byte.
std::string form_urlencode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Made unsigned first: a negative char is out of range for std::isalnum and would give a
    // negative index into kHex after the shift.
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) != 0 || c == '*' || c == '-' || c == '.' || c == '_') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      // The high four bits come first: "~" is 0x7E, so kHex[7] and kHex[14] give "%7E".
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::expected<void, Error> available() {
  const auto& curl = curl_library::functions();
  if (!curl) return std::unexpected(Error{Error::Kind::Unavailable, curl.error().message()});
  return {};
}

std::optional<UrlParts> parse_url(std::string_view url) {
  const auto& loaded = curl_library::functions();
  if (!loaded) return std::nullopt;
  const Functions& curl = *loaded;
  const std::unique_ptr<CURLU, decltype(curl.url_cleanup)> handle(curl.url(), curl.url_cleanup);
  if (!handle) return std::nullopt;
  // The flag lets a URL parse even when libcurl cannot transfer its scheme, so the caller sees the
  // scheme and can judge it. The temporary string adds the terminating zero that a string_view
  // need not have.
  if (curl.url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(),
                   CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  // Both start as null because either url_get may fail or not run at all, while the two frees
  // below run regardless; curl_free accepts null.
  char* scheme = nullptr;
  char* host = nullptr;
  std::optional<UrlParts> parts;
  if (curl.url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl.url_get(handle.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK && *host != '\0') {
    std::string host_text = host;
    // libcurl gives an IPv6 host with its brackets; "[::1]" becomes "::1", the form
    // is_loopback_host compares with.
    if (host_text.size() > 2 && host_text.front() == '[' && host_text.back() == ']') {
      host_text = host_text.substr(1, host_text.size() - 2);
    }
    parts = UrlParts{lower(scheme), lower(host_text)};
  }
  // The strings from url_get belong to the caller and must go back through libcurl's own free. By
  // now parts holds lower-case copies.
  curl.free(scheme);
  curl.free(host);
  return parts;
}

bool is_loopback_host(std::string_view host) {
  const std::string name = lower(host);
  if (name == "localhost" || name == "::1") return true;
  // 127.0.0.0/8 written as a dotted quad.
  if (!name.starts_with("127.")) return false;
  int parts = 0;
  std::size_t digits = 0;
  for (const char c : name) {
    if (c == '.') {
      // Refuses an empty group, as in "127..0.1"; an empty last group, as in "127.0.0.", fails the
      // digits test at the end.
      if (digits == 0) return false;
      ++parts;
      digits = 0;
    } else if (std::isdigit(static_cast<unsigned char>(c)) != 0 && digits < 3) {
      ++digits;
    } else {
      return false;
    }
  }
  return parts == 3 && digits > 0;
}

// A 404 or a 500 is still a Response; an Error means that no complete answer was obtained. Each
// call makes its own handle, so no option carries over from one request to the next.
std::expected<Response, Error> send(const Request& request) {
  const auto& loaded = curl_library::functions();
  if (!loaded) return std::unexpected(Error{Error::Kind::Unavailable, loaded.error().message()});
  const Functions& curl = *loaded;
  const std::unique_ptr<CURL, decltype(curl.easy_cleanup)> easy(curl.easy_init(), curl.easy_cleanup);
  if (!easy) return std::unexpected(Error{Error::Kind::Transport, "cannot create an HTTP client"});
  CURL* handle = easy.get();

  Response response;
  BodySink sink{&response.body, request.limits.max_body};
  // Starts empty so that the failure path can tell whether libcurl wrote a message.
  char error_buffer[CURL_ERROR_SIZE] = {};
  std::unique_ptr<curl_slist, decltype(curl.slist_free_all)> headers(nullptr, curl.slist_free_all);
  for (const Header& header : request.headers) {
    curl_slist* appended =
        curl.slist_append(headers.get(), fmt::format("{}: {}", header.name, header.value).c_str());
    // On null the list built so far is unchanged and still owned by headers, which frees it on
    // return.
    if (appended == nullptr) return std::unexpected(Error{Error::Kind::Transport, "out of memory"});
    // For a non-empty list, appended is the very pointer headers already holds. Without the
    // release, reset would free the list that was just extended.
    headers.release();
    headers.reset(appended);
  }
  if (request.body) {
    // No "Expect: 100-continue" round trip for larger bodies.
    curl_slist* appended = curl.slist_append(headers.get(), "Expect:");
    headers.release();
    headers.reset(appended);
  }

  // The options go through C varargs: every value below has the exact type
  // libcurl reads for its option (long, char*, curl_off_t, a pointer).
  const auto set = [&](CURLoption option, auto value) { curl.easy_setopt(handle, option, value); };
  set(CURLOPT_URL, request.url.c_str());
  set(CURLOPT_ERRORBUFFER, static_cast<char*>(error_buffer));
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.limits.connect.count()));
  set(CURLOPT_LOW_SPEED_LIMIT, 1L);
  set(CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(request.limits.idle.count() / 1000)));
  // Without a total, an exchange may last as long as data keeps arriving. The idle limit set above
  // counts whole seconds: 1500 ms becomes 1, and anything shorter than a second is raised to 1,
  // since 0 would switch the check off.
  if (request.limits.total) {
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(request.limits.total->count()));
  }
  set(CURLOPT_WRITEFUNCTION, &collect_body);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&sink));
  set(CURLOPT_HTTPHEADER, headers.get());
  // libcurl does not copy what CURLOPT_POSTFIELDS points at, so the bytes must stay in place until
  // easy_perform returns. The request's own body does, and so does this static string, used when
  // there is none.
  static const std::string kNoBody;
  if (request.method == "POST") {
    const std::string& body = request.body ? *request.body : kNoBody;
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDS, body.c_str());
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  } else {
    set(CURLOPT_HTTPGET, 1L);
  }
  const CURLcode code = curl.easy_perform(handle);
  if (code != CURLE_OK) {
    // Must come before the code is mapped: a refused piece surfaces as a write error, which would
    // otherwise be reported as Transport.
    if (sink.overflowed) {
      return std::unexpected(Error{
          Error::Kind::BodyTooLarge,
          fmt::format("the answer is larger than {} bytes", request.limits.max_body)});
    }
    const std::string detail = error_buffer[0] != '\0' ? error_buffer : curl.easy_strerror(code);
    // The connect, idle and total limits all end in this one code, so the kind does not tell which
    // of them ran out.
    const auto kind =
        code == CURLE_OPERATION_TIMEDOUT ? Error::Kind::Timeout : Error::Kind::Transport;
    return std::unexpected(Error{kind, detail});
  }
  // libcurl writes a long through this pointer, so the status field must keep that type.
  curl.easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

}  // namespace vireloom::cli::http
