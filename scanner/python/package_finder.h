#pragma once
// Python package discovery: which packages a workspace root holds, read from
// the manifests of the Python packaging world in a fixed order of preference
// ("pyproject.toml", "setup.py", "setup.cfg", sibling package directories,
// "requirements.txt", "Pipfile", any source), each a `Package` block with the
// distributions its manifest declares.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

#include "core/workspace.h"
#include "scanner/contract.h"

namespace vireloom::scanner::python::package_finder {

// The packages of the root, in discovery order; fails with the message of an
// unreadable manifest, an invalid "Pipfile", or "No Python package found at
// {}. ..." when nothing names a package. Links must stay inside the link
// boundary of `config`.
ScanResult<std::vector<BuildingBlock>> read_python_workspace(const std::filesystem::path& root,
                                                             const ScanConfig& config = {});

// The directory's own name. A path without a last component of its own (".",
// "..", "a/.") is resolved first, so a root given as "." is named after the
// directory it stands for; the empty text only when even that has no name
// ("/").
std::string get_directory_name(const std::filesystem::path& path);

// A package named after the directory, with the directory as path.
BuildingBlock read_package_from_directory(const std::filesystem::path& directory);

// One package per regular package directory (one holding "__init__.py")
// directly below the root, sorted by name. Excluded names and links that lead outside the link boundary of
// `config` are left out.
std::vector<BuildingBlock> read_sibling_packages(const std::filesystem::path& root,
                                                 const ScanConfig& config = {});

// The value of the first line that assigns `name` ("name=..." or
// "name = ..."), between its quotes.
std::optional<std::string> extract_name_from_setup_py(std::string_view text);
// The distributions named in the `install_requires` region of "setup.py".
std::vector<DependencyReference> extract_setup_py_requirements(std::string_view text);
// The `name` entry of the "[metadata]" section, quotes kept.
std::optional<std::string> extract_name_from_setup_cfg(std::string_view text);

// Distributions of a PEP 621 dependency array (other values give none).
std::vector<DependencyReference> parse_dependencies_list(const toml::node* value);
// One reference per key but "python", keys ascending.
std::vector<DependencyReference> parse_poetry_dependencies(const toml::table& table);
// The package of a parsed "pyproject.toml", when the document names one.
std::optional<BuildingBlock> package_from_pyproject(const toml::table& document,
                                                    const std::filesystem::path& directory);
// The distributions of "requirements.txt"; options, paths and URLs give none.
std::vector<DependencyReference> parse_requirements(std::string_view text);
// The keys of the "packages" then "dev-packages" tables, each ascending.
std::vector<DependencyReference> parse_pipfile(const toml::table& document);

// The distribution name of a requirement specifier: cut before the first
// version operator, extras bracket, blank or environment-marker ";";
// "git-dependency" for a "git+" URL.
std::string extract_package_name_from_spec(std::string_view spec);

// The TOML document of a text, or the TOML reader's message.
ScanResult<toml::table> parse_toml(std::string_view text);

// The text of a manifest that the file system reports as existing. Only
// regular files are read (a FIFO must not hang the scan); anything else fails
// as reading a directory does.
ScanResult<std::string> read_manifest(const std::filesystem::path& path);

}  // namespace vireloom::scanner::python::package_finder
