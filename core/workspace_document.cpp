// The workspace document writer and the source location reader.

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "core/workspace.h"

namespace vireloom {
namespace {

// Text as written: invalid UTF-8 becomes U+FFFD rather than failing the write.
std::string_view valid_text(std::string_view text, std::string& scratch) {
  // scratch is written only when the check fails, so valid input costs no copy. The caller keeps
  // scratch alive for as long as it uses the returned view.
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
        // Compared as unsigned so that UTF-8 lead and continuation bytes, negative where char is
        // signed, are not taken for control characters.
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

  // Must be followed by exactly one value, which may be a container. The flag set here is used up
  // by that value's separate().
  void key(std::string_view name) {
    separate();
    append_escaped(out_, name);
    out_ += pretty_ ? ": " : ":";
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

  // Moves the text out and does not check for containers still open, so each begin call needs its
  // end call first.
  std::string take() { return std::move(out_); }

 private:
  // Before a member or element: the comma and line break that precede it.
  void separate() {
    // A value after its key stays on the key's line. The key itself has already placed the comma
    // and cleared the container's first flag.
    if (after_key_) {
      after_key_ = false;
      return;
    }
    if (firsts_.empty()) return;
    if (!firsts_.back()) out_ += ',';
    // Cleared before anything is written, so the next member gets a comma and close() knows to
    // break the line.
    firsts_.back() = false;
    newline();
  }
  void open(char bracket) {
    // Must come before the push: separate() looks at the innermost open container, and at this
    // point that is the parent of the new one.
    separate();
    out_ += bracket;
    firsts_.push_back(true);
  }
  void close(char bracket) {
    const bool empty = firsts_.back();
    // newline() indents by the number of open containers, so the pop lines the bracket up with the
    // line that opened it.
    firsts_.pop_back();
    if (!empty) newline();
    out_ += bracket;
  }
  void newline() {
    if (!pretty_) return;
    out_ += '\n';
    // In a document with one root, the root's keys sit inside three containers (object, array,
    // object) and so start after six spaces.
    out_.append(firsts_.size() * 2, ' ');
  }

  bool pretty_;
  bool after_key_ = false;
  std::vector<bool> firsts_;  // per open container: nothing written in it yet
  std::string out_;
};

// The keys follow the order of the reader's field table, so the text written here can be read back
// by read_source_location.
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
  // Tested before the key is written, because a key already in the output would need a value.
  if (reference.location) {
    w.key("location");
    write_location(w, *reference.location);
  }
  w.end_object();
}

void write_block(DocumentWriter& w, const BuildingBlock& block) {
  w.begin_object();
  w.key("name");
  w.string(block.name);
  w.key("path");
  w.string(block.path);
  w.key("loc");
  // An unknown count is null, which keeps it apart from a block counted at 0 lines.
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
  // Depth first and in stored order; a leaf block still writes an empty "children" array.
  for (const auto& child : block.children) write_block(w, child);
  w.end_array();
  w.end_object();
}

std::string json_text(std::string_view raw) {
  std::string scratch;
  return std::string(valid_text(raw, scratch));
}

}  // namespace

// The roots need no special handling when empty: the array closes at once and the compact text is
// {"roots":[]}.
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

// Has to follow write_reference in key order and in which keys may be missing, because
// ordered_json keeps the order of insertion.
nlohmann::ordered_json to_json(const DependencyReference& reference) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["package"] = json_text(reference.package);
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
  // Stored even when empty, so a block made without a path has "" here and not null.
  out["path"] = json_text(block.path);
  out["loc"] = block.loc ? nlohmann::ordered_json(*block.loc) : nlohmann::ordered_json(nullptr);
  out["kind"] = std::string(kind_name(block.kind));
  out["language"] = std::string(identifier(block.language));
  nlohmann::ordered_json dependencies = nlohmann::ordered_json::array();
  for (const auto& reference : block.dependencies) dependencies.push_back(to_json(reference));
  out["dependencies"] = std::move(dependencies);
  nlohmann::ordered_json children = nlohmann::ordered_json::array();
  // Overload resolution picks this same function for each child, so the whole subtree is built
  // before it is attached to its parent.
  for (const auto& child : block.children) children.push_back(to_json(child));
  out["children"] = std::move(children);
  return out;
}

nlohmann::ordered_json to_json(const Workspace& workspace) {
  nlohmann::ordered_json roots = nlohmann::ordered_json::array();
  for (const auto& root : workspace.roots) roots.push_back(to_json(root));
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  // Wraps the array in an object, which gives the value the same outer shape as
  // workspace_document.
  out["roots"] = std::move(roots);
  return out;
}

serde::Result read_value(serde::Source& source, SourceLocation& out) {
  static const serde::RecordSpec<SourceLocation> spec{
      "struct SourceLocation",
      "struct SourceLocation with 3 elements",
      {serde::field("file", &SourceLocation::file),
       serde::field("line", &SourceLocation::line),
       serde::field("statement", &SourceLocation::statement)}};
  // The table carries the two expectation texts for error messages: the plain struct name for a
  // wrong type and the one with 3 elements for an array that is too short.
  return serde::read_record(source, out, spec);
}

std::expected<SourceLocation, serde::ReadError> read_source_location(std::string_view json) {
  // Fails by returning the error in the expected, so callers test the result before they use the
  // location.
  return serde::from_json<SourceLocation>(json);
}

}  // namespace vireloom
