/*
 * Builds the terminal report of a dependency-rule check: a count, then either one success line or
 * a table of offending package pairs followed by the single violations with their source excerpts.
 * The functions append to a string owned by the caller and print nothing themselves. Package
 * names, paths and statements pass through terminal_text or paint_data on their way into the
 * report. Column widths and caret positions are measured on the escaped text, since that is what
 * the terminal shows.
 */
#include "apps/cli/validation/rules_report.h"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/text.h"
#include "core/validation/markdown.h"

namespace vireloom::cli {
namespace {

using vireloom::validation::RuleViolation;
using vireloom::validation::ViolationLocation;

std::string_view plural(std::size_t count, std::string_view one, std::string_view many) {
  return count == 1 ? one : many;
}

// The result views either a literal or the string inside the location, so it must not outlive the
// location.
std::string_view package_or_unknown(const ViolationLocation& location) {
  return location.package ? std::string_view(*location.package) : std::string_view("<unknown>");
}

// The standard library has no hash for pairs. Mixing shifted bits of the first hash into the
// second makes the order count; a bare XOR would give a -> b and b -> a the same value, and zero
// for a package paired with itself.
struct PairHash {
  std::size_t operator()(const std::pair<std::string, std::string>& pair) const {
    const std::size_t a = std::hash<std::string>{}(pair.first);
    return a ^ (std::hash<std::string>{}(pair.second) + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
  }
};

struct PackageEdge {
  std::string from;
  std::string to;
  std::size_t count = 0;
};

// Distinct (from package, to package) pairs in first-seen order with their
// violation counts; the names already escaped for the terminal.
std::vector<PackageEdge> disallowed_package_edges(const std::vector<RuleViolation>& violations) {
  std::vector<PackageEdge> edges;
  // Maps each pair of raw names to its position in edges. The raw names are the key, so two names
  // that merely look alike once escaped would still be counted apart.
  std::unordered_map<std::pair<std::string, std::string>, std::size_t, PairHash> index;
  for (const auto& violation : violations) {
    auto key = std::pair<std::string, std::string>(package_or_unknown(violation.from),
                                                   package_or_unknown(violation.to));
    // The current size of edges is the position a new entry is about to take. For a -> b, c -> d,
    // a -> b the positions are 0, 1, 0 and the counts end as 2 and 1.
    auto [slot, inserted] = index.try_emplace(std::move(key), edges.size());
    if (inserted) {
      // The key may have been moved into the map, so the names are read back from the stored
      // entry. The count starts at 0 because the increment below also runs for the first
      // violation.
      edges.push_back({terminal_text(slot->first.first), terminal_text(slot->first.second), 0});
    }
    ++edges[slot->second].count;
  }
  return edges;
}

void print_package_edges(std::string& out, const Painter& painter,
                         const std::vector<PackageEdge>& edges) {
  // The widest name of each column has to be known before the first row is written. It also keeps
  // the subtractions below from going under zero.
  std::size_t from_width = 0;
  std::size_t to_width = 0;
  for (const auto& edge : edges) {
    from_width = std::max(from_width, edge.from.size());
    to_width = std::max(to_width, edge.to.size());
  }
  for (const auto& edge : edges) {
    // The padding is added outside the painted text and worked out from the unpainted name, so
    // colour codes do not shift the columns. With "web" and "shared" on the left, "web" is
    // followed by three extra spaces.
    out += fmt::format(
        "     {}{}  {}  {}{}  {}\n", painter.paint(edge.from, cyan),
        std::string(from_width - edge.from.size(), ' '), painter.paint("→", dimmed),
        painter.paint(edge.to, cyan), std::string(to_width - edge.to.size(), ' '),
        painter.paint(fmt::format("({} {})", edge.count,
                                  plural(edge.count, "violation", "violations")),
                      dimmed));
  }
}

// The text the carets point at: "package::module" of the target, else its
// package alone; none when the target has no package name.
std::string caret_needle(const ViolationLocation& to) {
  if (!to.package || to.package->empty()) return {};
  if (to.module && !to.module->empty()) return fmt::format("{}::{}", *to.package, *to.module);
  return *to.package;
}

struct CaretSpan {
  std::size_t start = 0;
  std::size_t length = 1;
};

// Marks the first place where the needle occurs, or the whole trimmed statement if it does not
// occur. For "use core::a;" and "core::a" the result is start 4, length 7. An empty needle is
// ruled out first, because find would match it at 0 and give a span of no carets.
CaretSpan caret_span(std::string_view statement, std::string_view needle) {
  if (!needle.empty()) {
    if (const auto at = statement.find(needle); at != std::string_view::npos) {
      return {at, needle.size()};
    }
  }
  const std::string_view trimmed = text::trim(statement);
  // A blank statement still gets one caret, placed just past its end.
  if (trimmed.empty()) return {statement.size(), 1};
  // This relies on trim returning a view into the same characters, so the pointer difference is
  // the number of leading bytes it dropped. "  import './b'" gives start 2, length 12.
  return {static_cast<std::size_t>(trimmed.data() - statement.data()), trimmed.size()};
}

}  // namespace

void print_rules_validation_header(std::string& out, const Painter& painter) {
  out += fmt::format("{}\n", painter.paint("📋 Validating dependency rules...", bold_blue));
}

void display_rules_validation_result(std::string& out, const Painter& painter,
                                     const vireloom::validation::ValidationResult& result,
                                     std::chrono::nanoseconds elapsed, std::string_view config_file) {
  out += "\n";
  out += fmt::format(
      "{}\n",
      painter.paint(fmt::format("   Checked {} dependencies", result.dependencies_checked),
                    cyan));
  const std::string duration = format_duration(elapsed);
  // The success line ends the report, so the table, the excerpts and the closing advice appear
  // only with violations.
  if (result.violations.empty()) {
    out += fmt::format("{}\n", painter.paint(fmt::format("✅ All {} dependencies are allowed by rules ({})",
                                                         result.dependencies_allowed, duration),
                                             bold_green));
    return;
  }
  out += fmt::format("{}\n", painter.paint(fmt::format("❌ Found {} rule violations ({})",
                                                       result.violations.size(), duration),
                                           bold_red));
  out += "\n";

  // The table groups the violations, so its count can be lower than the one above: five violations
  // between the same two packages are one edge.
  const auto edges = disallowed_package_edges(result.violations);
  out += fmt::format("{}\n", painter.paint(fmt::format("   Disallowed package dependencies ({} unique {}):",
                                                       edges.size(), plural(edges.size(), "edge", "edges")),
                                           yellow));
  print_package_edges(out, painter, edges);
  out += "\n";

  for (const auto& violation : result.violations) display_violation_detail(out, painter, violation);

  out += "\n";
  out += fmt::format("{}\n", painter.paint(fmt::format("💡 Add rules to '{}' to allow these dependencies,", config_file),
                                           yellow));
  out += fmt::format("{}\n", painter.paint("   or refactor the code to remove the disallowed dependencies.",
                                           yellow));
}

void display_violation_detail(std::string& out, const Painter& painter,
                              const RuleViolation& violation) {
  out += fmt::format("  {} {} -> {}\n", painter.paint("✗", bold_red),
                     format_location(painter, violation.from), format_location(painter, violation.to));
  // The excerpt needs a source location; without one the violation stays a single line.
  if (violation.location) print_evidence_diagnostic(out, painter, *violation.location, violation);
}

// Each part brings its own "::" and its own style, so package core, module a and item f read as
// core::a::f. The file path is only a fallback, used when there is no package and no other part
// was added.
std::string format_location(const Painter& painter, const ViolationLocation& location) {
  std::string parts;
  if (location.package) parts += painter.paint_data(*location.package, cyan);
  if (location.module && !location.module->empty()) {
    parts += painter.paint_data("::" + *location.module, white);
  }
  // The item is dereferenced without a check of its own, so shows_item must answer true only for a
  // location that has one.
  if (vireloom::validation::shows_item(location)) {
    parts += painter.paint_data("::" + *location.item, dimmed);
  }
  if (location.package || !parts.empty()) return parts;
  if (location.file_path) return painter.paint_data(*location.file_path, yellow);
  return painter.paint("<unknown>", dimmed);
}

void print_evidence_diagnostic(std::string& out, const Painter& painter,
                               const SourceLocation& location, const RuleViolation& violation) {
  const std::string line = std::to_string(location.line);
  const std::size_t width = std::max<std::size_t>(line.size(), 2);
  const std::string gutter(width, ' ');
  const std::string bar = painter.paint("|", bold_blue);
  // Carets are placed in the escaped statement, so they stay under the text
  // as the terminal shows it.
  const std::string statement = terminal_text(location.statement);
  // The needle is escaped in the same way as the statement, or a name with escaped characters
  // would no longer be found in it.
  const CaretSpan span = caret_span(statement, terminal_text(caret_needle(violation.to)));

  out += fmt::format("{}{} {} {}:{}\n", "   ", gutter, painter.paint("-->", bold_blue),
                     terminal_text(location.file), location.line);
  out += fmt::format("{}{} {}\n", "   ", gutter, bar);
  // The number is aligned before it is painted; the other way round, the colour codes would count
  // towards the width and the padding would be lost.
  out += fmt::format("{}{} {} {}\n", "   ", painter.paint(fmt::format("{:>{}}", line, width), bold_blue),
                     bar, statement);
  // This row has the same margin, gutter and bar as the statement row, so span.start spaces after
  // the bar bring the first caret under the marked text.
  out += fmt::format("{}{} {} {}{}\n", "   ", gutter, bar, std::string(span.start, ' '),
                     painter.paint(std::string(span.length, '^'), bold_red));
  out += fmt::format("{}{} {}\n", "   ", gutter, bar);
}

}  // namespace vireloom::cli
