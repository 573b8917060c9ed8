#include "core/validation/diff.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace vireloom::validation {

namespace {

// Splits the head's violations against the base's by display text: head
// violations whose text the base has are unchanged, the others added; base
// violations the head lacks are removed. Sets of texts, so repeated elements
// are not paired one to one.
void split_violations(const std::vector<RuleViolation>& base, const std::vector<RuleViolation>& head,
                      std::vector<RuleViolation>& added, std::vector<RuleViolation>& removed,
                      std::vector<RuleViolation>& unchanged) {
  std::unordered_set<std::string> base_texts;
  std::unordered_set<std::string> head_texts;
  for (const auto& record : base) base_texts.insert(record.display());
  for (const auto& record : head) {
    std::string text = record.display();
    (base_texts.contains(text) ? unchanged : added).push_back(record);
    head_texts.insert(std::move(text));
  }
  for (const auto& record : base) {
    if (!head_texts.contains(record.display())) removed.push_back(record);
  }
}

// A tangle's members as a sorted set; empty for a copy saved without them.
std::vector<std::string> member_set(const CircularDependency& circle) {
  std::vector<std::string> members = circle.members;
  std::ranges::sort(members);
  const auto [first, last] = std::ranges::unique(members);
  members.erase(first, last);
  return members;
}

// Whether the tangle with members `inner` lies within one with members
// `outer` of the same text. A copy saved without members tells nothing about
// its extent, so it is matched by its text alone.
bool lies_within(const std::vector<std::string>& inner, const std::vector<std::string>& outer) {
  if (inner.empty() || outer.empty()) return true;
  return std::ranges::includes(outer, inner);
}

// Every copy's member set under its text. Copies of one text are few (mostly
// one), so the subset tests stay close to the cost of a set lookup.
using CopiesByText = std::unordered_map<std::string, std::vector<std::vector<std::string>>>;

struct IdentifiedCircle {
  std::string text;
  std::vector<std::string> members;
};

std::vector<IdentifiedCircle> identify(const std::vector<CircularDependency>& circles) {
  std::vector<IdentifiedCircle> identified;
  identified.reserve(circles.size());
  for (const auto& circle : circles) identified.push_back({circle.display(), member_set(circle)});
  return identified;
}

CopiesByText copies_by_text(const std::vector<IdentifiedCircle>& circles) {
  CopiesByText copies;
  for (const auto& circle : circles) copies[circle.text].push_back(circle.members);
  return copies;
}

bool has_enclosing_copy(const CopiesByText& copies, const IdentifiedCircle& circle) {
  const auto found = copies.find(circle.text);
  if (found == copies.end()) return false;
  return std::ranges::any_of(found->second,
                             [&](const auto& members) { return lies_within(circle.members, members); });
}

// Splits the head's tangles against the base's by text and member set. A
// head tangle lying within a base tangle of its text is unchanged (one that
// shrank counts as kept, not new); a base tangle lying within a head tangle
// of its text is not removed (one that grew shows only as the head's new
// copy). Any other head tangle is added and any other base tangle removed.
void split_circles(const std::vector<CircularDependency>& base, const std::vector<CircularDependency>& head,
                   ValidationDiff& diff) {
  const auto base_circles = identify(base);
  const auto head_circles = identify(head);
  const CopiesByText base_copies = copies_by_text(base_circles);
  const CopiesByText head_copies = copies_by_text(head_circles);
  for (std::size_t i = 0; i < head.size(); ++i) {
    auto& list = has_enclosing_copy(base_copies, head_circles[i]) ? diff.circles_unchanged : diff.circles_added;
    list.push_back(head[i]);
  }
  for (std::size_t i = 0; i < base.size(); ++i) {
    if (!has_enclosing_copy(head_copies, base_circles[i])) diff.circles_removed.push_back(base[i]);
  }
}

ChangeStatus status_of(const ValidationOutput& base, const ValidationOutput& head,
                       std::uint64_t added, std::uint64_t removed) {
  bool both_empty = base.rule_violations.empty() && base.circles.empty() &&
                    head.rule_violations.empty() && head.circles.empty();
  if (both_empty) return ChangeStatus::Clean;
  if (added > 0 && removed > 0) return ChangeStatus::Mixed;
  if (added > 0) return ChangeStatus::Worsened;
  if (removed > 0) return ChangeStatus::Improved;
  return ChangeStatus::Unchanged;
}

}  // namespace

ValidationDiff ValidationDiff::compare(const ValidationOutput& base, const ValidationOutput& head) {
  ValidationDiff diff;
  split_violations(base.rule_violations, head.rule_violations, diff.rule_violations_added,
                   diff.rule_violations_removed, diff.rule_violations_unchanged);
  split_circles(base.circles, head.circles, diff);
  DiffSummary& summary = diff.summary;
  summary.rule_violations_added_count = diff.rule_violations_added.size();
  summary.rule_violations_removed_count = diff.rule_violations_removed.size();
  summary.circles_added_count = diff.circles_added.size();
  summary.circles_removed_count = diff.circles_removed.size();
  summary.status = status_of(base, head,
                             summary.rule_violations_added_count + summary.circles_added_count,
                             summary.rule_violations_removed_count + summary.circles_removed_count);
  return diff;
}

nlohmann::ordered_json to_json(const ValidationDiff& diff) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["rule_violations_added"] = to_json(diff.rule_violations_added);
  out["rule_violations_removed"] = to_json(diff.rule_violations_removed);
  out["rule_violations_unchanged"] = to_json(diff.rule_violations_unchanged);
  out["circles_added"] = to_json(diff.circles_added);
  out["circles_removed"] = to_json(diff.circles_removed);
  out["circles_unchanged"] = to_json(diff.circles_unchanged);
  out["summary"] = to_json(diff.summary);
  return out;
}

}  // namespace vireloom::validation
