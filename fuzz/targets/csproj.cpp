// ".csproj": read from a file (the reader only takes a path) into a project
// with its project and package references.
// seeds: *.csproj
#include <fstream>
#include <unistd.h>

#include "fuzz_support.h"
#include "scanner/csharp/package_finder.h"

namespace {

// One folder per process, so that parallel fuzzing jobs do not share the
// file; removed when the process ends.
struct ScratchFolder {
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("vireloom-fuzz-csproj-" + std::to_string(::getpid()));
  ScratchFolder() { std::filesystem::create_directories(path / "src" / "App"); }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

const std::filesystem::path& scratch_root() {
  static const ScratchFolder folder;
  return folder.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path file = scratch_root() / "src" / "App" / "App.csproj";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  (void)vireloom::scanner::csharp::package_finder::read_csproj_project(file, scratch_root());
  return 0;
}
