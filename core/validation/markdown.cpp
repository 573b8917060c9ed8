/*
 * Builds Markdown reports by appending lines to one output string. The body functions write no top
 * heading, so the separate reports and the combined one share them and differ in the headings
 * around them and in how much detail the cuts show. Violations are first grouped by package pair
 * for a summary and then listed one by one, while larger tangles also get cut suggestions from
 * suggest_cuts. The verdict and placement reports stand apart and use just the line helpers.
 */
#include "core/validation/markdown.h"

#include <unordered_map>

#include <fmt/format.h>

#include "core/text.h"
#include "core/validation/cut_set.h"

namespace vireloom::validation {

namespace {

// A call with one argument picks this overload over the template below, because a non-template
// wins when the conversions are equally good. The text is appended as it is, so braces in a name
// or a reason are not read as format fields.
void line(std::string& out, std::string_view text) {
  out += text;
  out += '\n';
}

// Takes a format string that is known at compile time, with its arguments. Text that comes from
// data belongs in the arguments, not in the format.
template <typename... Args>
void line(std::string& out, fmt::format_string<Args...> format, Args&&... args) {
  fmt::format_to(std::back_inserter(out), format, std::forward<Args>(args)...);
  out += '\n';
}

// Puts the separator between neighbours only: an empty list gives an empty string, and a single
// text comes back unchanged.
std::string join(const std::vector<std::string>& texts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += separator;
    out += texts[i];
  }
  return out;
}

// Zero takes the plural form. The result is a view of one of the arguments, so it must not outlive
// them.
std::string_view plural(std::uint64_t count, std::string_view one, std::string_view many) {
  return count == 1 ? one : many;
}

std::string reference_text(std::uint64_t count) {
  return count == 1 ? std::string("1 reference") : fmt::format("{} references", count);
}

// Writes nothing at all, not even the heading, when there is no cut to suggest. `loops` is the
// total for the whole tangle, whereas a cut's `loops_broken` counts the loops still left when it
// was chosen. A later cut can therefore show a small share of the same total.
void push_cuts(std::string& out, const CircularDependency& circle, bool show_locations) {
  auto cuts = suggest_cuts(circle);
  if (cuts.empty()) return;
  const std::size_t loops = circle.cycles.size();
  line(out, "  - suggested cuts to dissolve the tangle ({} loops{}):", loops,
       circle.cycles_truncated ? " (ranked over the first enumerated loops only)" : "");
  for (const auto& cut : cuts) {
    // Java, Kotlin, C# and Python references carry no location: a count of
    // none and a pointer to statements that do not exist would mislead.
    if (cut.locations.empty()) {
      line(out, "    - cut {} → {} — breaks {} of {} loops", cut.from, cut.to, cut.loops_broken, loops);
      continue;
    }
    if (!show_locations) {
      line(out,
           "    - cut {} → {} — breaks {} of {} loops, {} (run check-circles for the exact "
           "statements)",
           cut.from, cut.to, cut.loops_broken, loops, reference_text(cut.reference_count));
      continue;
    }
    line(out, "    - cut {} → {} — breaks {} of {} loops, {}", cut.from, cut.to, cut.loops_broken,
         loops, reference_text(cut.reference_count));
    for (const auto& location : cut.locations) {
      // The test looks at the untrimmed statement: an empty one leaves out the backticks, while
      // one made of spaces keeps them with nothing between.
      if (location.statement.empty()) {
        line(out, "      - {}:{}", location.file, location.line);
      } else {
        line(out, "      - {}:{} `{}`", location.file, location.line,
             text::trim(location.statement));
      }
    }
  }
}

// Package names come from scanned manifests and may hold any character, so
// the pair is the key itself rather than one joined text.
struct PackagePairHash {
  // Mixing shifted bits of the first hash into the second makes the order of the pair count, so
  // web → db and db → web normally hash apart. A collision costs only time, since the map still
  // compares the pairs themselves.
  std::size_t operator()(const PackagePair& pair) const {
    std::size_t h = std::hash<std::string>{}(pair.first);
    return h ^ (std::hash<std::string>{}(pair.second) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};

void push_edge_section(std::string& out, std::string_view title,
                       const std::vector<AllowedEdge>& edges) {
  if (edges.empty()) {
    line(out, "- {}: nothing", title);
    return;
  }
  line(out, "- {}:", title);
  for (const auto& edge : edges) line(out, "  - {} ({})", edge.node, edge.reason);
}

}  // namespace

// Compares the item with the whole last segment, not with a suffix of the module. For module
// `com::acme::Repository` the segment after the last `::` is `Repository`, so an item of that name
// is hidden; after `com::acme::Repos` it is shown. A module without `::` is its own last segment.
bool shows_item(const ViolationLocation& location) {
  if (!location.item || location.item->empty()) return false;
  if (!location.module) return true;
  const std::string_view module = *location.module;
  const std::size_t separator = module.rfind("::");
  const std::string_view last = separator == std::string_view::npos ? module : module.substr(separator + 2);
  return last != *location.item;
}

std::string format_location(const ViolationLocation& location) {
  std::string parts;
  // Tracked apart from `parts` because a package that is present but empty adds no text and still
  // counts as a name. Testing `parts.empty()` would send that case on to the file path.
  bool any = false;
  if (location.package) {
    parts += *location.package;
    any = true;
  }
  if (location.module && !location.module->empty()) {
    parts += "::";
    parts += *location.module;
    any = true;
  }
  if (shows_item(location)) {
    parts += "::";
    parts += *location.item;
    any = true;
  }
  if (any) return parts;
  return location.file_path ? *location.file_path : std::string("<unknown>");
}

// `position` maps a pair to its index in `groups`, which keeps the first-seen order that the hash
// map does not. With violations web → db, web → <unknown>, web → db, the pairs get indexes 0 and
// 1, the third violation finds index 0 again, and the counts end as 2 and 1.
std::vector<std::pair<PackagePair, std::size_t>> group_violations(
    const std::vector<RuleViolation>& violations) {
  std::vector<std::pair<PackagePair, std::size_t>> groups;
  std::unordered_map<PackagePair, std::size_t, PackagePairHash> position;
  for (const auto& violation : violations) {
    PackagePair pair{violation.from.package.value_or("<unknown>"),
                     violation.to.package.value_or("<unknown>")};
    // The size before the append is the index the new group will get. The key is copied here,
    // which leaves `pair` free to be moved into the group on the next line.
    auto [entry, inserted] = position.try_emplace(pair, groups.size());
    if (inserted) groups.emplace_back(std::move(pair), 0);
    ++groups[entry->second].second;
  }
  return groups;
}

void push_rules_body(std::string& out, const ValidationResult& result) {
  if (result.violations.empty()) {
    // The count takes in every checked reference, same-package ones too.
    if (result.dependencies_checked == 0) {
      line(out, "No dependencies were checked against the rules.");
    } else {
      line(out, "All {} dependencies are allowed by the rules.", result.dependencies_checked);
    }
    return;
  }
  auto groups = group_violations(result.violations);
  line(out, "Found {} rule violations across {} disallowed {}.", result.violations.size(),
       groups.size(), plural(groups.size(), "edge", "edges"));
  line(out, "");
  line(out, "### Disallowed edges");
  for (const auto& [pair, count] : groups) {
    line(out, "- {} → {} ({} {})", pair.first, pair.second, count,
         plural(count, "violation", "violations"));
  }
  line(out, "");
  line(out, "### Violations");
  for (const auto& violation : result.violations) {
    line(out, "- {} → {}", format_location(violation.from), format_location(violation.to));
    if (violation.location) {
      line(out, "  - {}:{}", violation.location->file, violation.location->line);
    }
  }
}

void push_circles_body(std::string& out, const std::vector<CircularDependency>& circles,
                       bool show_locations) {
  if (circles.empty()) {
    line(out, "No circular dependencies found.");
    return;
  }
  line(out, "Found {} circular {}.", circles.size(),
       plural(circles.size(), "dependency", "dependencies"));
  line(out, "");
  for (const auto& circle : circles) {
    std::string suffix = circle.package ? fmt::format(" (within `{}`)", *circle.package)
                                        : std::string(" (cross-package)");
    std::string loop = join(circle.cycle, " → ");
    // Two modules are described fully by their loop, so the member list and the cuts start at
    // three. A circle saved without members also takes the plain form, however long its loop is.
    const bool tangle = circle.members.size() >= 3;
    if (tangle) {
      line(out, "- Tangle of {} modules{}: {}", circle.members.size(), suffix,
           join(circle.members, ", "));
      line(out, "  - representative loop: {}", loop);
    } else {
      line(out, "- {}{}", loop, suffix);
    }
    for (const auto& evidence : circle.evidence) {
      for (const auto& location : evidence.locations) {
        line(out, "  - {}:{}", location.file, location.line);
      }
    }
    if (tangle) push_cuts(out, circle, show_locations);
  }
}

std::string render_rules_markdown(const ValidationResult& result) {
  std::string out;
  line(out, "# Rule Validation");
  line(out, "");
  push_rules_body(out, result);
  return out;
}

std::string render_circles_markdown(const std::vector<CircularDependency>& circles) {
  std::string out;
  line(out, "# Circular Dependencies");
  line(out, "");
  push_circles_body(out, circles, true);
  return out;
}

// Passes false for the locations, so a cut with references ends in a pointer to check-circles
// instead of its list of statements.
std::string render_validation_markdown(const ValidationResult& result,
                                       const std::vector<CircularDependency>& circles) {
  std::string out;
  line(out, "# Validation");
  line(out, "");
  line(out, "## Rules");
  line(out, "");
  push_rules_body(out, result);
  line(out, "");
  line(out, "## Circular dependencies");
  line(out, "");
  push_circles_body(out, circles, false);
  return out;
}

std::string render_placement_markdown(const Placement& placement, std::string_view node) {
  std::string out;
  line(out, "## Placement: {}", node);
  line(out, "");
  if (placement.layer) {
    line(out, "- Layer: {}", *placement.layer);
  } else {
    line(out, "- Layer: none (not in any declared layer)");
  }
  push_edge_section(out, "May depend on", placement.allowed_dependencies);
  push_edge_section(out, "May be depended on by", placement.allowed_dependents);
  return out;
}

// The closing path is expected to start at `to` and end at `from`, because `from` is written
// before it. For p::a → p::b with the path {p::b, p::a} the line reads p::a → p::b → p::a; an
// empty path leaves just the start.
std::string render_cycle_verdict_markdown(const CycleVerdict& verdict, std::string_view from,
                                          std::string_view to) {
  std::string out;
  if (!verdict.creates_cycle) {
    line(out, "## No cycle: {} → {} is safe to add", from, to);
    line(out, "");
    // The arguments follow the direction of the search: the new edge closes a loop only if `to`
    // already leads back to `from`.
    line(out, "`{}` is not reachable from `{}`, so this dependency would not close a loop.", from,
         to);
    return out;
  }
  line(out, "## Would create a cycle: {} → {}", from, to);
  line(out, "");
  line(out, "Adding this edge closes the loop:");
  std::string path(from);
  for (const auto& place : verdict.closing_path) {
    path += " → ";
    path += place;
  }
  line(out, path);
  return out;
}

std::string render_dependency_verdict_markdown(const DependencyVerdict& verdict,
                                               std::string_view from, std::string_view to) {
  std::string out;
  line(out, "## {}: {} → {}", verdict.allowed ? "Allowed" : "Denied", from, to);
  line(out, "");
  line(out, verdict.reason);
  return out;
}

}  // namespace vireloom::validation
