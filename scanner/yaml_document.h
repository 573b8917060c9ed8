#pragma once
// Whether a YAML text holds a document at all: an empty text or one of
// comments only holds none, which manifest readers treat as unparsable.

#include <string_view>

namespace vireloom::scanner {

// False only when libyaml reaches the end of the stream before any document;
// a syntax error counts as a document so that the record reader reports it
// with its own text.
bool yaml_has_document(std::string_view text);

}  // namespace vireloom::scanner
