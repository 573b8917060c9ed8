/*
 * Checks the reader of stored validation outputs from both sides: what it accepts and what it
 * turns down. One test writes records with to_json and expects to read equal ones back. The other
 * two run tables of JSON texts, one paired with the expected records and one with the start of the
 * expected error message. Each table entry has a name that is printed on failure, so a broken case
 * can be found without counting entries.
 */
#include "core/validation/records_reader.h"

#include <gtest/gtest.h>

#include "core/validation/test_models.h"

namespace vireloom::validation {
namespace {

using namespace testing;

// Builds an output that sets the optional parts of a circle and a violation, next to a second
// circle and a second violation that leave them out. A round trip therefore covers both the
// written and the omitted form of these fields.
ValidationOutput full_output() {
  CircularDependency circle;
  circle.cycle = {"c::a", "c::b", "c::a"};
  circle.members = {"c::a", "c::b"};
  circle.package = "c";
  circle.evidence = {{"c::a", "c::b", {loc("c/a.ts", 2, "import b")}}, {"c::b", "c::a", {}}};
  // The second edge has no locations. The writer drops an empty list for a deep edge but keeps it
  // for evidence, so reading this back depends on the default in the DeepCycleEdge table.
  circle.deep_edges = {{"c::a", "c::b", {loc("c/a.ts", 2, "import b")}}, {"c::b", "c::a", {}}};
  // One loop, made of the two evidence edges above; the extra braces make the list of loops.
  circle.cycles = {circle.evidence};
  circle.cycles_truncated = true;
  // Leaves package unset, which is written as null and has to come back as absent.
  CircularDependency between;
  between.cycle = {"p", "q", "p"};
  RuleViolation violation{ViolationLocation{"p", "m", "p/m.ts", 12, "X"},
                          with_item(with_package({}, "q"), "Y"), loc("p/m.ts", 3, "use q")};
  return ValidationOutput{{violation, RuleViolation{}}, {circle, between}};
}

TEST(ReadValidationOutput, WrittenDocumentsReadBackEqual) {
  // The empty output checks that two empty lists are enough for a valid document.
  for (const auto& output : {ValidationOutput{}, full_output()}) {
    auto text = to_json(output).dump(2);
    auto read = read_validation_output(text);
    // Stops the test before the next line would read a value that is not there.
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, output);
  }
}

TEST(ReadValidationOutput, AcceptedForms) {
  // The text may be in object or array form; expected is what either must yield.
  struct Case {
    const char* name;
    const char* text;
    ValidationOutput expected;
  };
  CircularDependency only_cycle;
  only_cycle.cycle = {"a", "b", "a"};
  RuleViolation with_line{with_package({}, "p"), ViolationLocation{}, std::nullopt};
  with_line.from.line = 7;
  // In the array forms a position stands for a field, so ["p", null, null, 7] sets package and
  // line, and the missing fifth element leaves item unset. The circle [["a","b","a"], [], null]
  // stops after package, the last position it must have.
  std::vector<Case> cases = {
      {"keys in the other order, unknown key dropped",
       R"({"circles": [], "extra": [1, {"x": null}, [true, "s", 2.5]], "rule_violations": []})",
       {}},
      {"circle with only its loop", R"({"rule_violations": [], "circles": [{"cycle": ["a","b","a"]}]})",
       {{}, {only_cycle}}},
      {"defaults given explicitly",
       R"({"rule_violations": [], "circles": [{"cycle": ["a","b","a"], "members": [],
           "package": null, "cycles_truncated": false}]})",
       {{}, {only_cycle}}},
      {"array forms",
       R"([[{"from": ["p", null, null, 7], "to": []}], [[["a","b","a"], [], null]]])",
       {{with_line}, {only_cycle}}},
      {"null optionals read as absent",
       R"({"rule_violations": [{"from": {"package": "p", "line": 7}, "to": {"item": null},
           "location": null}], "circles": []})",
       {{with_line}, {}}},
      {"location array of five and of none",
       R"({"rule_violations": [{"from": ["p", "m", "f", 3, "i"], "to": []}], "circles": []})",
       {{RuleViolation{ViolationLocation{"p", "m", "f", 3, "i"}, {}, std::nullopt}}, {}}},
      {"deep edge without locations",
       R"({"rule_violations": [], "circles": [{"cycle": [], "deep_edges": [{"source": "a", "target": "b"}]}]})",
       {{}, {CircularDependency{{}, {}, std::nullopt, {}, {{"a", "b", {}}}, {}, false}}}},
  };
  for (const auto& c : cases) {
    auto read = read_validation_output(c.text);
    ASSERT_TRUE(read.has_value()) << c.name << ": " << read.error();
    EXPECT_EQ(*read, c.expected) << c.name;
  }
}

