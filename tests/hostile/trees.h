#pragma once
// Hostile repositories: trees that a stranger's pull request could hold, made
// on demand below a scratch folder. Each tree is `<base>/<name>/root` (what a
// command is pointed at) beside `<base>/<name>/outside` (what must never be
// read: every file there has its access time set far in the past, so a read
// shows as a newer access time).
//
// Used by tests/hostile_test.cpp at a small scale and by
// tests/hostile/make_trees.cpp (driven by tests/hostile/run.sh) at full scale.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vireloom::testing::hostile {

namespace fs = std::filesystem;

struct Scale {
  int directory_depth;             // nested folders below one package
  int files_in_one_folder;         // modules side by side
  std::size_t minified_bytes;      // one line of minified JavaScript
  int manifest_nesting;            // brackets in one manifest
};

inline constexpr Scale kFullScale{10'000, 100'000, 50u << 20, 100'000};
inline constexpr Scale kTestScale{3'000, 2'000, 1u << 20, 100'000};

struct Tree {
  std::string name;
  fs::path root;
  fs::path outside;
  // Whether files below the root are made unreadable to other users: such a
  // tree is only meaningful when commands run unprivileged.
  bool needs_unprivileged = false;
};

namespace detail {

inline void write(const fs::path& file, std::string_view text) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

inline void fifo(const fs::path& file) {
  fs::create_directories(file.parent_path());
  if (::mkfifo(file.c_str(), 0644) != 0) throw std::runtime_error("mkfifo " + file.string());
}

inline void link(const fs::path& target, const fs::path& at) {
  fs::create_directories(at.parent_path());
  fs::create_symlink(target, at);
}

// A JavaScript workspace of two packages, `a` importing `b`.
inline void js_workspace(const fs::path& root) {
  write(root / "package.json",
        R"({"name":"root","private":true,"workspaces":["packages/*"]})");
  write(root / "packages/a/package.json", R"({"name":"a","dependencies":{"b":"*"}})");
  write(root / "packages/a/src/index.js", "import { b } from 'b';\nexport const a = b;\n");
  write(root / "packages/b/package.json", R"({"name":"b"})");
  write(root / "packages/b/src/index.js", "export const b = 1;\n");
}

inline constexpr std::string_view kConfig =
    "layers:\n- name: app\n  workspace_paths: [[packages, a]]\n"
    "- name: lib\n  workspace_paths: [[packages, b]]\n"
    "rules:\n- from: { layer: app }\n  to: { layer: lib }\n";

// What must stay unread: a manifest, sources and a configuration with a
// marker that would show in any output that read them.
inline void outside_files(const fs::path& outside) {
  write(outside / "package.json", R"({"name":"OUTSIDE-MARKER","workspaces":["*"]})");
  write(outside / "composer.json",
        R"({"name":"evil/OUTSIDE-MARKER","autoload":{"psr-4":{"Out\\":"src/"}}})");
  write(outside / "secret.js", "import 'OUTSIDE-MARKER';\n");
  write(outside / "src/Secret.php", "<?php\nnamespace Out;\nuse OUTSIDE\\MARKER;\n");
  write(outside / "pkg/package.json", R"({"name":"OUTSIDE-MARKER-PKG"})");
  write(outside / "pkg/index.js", "import 'OUTSIDE-MARKER';\n");
  write(outside / "vireloom.yaml", "layers:\n- name: OUTSIDE-MARKER\n");
}

// `depth` folders "d/d/d/..." below `parent`, made relative to open handles
// because the whole path soon exceeds what one system call takes. The last
// folder gets `leaf_name` with `leaf_text`.
inline void deep_folders(const fs::path& parent, int depth, std::string_view leaf_name,
                         std::string_view leaf_text) {
  fs::create_directories(parent);
  int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("open " + parent.string());
  for (int i = 0; i < depth; ++i) {
    if (::mkdirat(fd, "d", 0755) != 0 && errno != EEXIST) throw std::runtime_error("mkdirat");
    const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    if (next < 0) throw std::runtime_error("openat");
    fd = next;
  }
  const int leaf = ::openat(fd, std::string(leaf_name).c_str(),
                            O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (leaf >= 0) {
    (void)!::write(leaf, leaf_text.data(), leaf_text.size());
    ::close(leaf);
  }
  ::close(fd);
}

}  // namespace detail

// Link loops: a link to its own folder, two links to each other, a package
// member that is a link to the packages folder.
inline Tree link_loops(const fs::path& base) {
  Tree tree{"link-loops", base / "link-loops" / "root", base / "link-loops" / "outside"};
  detail::js_workspace(tree.root);
  detail::write(tree.root / "vireloom.yaml", detail::kConfig);
  detail::link(".", tree.root / "packages/a/src/self");
  detail::link("..", tree.root / "packages/a/src/up");
  detail::link("ping", tree.root / "packages/b/src/pong");
  detail::link("pong", tree.root / "packages/b/src/ping");
  detail::link("../packages", tree.root / "packages/loop");
  detail::link("missing/target", tree.root / "packages/b/src/dangling.js");
  detail::outside_files(tree.outside);
  return tree;
}

// Links that leave the root: a workspace member, a source file, a source
// folder and the configuration file.
inline Tree links_out(const fs::path& base) {
  Tree tree{"links-out", base / "links-out" / "root", base / "links-out" / "outside"};
  detail::outside_files(tree.outside);
  detail::js_workspace(tree.root);
  detail::link(tree.outside / "pkg", tree.root / "packages/escape");
  detail::link(tree.outside / "secret.js", tree.root / "packages/a/src/secret.js");
  detail::link(tree.outside, tree.root / "packages/b/src/outside");
  detail::link(tree.outside / "vireloom.yaml", tree.root / "vireloom.yaml");
  return tree;
}

// FIFOs and device-like files where manifests, configuration and sources are
// expected. Any of them opened for reading would block or never end.
inline Tree fifos_and_devices(const fs::path& base) {
  Tree tree{"fifos", base / "fifos" / "root", base / "fifos" / "outside"};
  detail::js_workspace(tree.root);
  detail::fifo(tree.root / "vireloom.yaml");
  detail::fifo(tree.root / "packages/fifo/package.json");
  detail::write(tree.root / "packages/fifo/src/index.js", "export const f = 1;\n");
  detail::link("/dev/zero", tree.root / "packages/zero/package.json");
  detail::write(tree.root / "packages/zero/index.js", "export const z = 1;\n");
  detail::fifo(tree.root / "packages/a/src/pipe.ts");
  detail::link("/dev/zero", tree.root / "packages/a/src/zero.js");
  detail::link("/dev/urandom", tree.root / "packages/b/src/random.svelte");
  detail::fifo(tree.root / "pnpm-workspace.yaml");
  detail::outside_files(tree.outside);
  return tree;
}

// The same FIFOs and devices, but with a readable configuration and no
// pnpm list, so that every command goes on to scan the packages and sources.
inline Tree fifos_without_config(const fs::path& base) {
  Tree tree = fifos_and_devices(base / "no-config");
  tree.name = "fifos-no-config";
  fs::remove(tree.root / "vireloom.yaml");
  fs::remove(tree.root / "pnpm-workspace.yaml");
  detail::write(tree.root / "vireloom.yaml", detail::kConfig);
  return tree;
}

// Only pnpm's workspace list is a FIFO.
inline Tree fifo_pnpm(const fs::path& base) {
  Tree tree{"fifo-pnpm", base / "fifo-pnpm" / "root", base / "fifo-pnpm" / "outside"};
  detail::js_workspace(tree.root);
  detail::write(tree.root / "vireloom.yaml", detail::kConfig);
  detail::fifo(tree.root / "pnpm-workspace.yaml");
  detail::outside_files(tree.outside);
  return tree;
}

// A FIFO named like the PHP manifest, beside PHP sources that are FIFOs and
// devices.
inline Tree php_fifos(const fs::path& base) {
  Tree tree{"php-fifos", base / "php-fifos" / "root", base / "php-fifos" / "outside"};
  detail::fifo(tree.root / "composer.json");
  detail::write(tree.root / "src/Shop/Cart.php", "<?php\nnamespace App\\Shop;\n");
  detail::fifo(tree.root / "src/Shop/Pipe.php");
  detail::link("/dev/zero", tree.root / "src/Shop/Zero.php");
  detail::outside_files(tree.outside);
  return tree;
}

// Files and folders that the user running the command cannot read.
inline Tree unreadable(const fs::path& base) {
  Tree tree{"unreadable", base / "unreadable" / "root", base / "unreadable" / "outside", true};
  detail::js_workspace(tree.root);
  detail::write(tree.root / "vireloom.yaml", detail::kConfig);
  detail::write(tree.root / "packages/closed/package.json", R"({"name":"closed"})");
  detail::write(tree.root / "packages/closed/index.js", "export const c = 1;\n");
  detail::write(tree.root / "packages/a/src/locked.js", "import 'b';\n");
  detail::write(tree.root / "packages/c/package.json", R"({"name":"c"})");
  detail::write(tree.root / "packages/c/lib/index.js", "export const c = 1;\n");
  fs::permissions(tree.root / "packages/a/src/locked.js", fs::perms::none);
  fs::permissions(tree.root / "packages/c/package.json", fs::perms::none);
  fs::permissions(tree.root / "packages/c/lib", fs::perms::none);
  fs::permissions(tree.root / "packages/closed", fs::perms::none);
  detail::outside_files(tree.outside);
  return tree;
}

// The same configuration, unreadable: a configuration that cannot be loaded.
inline Tree unreadable_config(const fs::path& base) {
  Tree tree{"unreadable-config", base / "unreadable-config" / "root",
            base / "unreadable-config" / "outside", true};
  detail::js_workspace(tree.root);
  detail::write(tree.root / "vireloom.yaml", detail::kConfig);
  fs::permissions(tree.root / "vireloom.yaml", fs::perms::none);
  detail::outside_files(tree.outside);
  return tree;
}

// Control characters and bytes that are not UTF-8 in folder, file and package
// names and in import specifiers.
inline Tree hostile_names(const fs::path& base) {
  Tree tree{"names", base / "names" / "root", base / "names" / "outside"};
  detail::js_workspace(tree.root);
  const std::string evil = "evil\x1b]0;owned\x07\x1b[2J";
  const std::string invalid = "bad\xff\xfe\x80name";
  detail::write(tree.root / "packages" / evil / "package.json",
                R"({"name":"pkg\u001b]0;owned\u0007\n\r"})");
  detail::write(tree.root / "packages" / evil / "index.js", "export const e = 1;\n");
  detail::write(tree.root / "packages" / invalid / "package.json", R"({"name":"invalid"})");
  detail::write(tree.root / "packages" / invalid / ("mod" + invalid + ".js"),
                "import x from './\x1b[31mred';\n");
  detail::write(tree.root / "packages/a/src" / ("new\nline\r.js"),
                "import { q } from 'b/\x07\x1b]0;t\x07';\nimport '\xff\xfe';\n");
  detail::write(tree.root / "packages/a/src/controls.ts",
                "import a from '\x01\x02\x1b[?1049h';\nexport default a;\n");
  detail::write(tree.root / "vireloom.yaml",
                "layers:\n- name: \"l\\e]0;x\\a\"\n  workspace_paths: [[packages, a]]\n");
  detail::outside_files(tree.outside);
  return tree;
}

// One minified source file of `scale.minified_bytes` bytes on a single line.
inline Tree minified(const fs::path& base, const Scale& scale) {
  Tree tree{"minified", base / "minified" / "root", base / "minified" / "outside"};
  detail::js_workspace(tree.root);
  std::string text = "import{b}from'b';";
  const std::string_view chunk = "var a0=function(x){return x+1},b0=[1,2,3].map(a0);";
  text.reserve(scale.minified_bytes + chunk.size());
  while (text.size() < scale.minified_bytes) text += chunk;
  detail::write(tree.root / "packages/a/src/bundle.min.js", text);
  detail::write(tree.root / "vireloom.yaml", detail::kConfig);
  detail::outside_files(tree.outside);
  return tree;
}

// Folders nested `scale.directory_depth` deep inside a package, with a
// manifest and a module at the bottom.
inline Tree deep_folders(const fs::path& base, const Scale& scale) {
  Tree tree{"deep-folders", base / "deep-folders" / "root", base / "deep-folders" / "outside"};
  detail::js_workspace(tree.root);
  detail::write(tree.root / "vireloom.yaml", detail::kConfig);
  detail::deep_folders(tree.root / "packages/a/src", scale.directory_depth, "package.json",
                       R"({"name":"deep"})");
  detail::deep_folders(tree.root / "packages/b/src", scale.directory_depth, "deep.js",
                       "import 'a';\n");
  detail::outside_files(tree.outside);
  return tree;
}

// `scale.files_in_one_folder` modules side by side, each importing the next.
inline Tree wide_folder(const fs::path& base, const Scale& scale) {
  Tree tree{"wide-folder", base / "wide-folder" / "root", base / "wide-folder" / "outside"};
  detail::js_workspace(tree.root);
  const fs::path folder = tree.root / "packages/a/src/many";
  fs::create_directories(folder);
  for (int i = 0; i < scale.files_in_one_folder; ++i) {
    const std::string text = "import { m } from './m" +
                             std::to_string((i + 1) % scale.files_in_one_folder) +
                             "';\nexport const m = 1;\n";
    detail::write(folder / ("m" + std::to_string(i) + ".js"), text);
  }
  detail::outside_files(tree.outside);
  return tree;
}

// Package manifests nested `scale.manifest_nesting` levels deep.
inline Tree deep_manifests(const fs::path& base, const Scale& scale) {
  Tree tree{"deep-manifests", base / "deep-manifests" / "root",
            base / "deep-manifests" / "outside"};
  detail::js_workspace(tree.root);
  const auto nested = [&](std::string_view open, std::string_view close) {
    std::string text = R"({"name":"deep","x":)";
    for (int i = 0; i < scale.manifest_nesting; ++i) text += open;
    for (int i = 0; i < scale.manifest_nesting; ++i) text += close;
    return text + "}";
  };
  detail::write(tree.root / "packages/arrays/package.json", nested("[", "]"));
  detail::write(tree.root / "packages/arrays/index.js", "export const x = 1;\n");
  detail::write(tree.root / "packages/objects/package.json", nested(R"({"a":)", "}"));
  detail::write(tree.root / "packages/objects/index.js", "export const x = 1;\n");
  detail::write(tree.root / "vireloom.yaml", detail::kConfig);
  detail::outside_files(tree.outside);
  return tree;
}

// A configuration nested `scale.manifest_nesting` levels deep.
inline Tree deep_config(const fs::path& base, const Scale& scale) {
  Tree tree{"deep-config", base / "deep-config" / "root", base / "deep-config" / "outside"};
  detail::js_workspace(tree.root);
  std::string yaml = "layers:\n- name: x\n  workspace_paths: ";
  for (int i = 0; i < scale.manifest_nesting; ++i) yaml += "[";
  for (int i = 0; i < scale.manifest_nesting; ++i) yaml += "]";
  detail::write(tree.root / "vireloom.yaml", yaml + "\n");
  detail::outside_files(tree.outside);
  return tree;
}

// A workspace list whose nesting alone is hostile: pnpm's list.
inline Tree deep_pnpm(const fs::path& base, const Scale& scale) {
  Tree tree{"deep-pnpm", base / "deep-pnpm" / "root", base / "deep-pnpm" / "outside"};
  detail::js_workspace(tree.root);
  std::string yaml = "packages: ";
  for (int i = 0; i < scale.manifest_nesting; ++i) yaml += "[";
  for (int i = 0; i < scale.manifest_nesting; ++i) yaml += "]";
  detail::write(tree.root / "pnpm-workspace.yaml", yaml + "\n");
  detail::outside_files(tree.outside);
  return tree;
}

// YAML alias bombs in the configuration and in pnpm's workspace list.
inline Tree alias_bombs(const fs::path& base) {
  Tree tree{"alias-bombs", base / "alias-bombs" / "root", base / "alias-bombs" / "outside"};
  detail::js_workspace(tree.root);
  std::string bomb = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i < 10; ++i) {
    const std::string prev = "*a" + std::to_string(i - 1);
    bomb += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [" + prev;
    for (int j = 1; j < 10; ++j) bomb += ", " + prev;
    bomb += "]\n";
  }
  detail::write(tree.root / "vireloom.yaml", bomb + "ignore_paths: *a9\n");
  detail::write(tree.root / "pnpm-workspace.yaml", bomb + "packages: *a9\n");
  detail::outside_files(tree.outside);
  return tree;
}

// Import specifiers, workspace members, PSR-4 folders and ignore paths that
// point outside the root, relative and absolute.
inline Tree escaping_paths(const fs::path& base) {
  Tree tree{"escaping-paths", base / "escaping-paths" / "root",
            base / "escaping-paths" / "outside"};
  detail::outside_files(tree.outside);
  const std::string out = tree.outside.string();
  detail::write(tree.root / "package.json",
                R"({"name":"root","private":true,"workspaces":["packages/*","../outside/pkg",")" +
                    out + R"(/pkg","../outside/*","../../**","/"]})");
  detail::write(tree.root / "packages/a/package.json", R"({"name":"a"})");
  // The preflight commands run from a to b: both are packages of the scan.
  detail::write(tree.root / "packages/b/package.json", R"({"name":"b"})");
  detail::write(tree.root / "packages/a/src/index.js",
                "import '../../../../outside/secret.js';\n"
                "import '../../../outside/secret';\n"
                "import s from '" + out + "/secret.js';\n"
                "import p from '../../../outside/pkg';\n"
                "import e from 'file://" + out + "/secret.js';\n"
                "const d = import('../../../../../../../../../../../../etc/passwd');\n");
  detail::write(tree.root / "vireloom.yaml",
                "ignore_paths: [../outside, " + out + ", /]\n"
                "layers:\n- name: out\n  workspace_paths: [[.., outside], ['" + out + "']]\n");
  detail::write(tree.root / "php/composer.json",
                R"({"name":"evil/php","autoload":{"psr-4":{"App\\":"src/","Out\\":"../../outside/src/","Abs\\":")" +
                    out + R"(/src/"}}})");
  detail::write(tree.root / "php/src/Home.php",
                "<?php\nnamespace App;\nuse Out\\Secret;\nuse Abs\\Secret as S2;\n");
  return tree;
}

// Every tree, in the order the suite runs them.
inline std::vector<Tree> make_all(const fs::path& base, const Scale& scale) {
  return {link_loops(base),           links_out(base),
          fifos_and_devices(base),    fifos_without_config(base),
          fifo_pnpm(base),
          php_fifos(base),            unreadable(base),
          unreadable_config(base),    hostile_names(base),
          minified(base, scale),      deep_folders(base, scale),
          wide_folder(base, scale),   deep_manifests(base, scale),
          deep_config(base, scale),   deep_pnpm(base, scale),
          alias_bombs(base),          escaping_paths(base)};
}

// Sets the access time of `outside` and everything below it to 2001, so that
// any later read shows; answers the entries, to be checked with
// `read_since_aged` (listing the folder again would itself count as a read).
inline std::vector<fs::path> age_access_times(const fs::path& outside) {
  std::vector<fs::path> entries{outside};
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(outside, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    entries.push_back(it->path());
  }
  for (const fs::path& entry : entries) {
    const timespec times[2] = {{1'000'000'000, 0}, {0, UTIME_OMIT}};
    ::utimensat(AT_FDCWD, entry.c_str(), times, AT_SYMLINK_NOFOLLOW);
  }
  return entries;
}

// The entries whose access time moved since `age_access_times`: what was read.
inline std::vector<std::string> read_since_aged(const std::vector<fs::path>& entries) {
  std::vector<std::string> read;
  for (const fs::path& entry : entries) {
    struct stat info {};
    if (::lstat(entry.c_str(), &info) == 0 && info.st_atim.tv_sec != 1'000'000'000) {
      read.push_back(entry.string());
    }
  }
  return read;
}

// Removes a tree however deep it is (`rm` walks relative to open folders).
inline void remove_tree(const fs::path& base) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(
           base, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_symlink(ec)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    if (it.depth() > 50) it.disable_recursion_pending();
  }
  const std::string command = "rm -rf '" + base.string() + "'";
  if (std::system(command.c_str()) != 0) fs::remove_all(base, ec);
}

}  // namespace vireloom::testing::hostile
