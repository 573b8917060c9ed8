/*
 * Turns the JSON text of a stored validation output back into records. Each record type has a
 * read_value overload that passes a static field table to serde::read_record, and the nested
 * fields lead from the output down to violations, circles, edges and locations. The two list types
 * are read as plain vectors first and wrapped afterwards. A failure at any depth comes back as a
 * result, and the last function reduces it to its message text.
 */
#include "core/validation/records_reader.h"

#include "core/serde/record_reader.h"

namespace vireloom::validation {

// Field tables of the records a stored validation output holds. The readers
// live in this namespace so that lists and optionals of these records find
// them by argument-dependent lookup; `SourceLocation` brings its own.

using serde::field;
using serde::Presence;

// Reads into a plain vector and wraps it only on success, so a failed read leaves out as it was.
serde::Result read_value(serde::Source& source, SharedLocations& out) {
  std::vector<SourceLocation> locations;
  if (auto read = read_value(source, locations); !read) return read;
  out = SharedLocations(std::move(locations));
  return {};
}

// Declared ahead of its definition because the CycleList reader below reads nested lists of this
// record.
serde::Result read_value(serde::Source& source, CycleEvidence& out);

serde::Result read_value(serde::Source& source, CycleList& out) {
  // The outer list holds the loops, and each inner list holds the edges of one loop.
  std::vector<std::vector<CycleEvidence>> loops;
  if (auto read = read_value(source, loops); !read) return read;
  out = CycleList(loops);
  return {};
}

serde::Result read_value(serde::Source& source, CycleEvidence& out) {
  // Built on the first call and reused by later ones. The first text completes "invalid type"
  // messages and the second "invalid length" messages. The order of the fields is also their order
  // in the array form, so reordering them changes which arrays are accepted.
  static const serde::RecordSpec<CycleEvidence> spec{
      "struct CycleEvidence",
      "struct CycleEvidence with 3 elements",
      {field("from", &CycleEvidence::from), field("to", &CycleEvidence::to),
       field("locations", &CycleEvidence::locations)}};
  return serde::read_record(source, out, spec);
}

serde::Result read_value(serde::Source& source, DeepCycleEdge& out) {
  // An object may leave out locations, but both ends are required: the array ["a"] fails with
  // length 1.
  static const serde::RecordSpec<DeepCycleEdge> spec{
      "struct DeepCycleEdge",
      "struct DeepCycleEdge with 3 elements",
      {field("source", &DeepCycleEdge::source), field("target", &DeepCycleEdge::target),
       field("locations", &DeepCycleEdge::locations, Presence::Defaulted)}};
  return serde::read_record(source, out, spec);
}

serde::Result read_value(serde::Source& source, CircularDependency& out) {
  // `package` may be missing from an object but holds a required position in
  // the array form, so that array needs at least three elements.
  static const serde::RecordSpec<CircularDependency> spec{
      "struct CircularDependency",
      "struct CircularDependency with 7 elements",
      {field("cycle", &CircularDependency::cycle),
       field("members", &CircularDependency::members, Presence::Defaulted),
       field("package", &CircularDependency::package, Presence::AbsentWhenMissing),
       field("evidence", &CircularDependency::evidence, Presence::Defaulted),
       field("deep_edges", &CircularDependency::deep_edges, Presence::Defaulted),
       field("cycles", &CircularDependency::cycles, Presence::Defaulted),
       field("cycles_truncated", &CircularDependency::cycles_truncated, Presence::Defaulted)}};
  return serde::read_record(source, out, spec);
}

serde::Result read_value(serde::Source& source, ViolationLocation& out) {
  // Every field has a default, so both {} and [] read as a location with nothing set.
  static const serde::RecordSpec<ViolationLocation> spec{
      "struct ViolationLocation",
      "struct ViolationLocation with 5 elements",
      {field("package", &ViolationLocation::package, Presence::Defaulted),
       field("module", &ViolationLocation::module, Presence::Defaulted),
       field("file_path", &ViolationLocation::file_path, Presence::Defaulted),
       field("line", &ViolationLocation::line, Presence::Defaulted),
       field("item", &ViolationLocation::item, Presence::Defaulted)}};
  return serde::read_record(source, out, spec);
}

serde::Result read_value(serde::Source& source, RuleViolation& out) {
  static const serde::RecordSpec<RuleViolation> spec{
      "struct RuleViolation",
      "struct RuleViolation with 3 elements",
      {field("from", &RuleViolation::from), field("to", &RuleViolation::to),
       field("location", &RuleViolation::location, Presence::Defaulted)}};
  return serde::read_record(source, out, spec);
}

serde::Result read_value(serde::Source& source, ValidationOutput& out) {
  // Neither field has a default, so {"rule_violations": []} fails because circles is missing.
  static const serde::RecordSpec<ValidationOutput> spec{
      "struct ValidationOutput",
      "struct ValidationOutput with 2 elements",
      {field("rule_violations", &ValidationOutput::rule_violations),
       field("circles", &ValidationOutput::circles)}};
  return serde::read_record(source, out, spec);
}

std::expected<ValidationOutput, std::string> read_validation_output(std::string_view text) {
  auto output = serde::from_json<ValidationOutput>(text);
  // Only the message is kept; it already carries the line and column.
  if (!output) return std::unexpected(output.error().message());
  return std::move(*output);
}

}  // namespace vireloom::validation
