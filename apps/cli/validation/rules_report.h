#pragma once
// The coloured rule section of `validate --pretty` and `validate-rules
// --pretty`, and the per-violation block that `diff --pretty` reuses. Each
// function appends to `out`; the caller prints it.

#include <chrono>
#include <string>
#include <string_view>

#include "apps/cli/validation/style.h"
#include "core/validation/records.h"
#include "core/validation/rule_check.h"

namespace vireloom::cli {

void print_rules_validation_header(std::string& out, const Painter& painter);

// `config_file` is the name of the configuration file the rules came from,
// which the closing hint tells the user to add rules to.
void display_rules_validation_result(std::string& out, const Painter& painter,
                                     const vireloom::validation::ValidationResult& result,
                                     std::chrono::nanoseconds elapsed, std::string_view config_file);

// "✗ from -> to" and, when the violation says where, the source excerpt.
void display_violation_detail(std::string& out, const Painter& painter,
                              const vireloom::validation::RuleViolation& violation);

// The endpoint as coloured "package::module::item", else its file path, else
// "<unknown>".
std::string format_location(const Painter& painter,
                            const vireloom::validation::ViolationLocation& location);

// A compiler-style five-line excerpt with carets under the imported name.
void print_evidence_diagnostic(std::string& out, const Painter& painter,
                               const SourceLocation& location,
                               const vireloom::validation::RuleViolation& violation);

}  // namespace vireloom::cli