// Covers missing and repeated keys, wrong types, arrays of the wrong length and text that is not
// one whole JSON document, at the top level and inside nested records.
TEST(ReadValidationOutput, Rejections) {
  struct Case {
    const char* name;
    const char* text;
    // Only the beginning of the message is compared, so most cases need not spell out the
    // position.
    const char* message_start;
  };
  std::vector<Case> cases = {
      {"missing circles", R"({"rule_violations": []})",
       "missing field `circles` at line 1 column 23"},
      {"duplicate key", R"({"circles": [], "circles": [], "rule_violations": []})",
       "duplicate field `circles`"},
      {"circle without its loop", R"({"rule_violations": [], "circles": [{"members": []}]})",
       "missing field `cycle`"},
      {"circle array too short", R"({"rule_violations": [], "circles": [[["a"], []]]})",
       "invalid length 2, expected struct CircularDependency with 7 elements"},
      {"output array too short", R"([[]])",
       "invalid length 1, expected struct ValidationOutput with 2 elements"},
      {"output array too long", R"([[], [], []])", "trailing characters"},
      {"members null", R"({"rule_violations": [], "circles": [{"cycle": [], "members": null}]})",
       "invalid type: null, expected a sequence"},
      {"evidence without locations",
       R"({"rule_violations": [], "circles": [{"cycle": [], "evidence": [{"from": "a", "to": "b"}]}]})",
       "missing field `locations`"},
      {"negative line",
       R"({"rule_violations": [{"from": {"line": -1}, "to": {}}], "circles": []})",
       "invalid value: integer `-1`, expected u64"},
      {"fractional line",
       R"({"rule_violations": [{"from": {"line": 1.5}, "to": {}}], "circles": []})",
       "invalid type: floating point `1.5`, expected u64"},
      {"not a record", "5", "invalid type: integer `5`, expected struct ValidationOutput"},
      {"violation of the wrong type", R"({"rule_violations": ["x"], "circles": []})",
       "invalid type: string \"x\", expected struct RuleViolation"},
      {"workspace document", R"({"roots": []})", "missing field `rule_violations`"},
      {"content after the document", R"({"rule_violations": [], "circles": []} x)",
       "trailing characters"},
      {"not JSON", "{", "EOF while parsing"},
      {"evidence array too short",
       R"({"rule_violations": [], "circles": [{"cycle": [], "evidence": [["a", "b"]]}]})",
       "invalid length 2, expected struct CycleEvidence with 3 elements"},
      {"deep edge array too short",
       R"({"rule_violations": [], "circles": [{"cycle": [], "deep_edges": [["a"]]}]})",
       "invalid length 1, expected struct DeepCycleEdge with 3 elements"},
      {"violation array too short", R"({"rule_violations": [[{}]], "circles": []})",
       "invalid length 1, expected struct RuleViolation with 3 elements"},
      {"location array too long",
       R"({"rule_violations": [{"from": [null, null, null, null, null, null], "to": {}}],
           "circles": []})",
       "trailing characters"},
      {"circle of the wrong type", R"({"rule_violations": [], "circles": [5]})",
       "invalid type: integer `5`, expected struct CircularDependency"},
      {"evidence of the wrong type",
       R"({"rule_violations": [], "circles": [{"cycle": [], "evidence": [true]}]})",
       "invalid type: boolean `true`, expected struct CycleEvidence"},
      {"deep edge of the wrong type",
       R"({"rule_violations": [], "circles": [{"cycle": [], "deep_edges": ["e"]}]})",
       "invalid type: string \"e\", expected struct DeepCycleEdge"},
      {"endpoint of the wrong type", R"({"rule_violations": [{"from": 1, "to": {}}], "circles": []})",
       "invalid type: integer `1`, expected struct ViolationLocation"},
      {"duplicate key in a nested record",
       R"({"rule_violations": [{"from": {"package": "a", "package": "b"}, "to": {}}], "circles": []})",
       "duplicate field `package`"},
      {"violation without its target", R"({"rule_violations": [{"from": {}}], "circles": []})",
       "missing field `to`"},
      {"line beyond 64 bits",
       R"({"rule_violations": [{"from": {"line": 18446744073709551616}, "to": {}}], "circles": []})",
       "invalid"},
      {"truncation flag of the wrong type",
       R"({"rule_violations": [], "circles": [{"cycle": [], "cycles_truncated": 1}]})",
       "invalid type: integer `1`, expected a boolean"},
  };
  for (const auto& c : cases) {
    auto read = read_validation_output(c.text);
    ASSERT_FALSE(read.has_value()) << c.name;
    EXPECT_TRUE(read.error().starts_with(c.message_start)) << c.name << ": " << read.error();
    // Checks apart from the text that every error also says where it arose.
    EXPECT_NE(read.error().find(" at line "), std::string::npos) << c.name << ": " << read.error();
  }
}

}  // namespace
}  // namespace vireloom::validation
