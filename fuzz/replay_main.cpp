// Feeds a fuzz target every fixture file its seed patterns name and every
// kept regression input, as an ordinary test: a crash or a sanitizer report
// fails it. Arguments: <fixtures folder> <regressions folder> <pattern>...
#include <fnmatch.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

bool matches_any(const fs::path& file, const std::vector<std::string>& patterns) {
  const std::string name = file.filename().string();
  return std::ranges::any_of(patterns, [&](const std::string& pattern) {
    return ::fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
  });
}

// Regular files below `folder` (links not followed) whose names match.
std::vector<fs::path> inputs_below(const fs::path& folder, const std::vector<std::string>& patterns) {
  std::vector<fs::path> found;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return found;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec) && !it->is_symlink(ec) && matches_any(it->path(), patterns)) {
      found.push_back(it->path());
    }
  }
  std::ranges::sort(found);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <fixtures> <regressions> <pattern>...\n", argv[0]);
    return 2;
  }
  const std::vector<std::string> patterns(argv + 3, argv + argc);
  std::vector<fs::path> inputs = inputs_below(argv[1], patterns);
  const std::vector<fs::path> regressions = inputs_below(argv[2], {"*"});
  inputs.insert(inputs.end(), regressions.begin(), regressions.end());
  if (inputs.empty()) {
    std::fprintf(stderr, "no inputs found\n");
    return 1;
  }
  for (const fs::path& input : inputs) {
    std::ifstream in(input, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::fprintf(stderr, "%s (%zu bytes)\n", input.c_str(), bytes.size());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  std::fprintf(stderr, "%zu inputs replayed\n", inputs.size());
  return 0;
}
