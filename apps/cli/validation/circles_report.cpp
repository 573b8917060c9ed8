#include "apps/cli/validation/circles_report.h"

#include <map>

#include <fmt/format.h>

#include "core/text.h"

namespace vireloom::cli {
namespace {

using vireloom::validation::CircularDependency;

struct EvidenceIndent {
  std::string_view edge;
  std::string_view place;
  std::string_view statement;
};

// Cross-package lines sit at 5, 7 and 10 spaces, module-level ones at 8, 10, 13.
constexpr EvidenceIndent kCrossPackageIndent{"     ", "       ", "          "};
constexpr EvidenceIndent kModuleLevelIndent{"        ", "          ", "             "};

void print_evidence(std::string& out, const Painter& painter, const CircularDependency& circle,
                    const EvidenceIndent& indent) {
  for (const auto& edge : circle.evidence) {
    if (edge.locations.empty()) continue;
    out += fmt::format("{}{} {} → {}\n", indent.edge, painter.paint("→", dimmed),
                       painter.paint_data(edge.from, dimmed), painter.paint_data(edge.to, cyan));
    for (const auto& location : edge.locations) {
      out += fmt::format("{}{} {}:{}\n", indent.place, painter.paint("📄", dimmed),
                         painter.paint_data(location.file, dimmed),
                         painter.paint(std::to_string(location.line), blue));
      out += fmt::format("{}{}\n", indent.statement,
                         painter.paint_data(shorten_statement(location.statement), dimmed_italic));
    }
  }
}

std::size_t count_cross_package(const std::vector<CircularDependency>& circles) {
  std::size_t count = 0;
  for (const auto& circle : circles) {
    if (!circle.package) ++count;
  }
  return count;
}

void print_box_border(std::string& out, const Painter& painter, std::string_view left,
                      std::string_view right) {
  std::string line(left);
  for (std::size_t i = 0; i < kSummaryBoxWidth; ++i) line += "─";
  line += right;
  out += fmt::format("{}\n", painter.paint(line, dimmed));
}

}  // namespace

void print_circular_dependency_header(std::string& out, const Painter& painter) {
  out += fmt::format("{}\n", painter.paint("🔄 Checking for circular dependencies...", bold_blue));
}

void display_circular_dependency_result(std::string& out, const Painter& painter,
                                        const std::vector<CircularDependency>& circles,
                                        std::chrono::nanoseconds elapsed) {
  const std::string duration = format_duration(elapsed);
  if (circles.empty()) {
    out += fmt::format("{}\n",
                       painter.paint(fmt::format("✅ No circular dependencies found! ({})", duration),
                                     bold_green));
    return;
  }

  std::vector<const CircularDependency*> cross_package;
  // Ordered by package name so that the report is the same on every run.
  std::map<std::string, std::vector<const CircularDependency*>> by_package;
  std::size_t within_package = 0;
  for (const auto& circle : circles) {
    if (circle.package) {
      by_package[*circle.package].push_back(&circle);
      ++within_package;
    } else {
      cross_package.push_back(&circle);
    }
  }

  if (!cross_package.empty()) {
    out += fmt::format("{}\n", painter.paint(fmt::format("📦 Cross-package circular dependencies ({}):",
                                                         cross_package.size()),
                                             bold_red));
    for (const auto* circle : cross_package) {
      out += fmt::format("  {} {}\n", painter.paint("🔄", red), painter.paint_data(circle->display(), yellow));
      print_evidence(out, painter, *circle, kCrossPackageIndent);
    }
    out += "\n";
  }

  if (within_package > 0) {
    out += fmt::format("{}\n", painter.paint(fmt::format("🧩 Module-level circular dependencies ({}):",
                                                         within_package),
                                             bold_red));
    for (const auto& [package, group] : by_package) {
      out += fmt::format("  {} {} ({} cycles):\n", painter.paint("📁", cyan),
                         painter.paint_data(package, bold_cyan), group.size());
      for (const auto* circle : group) {
        out += fmt::format("    {} {}\n", painter.paint("🔄", red),
                           painter.paint_data(circle->display(), yellow));
        print_evidence(out, painter, *circle, kModuleLevelIndent);
      }
    }
    out += "\n";
  }

  out += fmt::format("{}\n", painter.paint(fmt::format("❌ Found {} circular dependencies ({})",
                                                       circles.size(), duration),
                                           bold_red));
}

void print_validation_summary(std::string& out, const Painter& painter,
                              const vireloom::validation::ValidationResult& result,
                              const std::vector<CircularDependency>& circles,
                              std::chrono::nanoseconds elapsed) {
  const std::size_t total = circles.size();
  const std::size_t cross_package = count_cross_package(circles);
  const bool failed = !result.violations.empty() || total > 0;
  auto verdict = [](bool bad) { return bad ? RowValueKind::Failure : RowValueKind::Success; };

  out += "\n";
  print_box_border(out, painter, "╭", "╮");
  constexpr std::string_view title = "Validation Summary";
  const std::size_t free = kSummaryBoxWidth - title.size();
  out += fmt::format("{}{}{}{}{}\n", painter.paint("│", dimmed), std::string(free / 2, ' '),
                     painter.paint(title, bold), std::string(free - free / 2, ' '),
                     painter.paint("│", dimmed));
  print_box_border(out, painter, "├", "┤");
  print_row(out, painter, "Status", failed ? "FAILED" : "PASSED", verdict(failed));
  print_row(out, painter, "Rule violations", std::to_string(result.violations.size()),
            verdict(!result.violations.empty()));
  print_row(out, painter, "  ↳ dependencies checked", std::to_string(result.dependencies_checked),
            RowValueKind::Detail);
  print_row(out, painter, "  ↳ dependencies allowed", std::to_string(result.dependencies_allowed),
            RowValueKind::Detail);
  print_row(out, painter, "Circular dependencies", std::to_string(total), verdict(total > 0));
  print_row(out, painter, "  ↳ cross-package", std::to_string(cross_package), RowValueKind::Detail);
  print_row(out, painter, "  ↳ within-package", std::to_string(total - cross_package),
            RowValueKind::Detail);
  print_row(out, painter, "Total duration", format_duration(elapsed), RowValueKind::Duration);
  print_box_border(out, painter, "╰", "╯");
  out += "\n";
}

void print_row(std::string& out, const Painter& painter, std::string_view label,
               std::string_view value, RowValueKind kind) {
  const std::size_t used = text::char_count(label) + text::char_count(value) + 4;
  const std::size_t padding = used < kSummaryBoxWidth ? kSummaryBoxWidth - used : 0;
  Style style = dimmed;
  switch (kind) {
    case RowValueKind::Success: style = bold_green; break;
    case RowValueKind::Failure: style = bold_red; break;
    case RowValueKind::Detail: style = dimmed; break;
    case RowValueKind::Duration: style = cyan; break;
  }
  out += fmt::format("{}  {}{}{}  {}\n", painter.paint("│", dimmed), label, std::string(padding, ' '),
                     painter.paint(value, style), painter.paint("│", dimmed));
}

std::string shorten_statement(std::string_view statement) {
  if (statement.size() <= 80) return std::string(statement);
  return fmt::format("{}...", text::prefix_at_char_boundary(statement, 77));
}

}  // namespace vireloom::cli
