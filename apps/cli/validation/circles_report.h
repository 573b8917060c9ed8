#pragma once
// The coloured circular-dependency section of `validate --pretty` and
// `check-circles --pretty`, and the summary box that closes `validate
// --pretty`. Each function appends to `out`; the caller prints it.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "apps/cli/validation/style.h"
#include "core/validation/records.h"
#include "core/validation/rule_check.h"

namespace vireloom::cli {

// Inner width of the summary box, in characters.
inline constexpr std::size_t kSummaryBoxWidth = 55;

enum class RowValueKind { Success, Failure, Detail, Duration };

void print_circular_dependency_header(std::string& out, const Painter& painter);

void display_circular_dependency_result(
    std::string& out, const Painter& painter,
    const std::vector<vireloom::validation::CircularDependency>& circles,
    std::chrono::nanoseconds elapsed);

void print_validation_summary(std::string& out, const Painter& painter,
                              const vireloom::validation::ValidationResult& result,
                              const std::vector<vireloom::validation::CircularDependency>& circles,
                              std::chrono::nanoseconds elapsed);

// One box row: label, padding to the box width (counted in characters), value.
void print_row(std::string& out, const Painter& painter, std::string_view label,
               std::string_view value, RowValueKind kind);

// A statement as the report shows it: whole up to 80 bytes, else its first 77
// bytes (moved back to a character boundary) and "...".
std::string shorten_statement(std::string_view statement);

}  // namespace vireloom::cli
