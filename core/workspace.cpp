/*
 * Builds and compares dependency references, walks a block tree to its packages, and turns that
 * tree into JSON. Scoping has two halves: Workspace::package_names collects package names with
 * their underscore forms, and DependencyReference::classify looks a reference up in such a set.
 * JSON leaves by two routes that must agree: DocumentWriter appends text directly to a string,
 * while the to_json overloads build ordered values by the same recursion and in the same key
 * order. Reading back covers SourceLocation alone, through a field table handed to the record
 * reader.
 */
#include "core/workspace.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/text.h"

namespace vireloom {

std::string_view kind_name(BuildingBlockKind kind) {
  switch (kind) {
    case BuildingBlockKind::Workspace: return "Workspace";
    case BuildingBlockKind::Package: return "Package";
    case BuildingBlockKind::Module: return "Module";
    case BuildingBlockKind::Directory: return "Directory";
    case BuildingBlockKind::Class: return "Class";
    case BuildingBlockKind::File: return "File";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer. With no
  // default label above, compilers can still warn when a new enumerator has no case.
  return "Module";
}

DependencyReference DependencyReference::make(std::string package,
                                              std::optional<std::string> module_path,
                                              std::string item) {
  return DependencyReference{std::move(package), std::move(module_path), std::move(item),
                             std::nullopt};
}

DependencyReference DependencyReference::external(std::string package, std::string item) {
  // The absent module path is written as null in the document, and it does not compare equal to an
  // empty one.
  return make(std::move(package), std::nullopt, std::move(item));
}

DependencyReference DependencyReference::with_location(DependencyReference reference,
                                                       SourceLocation location) {
  // The reference came in by value, so a caller that passes an lvalue keeps its own object
  // unchanged.
  reference.location = std::move(location);
  return reference;
}

bool DependencyReference::operator==(const DependencyReference& other) const {
  return package == other.package && module_path == other.module_path && item == other.item;
}

// Has to use the same members as operator==. If the location were mixed in, two equal references
// could land in different buckets and an unordered set would keep both.
std::size_t DependencyReferenceHash::operator()(const DependencyReference& reference) const {
  const std::hash<std::string_view> hash;
  std::size_t seed = hash(reference.package);
  const auto mix = [&seed](std::size_t value) {
    // Folding the shifted seed back in makes the order of the calls count, so swapping the texts
    // of module path and item normally gives another hash.
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  };
  // An absent module path hashes apart from an empty one.
  mix(reference.module_path ? hash(*reference.module_path) + 1 : 0);
  mix(hash(reference.item));
  return seed;
}

bool contains_reference(const std::vector<DependencyReference>& references,
                        const DependencyReference& reference) {
  // A linear search with operator==, so a reference seen at another location still counts as
  // present. DependencyReferenceHash serves the same equality where the list grows long.
  return std::find(references.begin(), references.end(), reference) != references.end();
}

std::string normalized_name(std::string_view name) {
  std::string out(name);
  std::replace(out.begin(), out.end(), '-', '_');
  return out;
}

// Gives the same answer as comparing normalized_name of both arguments, but without allocating:
// "my-lib" matches "my_lib" because each dash is read as an underscore.
bool names_match(std::string_view a, std::string_view b) {
  // The replacement is one character for one, so names of different length cannot match. This also
  // keeps b[i] within bounds in the loop.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] == '-' ? '_' : a[i];
    char y = b[i] == '-' ? '_' : b[i];
    if (x != y) return false;
  }
  return true;
}

ReferenceScope DependencyReference::classify(std::string_view current_package,
                                             const PackageNameSet& package_names) const {
  // Tested before the set, because the set may hold the current package too; otherwise a reference
  // to itself would come out as CrossPackage.
  if (package == current_package || names_match(package, current_package)) {
    return ReferenceScope::SamePackage;
  }
  if (package_names.contains(package)) return ReferenceScope::CrossPackage;
  // The second lookup goes one way, from dash to underscore. With the set {"other_pkg"},
  // "other-pkg" is found here; with the set {"other-pkg"}, "other_pkg" is not. Sets from
  // Workspace::package_names hold both forms, which closes that gap.
  if (package.find('-') != std::string::npos &&
      package_names.contains(normalized_name(package))) {
    return ReferenceScope::CrossPackage;
  }
  return ReferenceScope::ExternalPackage;
}

BuildingBlock BuildingBlock::make(std::string name, BuildingBlockKind kind, Language language) {
  // Members not set here keep their defaults: empty path, no line count, no dependencies and no
  // children.
  BuildingBlock block;
  block.name = std::move(name);
  block.kind = kind;
  block.language = language;
  return block;
}

BuildingBlock BuildingBlock::with_path(std::string name, std::string path,
                                       BuildingBlockKind kind, Language language) {
  BuildingBlock block = make(std::move(name), kind, language);
  block.path = std::move(path);
  return block;
}

namespace {
void collect_packages(const BuildingBlock& block,
                      std::vector<std::reference_wrapper<const BuildingBlock>>& out) {
  // Stops at the first block that is not a Workspace, so a package nested inside a package is not
  // listed. A Workspace block without children adds nothing.
  if (block.kind != BuildingBlockKind::Workspace) {
    out.emplace_back(block);
    return;
  }
  for (const auto& child : block.children) collect_packages(child, out);
}
}  // namespace

// The result refers into the tree under roots and copies no block. Changing those vectors or
// destroying the workspace leaves the references dangling.
std::vector<std::reference_wrapper<const BuildingBlock>> Workspace::packages() const {
  std::vector<std::reference_wrapper<const BuildingBlock>> out;
  for (const auto& root : roots) collect_packages(root, out);
  return out;
}

PackageNameSet Workspace::package_names() const {
  PackageNameSet names;
  for (const BuildingBlock& package : packages()) {
    names.insert(package.name);
    // The set absorbs repeats: "my-lib" adds two entries, while "my_other" equals its own
    // normalised form and adds one.
    names.insert(normalized_name(package.name));
  }
  return names;
}

std::optional<std::reference_wrapper<const std::vector<BuildingBlock>>> Workspace::groups()
    const {
  if (roots.size() < 2) return std::nullopt;
  for (const auto& root : roots) {
    // One root of another kind, or one with a path, rules out grouping for the whole workspace.
    if (root.kind != BuildingBlockKind::Workspace || !root.path.empty()) return std::nullopt;
  }
  // Refers to the member itself, so the result is valid only as long as this workspace.
  return std::cref(roots);
}

// ---------------------------------------------------------------- the workspace document
namespace {

// Text as written: invalid UTF-8 becomes U+FFFD rather than failing the write.
std::string_view valid_text(std::string_view text, std::string& scratch) {
  // Valid text is returned as the caller's own view without a copy. Otherwise the view points into
  // scratch, which must then outlive it.
  if (text::is_valid_utf8(text)) return text;
  scratch = text::lossy_utf8(text);
  return scratch;
}

void append_escaped(std::string& out, std::string_view raw) {
  std::string scratch;
  const std::string_view value = valid_text(raw, scratch);
  out += '"';
  for (const char c : value) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        // char may be signed, and then a UTF-8 byte such as 0xC3 is negative. Without the cast it
        // would pass as a control character; with it, bytes from 0x80 up are copied unchanged.
        if (static_cast<unsigned char>(c) < 0x20) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\u00";
          out += kHex[(c >> 4) & 0xf];
          out += kHex[c & 0xf];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// Writes objects and arrays in the compact or the pretty layout.
class DocumentWriter {
 public:
  explicit DocumentWriter(JsonStyle style) : pretty_(style == JsonStyle::Pretty) {}

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }

  void key(std::string_view name) {
    separate();
    append_escaped(out_, name);
    out_ += pretty_ ? ": " : ":";
    // Tells the next separate() that a value follows its key, so that no comma or line break comes
    // between them.
    after_key_ = true;
  }

  void string(std::string_view value) {
    separate();
    append_escaped(out_, value);
  }
  void number(std::uint64_t value) {
    separate();
    out_ += std::to_string(value);
  }
  void null() {
    separate();
    out_ += "null";
  }

  // Leaves the buffer moved from, so it is called last, once each open container has been closed.
  std::string take() { return std::move(out_); }

 private:
  // Before a member or element: the comma and line break that precede it.
  void separate() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    // The outermost value has no container around it and needs no separator.
    if (firsts_.empty()) return;
    if (!firsts_.back()) out_ += ',';
    firsts_.back() = false;
    newline();
  }
  void open(char bracket) {
    // Runs before the push because the bracket is itself an element of the enclosing container: it
    // takes that container's comma and indentation, and clears its first flag.
    separate();
    out_ += bracket;
    firsts_.push_back(true);
  }
  void close(char bracket) {
    const bool empty = firsts_.back();
    // Popped before the line break so that the closing bracket is indented at the parent's depth.
    // An empty container gets no break and stays "[]" or "{}".
    firsts_.pop_back();
    if (!empty) newline();
    out_ += bracket;
  }
  void newline() {
    if (!pretty_) return;
    out_ += '\n';
    // Two spaces per open container: inside the array under "roots" the depth is two, so an
    // element starts after four spaces.
    out_.append(firsts_.size() * 2, ' ');
  }

