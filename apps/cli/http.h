#pragma once
// The program's HTTP client: one request per call over libcurl, TLS verified
// against the system's certificate store, no redirect ever followed, time
// limits on every request and a bound on what is read of an answer. libcurl
// is loaded on the first call that needs it.

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vireloom::cli::http {

struct Header {
  std::string name;
  std::string value;
};

struct Limits {
  std::chrono::milliseconds connect{10'000};
  // A request during which nothing arrives for this long ends.
  std::chrono::milliseconds idle{60'000};
  // The whole exchange, when bounded.
  std::optional<std::chrono::milliseconds> total;
  std::size_t max_body = std::size_t{1} << 20;
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  std::optional<std::string> body;
  Limits limits;
};

struct Response {
  long status = 0;
  std::string body;
};

struct Error {
  // Unavailable: libcurl cannot be loaded on this machine.
  enum class Kind { Timeout, Transport, BodyTooLarge, Unavailable };
  Kind kind = Kind::Transport;
  std::string message;
};

std::expected<Response, Error> send(const Request& request);

// Loads libcurl if it is not loaded yet; an Unavailable error with the reason
// when it cannot be. The URL helpers below answer "no URL" without it, so a
// command checks this first to say what is really wrong.
std::expected<void, Error> available();

// "404 Not Found"; "599 <unknown status code>" for a number without a phrase.
std::string status_text(long status);

// application/x-www-form-urlencoded: ASCII letters, digits and "*-._" stay,
// a blank becomes "+", every other byte is percent-encoded.
std::string form_urlencode(std::string_view text);

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // lower case, without brackets for IPv6
};

// The scheme and host of an absolute URL, or none when it does not parse or
// has no host (or libcurl is unavailable).
std::optional<UrlParts> parse_url(std::string_view url);

// localhost, 127.0.0.0/8 and ::1.
bool is_loopback_host(std::string_view host);

}  // namespace vireloom::cli::http
