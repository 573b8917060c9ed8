/*
 * Pulls libyaml events one at a time until one settles the answer: a document start or a failed
 * parse gives true, the end of the stream gives false.
 */
#include "scanner/yaml_document.h"

#include <yaml.h>

namespace vireloom::scanner {

bool yaml_has_document(std::string_view text) {
  yaml_parser_t parser;
  if (yaml_parser_initialize(&parser) == 0) return true;
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()),
                               text.size());
  bool found = true;
  while (true) {
    yaml_event_t event;
    if (yaml_parser_parse(&parser, &event) == 0) break;
    // Copied out because yaml_event_delete clears the event.
    const yaml_event_type_t type = event.type;
    yaml_event_delete(&event);
    if (type == YAML_DOCUMENT_START_EVENT) break;
    if (type == YAML_STREAM_END_EVENT) {
      found = false;
      break;
    }
  }
  yaml_parser_delete(&parser);
  return found;
}

}  // namespace vireloom::scanner