  bool pretty_;
  bool after_key_ = false;
  std::vector<bool> firsts_;  // per open container: nothing written in it yet
  std::string out_;
};

void write_location(DocumentWriter& w, const SourceLocation& location) {
  w.begin_object();
  w.key("file");
  w.string(location.file);
  w.key("line");
  w.number(location.line);
  w.key("statement");
  w.string(location.statement);
  w.end_object();
}

void write_reference(DocumentWriter& w, const DependencyReference& reference) {
  w.begin_object();
  w.key("package");
  w.string(reference.package);
  w.key("module_path");
  if (reference.module_path) {
    w.string(*reference.module_path);
  } else {
    w.null();
  }
  w.key("item");
  w.string(reference.item);
  // An absent location drops the whole key, unlike an absent module path, which keeps its key with
  // null.
  if (reference.location) {
    w.key("location");
    write_location(w, *reference.location);
  }
  w.end_object();
}

// Recurses through children, so the stack depth follows the depth of the tree. The key order must
// match to_json(const BuildingBlock&), or the two outputs drift apart.
void write_block(DocumentWriter& w, const BuildingBlock& block) {
  w.begin_object();
  w.key("name");
  w.string(block.name);
  w.key("path");
  w.string(block.path);
  w.key("loc");
  if (block.loc) {
    w.number(*block.loc);
  } else {
    w.null();
  }
  w.key("kind");
  w.string(kind_name(block.kind));
  w.key("language");
  w.string(identifier(block.language));
  w.key("dependencies");
  w.begin_array();
  for (const auto& reference : block.dependencies) write_reference(w, reference);
  w.end_array();
  w.key("children");
  w.begin_array();
  for (const auto& child : block.children) write_block(w, child);
  w.end_array();
  w.end_object();
}

// Values are cleaned as they are built because dump() in nlohmann::json throws on invalid UTF-8 by
// default.
std::string json_text(std::string_view raw) {
  std::string scratch;
  return std::string(valid_text(raw, scratch));
}

}  // namespace

