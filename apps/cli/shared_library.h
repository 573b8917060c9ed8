#pragma once
// Libraries that only some commands need (the HTTP client, git) are opened on
// first use instead of being linked: linking them made every run of the
// program, `--version` included, pay for loading and initialising their whole
// dependency chains (TLS, Kerberos, LDAP, SSH, ...). A library opened here stays
// loaded until the process ends.

#include <expected>
#include <optional>
#include <string>
#include <utility>

namespace vireloom::cli::shared_library {

struct LoadError {
  enum class Kind { Open, MissingFunction };
  Kind kind = Kind::Open;
  std::string soname;
  // The loader's own reason for Open, the function's name for MissingFunction.
  std::string detail;

  // "cannot load libfoo.so.1: <reason>" or "libfoo.so.1 has no function foo_init".
  std::string message() const;
};

class Library {
 public:
  // Opens the library by its soname through the system's search path, binding
  // all of its symbols now: a library that does not fit this system fails
  // here, with a message, rather than in the middle of a call.
  static std::expected<Library, LoadError> open(const std::string& soname);

  const std::string& soname() const { return soname_; }

  // Resolves `name` into `slot`, typed by the declaration the library's header
  // gives (`decltype(&curl_easy_init)`).
  template <typename Function>
  std::expected<void, LoadError> resolve(Function*& slot, const char* name) const {
    void* address = find(name);
    if (address == nullptr) return std::unexpected(LoadError{LoadError::Kind::MissingFunction, soname_, name});
    slot = reinterpret_cast<Function*>(address);
    return {};
  }

 private:
  Library(void* handle, std::string soname) : handle_(handle), soname_(std::move(soname)) {}
  void* find(const char* name) const;

  void* handle_ = nullptr;
  std::string soname_;
};

// Collects the functions of one library, remembering the first that is
// missing, so that a table of functions reads as one line per function.
class Resolver {
 public:
  explicit Resolver(const Library& library) : library_(library) {}

  template <typename Function>
  Resolver& operator()(Function*& slot, const char* name) {
    if (!error_) {
      if (auto resolved = library_.resolve(slot, name); !resolved) error_ = resolved.error();
    }
    return *this;
  }

  // The first missing function, if any.
  const std::optional<LoadError>& error() const { return error_; }

 private:
  const Library& library_;
  std::optional<LoadError> error_;
};

}  // namespace vireloom::cli::shared_library
