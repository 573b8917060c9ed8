/*
 * Runs a background thread that takes connections one at a time and pairs each with a scripted
 * answer. The constructor opens the listener and starts the thread; serve then accepts, parses
 * with read_request, stores the result and either writes the answer or holds the connection. Tests
 * read the results from their own thread, so the stored requests sit behind a mutex and the stop
 * signal is atomic. Destruction ends the loop and waits for the thread.
 */
#pragma once
// A small HTTP/1.1 server for tests, on 127.0.0.1 and a free port: it records
// every request it gets and answers each with the next scripted answer (the
// last one repeats). An answer can also be silence: the connection is held
// open without a byte until the server stops. Nothing here ever reaches
// beyond this machine.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vireloom::testing {

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  std::string body;

  // Compares exactly, so the name must be given in lower case. With duplicate headers the first
  // one sent wins, and an absent header gives nullopt while an empty one gives "".
  std::optional<std::string> header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
      if (key == name) return value;
    }
    return std::nullopt;
  }
};

struct ScriptedAnswer {
  int status = 200;
  std::string reason = "OK";
  std::string body{};
  std::vector<std::pair<std::string, std::string>> headers{};
  bool silent = false;  // accept, read the request, never answer
};

class HttpServer {
 public:
  // The list needs at least one answer, because serve indexes it by size() - 1.
  explicit HttpServer(std::vector<ScriptedAnswer> answers) : answers_(std::move(answers)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname below reads back which one it was.
    address.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0) {
      throw std::runtime_error("bind or listen failed");
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, when the listener and port are set. The socket already listens, so a client
    // may connect as soon as the constructor returns.
    thread_ = std::thread([this] { serve(); });
  }
  ~HttpServer() {
    // The flag must be set before the join, or the loop would never end. The descriptor is closed
    // only after the join, so the thread cannot poll a closed or reused number.
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  std::vector<RecordedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    std::size_t served = 0;
    while (!stop_) {
      pollfd waiting{listener_, POLLIN, 0};
      // The 50 ms limit makes the loop look at stop_ again even when no client comes.
      if (::poll(&waiting, 1, 50) <= 0) continue;
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      auto request = read_request(connection);
      // Counts connections, not recorded requests: with two answers, connections 0, 1 and 2 get
      // answers 0, 1 and 1. One whose request could not be read uses up an answer too.
      const ScriptedAnswer& answer = answers_[std::min(served, answers_.size() - 1)];
      ++served;
      // Stored before the answer goes out, so a client that has its answer can already find its
      // request in requests().
      if (request) {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(*request));
      }
      if (answer.silent) {
        while (!stop_) {
          pollfd idle{connection, POLLIN, 0};
          if (::poll(&idle, 1, 50) > 0) {
            char sink[512];
            // Further input is dropped; end of stream or an error releases the connection early,
            // so that the next client can be served.
            if (::read(connection, sink, sizeof sink) <= 0) break;
          }
        }
      } else {
        write_answer(connection, answer);
      }
      ::close(connection);
    }
  }

  std::optional<RecordedRequest> read_request(int connection) const {
    std::string data;
    char buffer[4096];
    std::size_t head_end = std::string::npos;
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
      pollfd readable{connection, POLLIN, 0};
      // The five seconds apply to each wait for data, not to the whole request.
      if (::poll(&readable, 1, 5000) <= 0) return std::nullopt;
      const ssize_t n = ::read(connection, buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      data.append(buffer, static_cast<std::size_t>(n));
    }
    RecordedRequest request;
    const std::string head = data.substr(0, head_end);
    std::size_t line_end = head.find("\r\n");
    const std::string request_line = head.substr(0, line_end);
    const std::size_t first_space = request_line.find(' ');
    const std::size_t second_space = request_line.find(' ', first_space + 1);
    request.method = request_line.substr(0, first_space);
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters from 4,
    // "/a".
    request.target = request_line.substr(first_space + 1, second_space - first_space - 1);
    std::size_t content_length = 0;
    while (line_end != std::string::npos && line_end < head.size()) {
      const std::size_t start = line_end + 2;
      // The last header has no line break after it within head, so this gives npos: substr then
      // takes the rest and the loop ends.
      line_end = head.find("\r\n", start);
      const std::string line = head.substr(start, line_end - start);
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon);
      std::ranges::transform(name, name.begin(), [](unsigned char c) { return std::tolower(c); });
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      if (name == "content-length") content_length = std::stoul(value);
      request.headers.emplace_back(std::move(name), std::move(value));
    }
    // Reads may have run past the blank line, so the body starts with what is already buffered. If
    // the client stalls or closes early, the shorter body is still recorded.
    request.body = data.substr(head_end + 4);
    while (request.body.size() < content_length) {
      pollfd readable{connection, POLLIN, 0};
      if (::poll(&readable, 1, 5000) <= 0) break;
      const ssize_t n = ::read(connection, buffer, sizeof buffer);
      if (n <= 0) break;
      request.body.append(buffer, static_cast<std::size_t>(n));
    }
    return request;
  }

  static void write_answer(int connection, const ScriptedAnswer& answer) {
    std::string text = "HTTP/1.1 " + std::to_string(answer.status) + " " + answer.reason + "\r\n";
    for (const auto& [name, value] : answer.headers) text += name + ": " + value + "\r\n";
    // Computed from the body, so scripted headers need not carry it.
    text += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
    text += "Connection: close\r\n\r\n" + answer.body;
    std::size_t written = 0;
    while (written < text.size()) {
      // A write may take only part of the text, so the loop goes on from the first unsent byte.
      const ssize_t n = ::write(connection, text.data() + written, text.size() - written);
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
  }

  std::vector<ScriptedAnswer> answers_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace vireloom::testing