std::string workspace_document(const Workspace& workspace, JsonStyle style) {
  DocumentWriter w(style);
  w.begin_object();
  w.key("roots");
  w.begin_array();
  for (const auto& root : workspace.roots) write_block(w, root);
  w.end_array();
  w.end_object();
  return w.take();
}

nlohmann::ordered_json to_json(const SourceLocation& location) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["file"] = json_text(location.file);
  out["line"] = location.line;
  out["statement"] = json_text(location.statement);
  return out;
}

nlohmann::ordered_json to_json(const DependencyReference& reference) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["package"] = json_text(reference.package);
  // Both branches are wrapped as ordered_json since the conditional operator needs a common type.
  out["module_path"] = reference.module_path
                           ? nlohmann::ordered_json(json_text(*reference.module_path))
                           : nlohmann::ordered_json(nullptr);
  out["item"] = json_text(reference.item);
  if (reference.location) out["location"] = to_json(*reference.location);
  return out;
}

nlohmann::ordered_json to_json(const BuildingBlock& block) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["name"] = json_text(block.name);
  out["path"] = json_text(block.path);
  out["loc"] = block.loc ? nlohmann::ordered_json(*block.loc) : nlohmann::ordered_json(nullptr);
  out["kind"] = std::string(kind_name(block.kind));
  out["language"] = std::string(identifier(block.language));
  nlohmann::ordered_json dependencies = nlohmann::ordered_json::array();
  for (const auto& reference : block.dependencies) dependencies.push_back(to_json(reference));
  // Moved in after it is filled, which avoids copying the list. The key takes its place in the
  // order at this assignment.
  out["dependencies"] = std::move(dependencies);
  nlohmann::ordered_json children = nlohmann::ordered_json::array();
  for (const auto& child : block.children) children.push_back(to_json(child));
  out["children"] = std::move(children);
  return out;
}

nlohmann::ordered_json to_json(const Workspace& workspace) {
  nlohmann::ordered_json roots = nlohmann::ordered_json::array();
  for (const auto& root : workspace.roots) roots.push_back(to_json(root));
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["roots"] = std::move(roots);
  return out;
}

serde::Result read_value(serde::Source& source, SourceLocation& out) {
  // Built on the first call and shared by later ones. The table order is also the order of the
  // array form: file, line, statement.
  static const serde::RecordSpec<SourceLocation> spec{
      "struct SourceLocation",
      "struct SourceLocation with 3 elements",
      {serde::field("file", &SourceLocation::file),
       serde::field("line", &SourceLocation::line),
       serde::field("statement", &SourceLocation::statement)}};
  return serde::read_record(source, out, spec);
}

std::expected<SourceLocation, serde::ReadError> read_source_location(std::string_view json) {
  return serde::from_json<SourceLocation>(json);
}

}  // namespace vireloom
