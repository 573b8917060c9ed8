#pragma once
// Helpers the end-to-end tests share: running the program, fixture paths,
// file texts, scratch directories and masks for what varies between runs.

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "run_binary.h"

namespace vireloom::testing {

// The fixture tree of one area (tests/fixtures/<area>).
inline std::filesystem::path fixture_area(const std::string& area) {
  return std::filesystem::path(VIRELOOM_FIXTURES) / area;
}

// The program with `args`, in the fixed environment plus `env`.
inline RunResult run(std::vector<std::string> args,
                     std::map<std::string, std::optional<std::string>> env = {{"NO_COLOR", "1"}}) {
  RunOptions options;
  options.args = std::move(args);
  options.env = std::move(env);
  return run_vireloom(options);
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// An expected document as printed: the file's text ending in exactly one
// line break, however many the file holds.
inline std::string expected_output(const std::filesystem::path& path) {
  std::string text = read_text(path);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text + "\n";
}

inline bool contains(const std::string& text, const std::string& piece) {
  return text.find(piece) != std::string::npos;
}

// Durations ("12.34ms", "1.00µs") vary from run to run.
inline std::string mask_durations(const std::string& text) {
  static const std::string units[] = {"ms", "µs", "ns", "s"};
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = i;
    while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
    if (j > i && j + 3 <= text.size() && text[j] == '.' &&
        std::isdigit(static_cast<unsigned char>(text[j + 1])) &&
        std::isdigit(static_cast<unsigned char>(text[j + 2]))) {
      bool masked = false;
      for (const auto& unit : units) {
        if (text.compare(j + 3, unit.size(), unit) == 0) {
          out += "<duration>";
          i = j + 3 + unit.size();
          masked = true;
          break;
        }
      }
      if (masked) continue;
    }
    if (j > i) {
      out.append(text, i, j - i);
      i = j;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// A fresh empty directory, removed again when the test ends.
class TempDir {
 public:
  TempDir() {
    path_ = std::filesystem::temp_directory_path() /
            ("vireloom-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

  // Writes `content` to `relative` below the directory, creating parents.
  std::filesystem::path write(const std::string& relative, const std::string& content) const {
    const std::filesystem::path file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
    return file;
  }

 private:
  static inline int counter_ = 0;
  std::filesystem::path path_;
};

}  // namespace vireloom::testing
