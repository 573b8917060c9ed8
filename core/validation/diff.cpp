#include "core/validation/diff.h"

#include <unordered_set>

namespace vireloom::validation {

namespace {

// Splits `head` against `base` by display text: head elements whose identity
// the base has are unchanged, the others added; base elements the head lacks
// are removed. Sets of texts, so repeated elements are not paired one to one.
template <typename Record>
void split_by_identity(const std::vector<Record>& base, const std::vector<Record>& head,
                       std::vector<Record>& added, std::vector<Record>& removed,
                       std::vector<Record>& unchanged) {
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
  split_by_identity(base.rule_violations, head.rule_violations, diff.rule_violations_added,
                    diff.rule_violations_removed, diff.rule_violations_unchanged);
  split_by_identity(base.circles, head.circles, diff.circles_added, diff.circles_removed,
                    diff.circles_unchanged);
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
