// Makes the hostile trees for tests/hostile/run.sh and checks afterwards that
// nothing outside their roots was read.
//
//   hostile_make_trees make <base> full|test
//       makes every tree below <base>, ages what lies outside each root and
//       prints one line per tree: name, root, outside, whether it needs an
//       unprivileged user (tab-separated). <base>/<name>.outside lists what
//       was aged.
//   hostile_make_trees read <base>/<name>.outside
//       prints every listed entry that has been read since; exit 1 if any.

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "hostile/trees.h"

namespace hostile = vireloom::testing::hostile;

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "make") {
    const std::filesystem::path base{std::string(args[1])};
    const hostile::Scale& scale = args[2] == "full" ? hostile::kFullScale : hostile::kTestScale;
    for (const hostile::Tree& tree : hostile::make_all(base, scale)) {
      std::ofstream list(base / (tree.name + ".outside"));
      for (const auto& entry : hostile::age_access_times(tree.outside)) list << entry.string() << '\n';
      std::printf("%s\t%s\t%s\t%d\n", tree.name.c_str(), tree.root.c_str(), tree.outside.c_str(),
                  tree.needs_unprivileged ? 1 : 0);
    }
    return 0;
  }
  if (args.size() == 2 && args[0] == "read") {
    std::ifstream list{std::string(args[1])};
    std::vector<std::filesystem::path> entries;
    for (std::string line; std::getline(list, line);) entries.emplace_back(line);
    const std::vector<std::string> read = hostile::read_since_aged(entries);
    for (const std::string& entry : read) std::printf("%s\n", entry.c_str());
    return read.empty() ? 0 : 1;
  }
  std::fprintf(stderr, "usage: hostile_make_trees make <base> full|test | read <list>\n");
  return 2;
}
