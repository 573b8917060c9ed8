#pragma once
// Our block-style YAML writer. Records are first written as JSON-shaped values
// (`nlohmann::ordered_json`, keys in record order), and this turns such a value
// into YAML text, so each record has one writer for every output.
//
// Layout: block style throughout, two spaces of indentation per mapping level,
// sequences under a mapping key at the key's own indentation ("key:\n- a"),
// empty mappings and sequences as "{}" and "[]", no document markers, no line
// folding, non-ASCII characters written as they are. A scalar is quoted only
// when a YAML reader would otherwise read it back as something else (a null,
// a boolean, a number, a different text) or could not read it at all.

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vireloom::serde {

// The YAML text of `value`, ending with a line break ("{}\n" for an empty
// object). Fails only when a string is not valid UTF-8 or the value holds
// something YAML text cannot carry (binary data).
std::expected<std::string, std::string> emit_yaml(const nlohmann::ordered_json& value);

// Whether `text` must be quoted to read back as the same string. Exposed for
// the emitter's tests.
bool yaml_needs_quotes(std::string_view text);

// `text` as a YAML scalar: plain when that reads back as the same string,
// otherwise double-quoted with escapes. Fails when `text` is not valid UTF-8.
std::expected<std::string, std::string> yaml_scalar(std::string_view text);

}  // namespace vireloom::serde
