/*
 * Implements the compact lists behind the validation records, renders records as text and turns
 * them into JSON. Source statements sit in shared immutable stores, and loops are runs of
 * positions in a table of edges; equality looks through both layouts at the content. The JSON half
 * keeps template writers in the unnamed namespace, where larger records call the writers of the
 * records they hold. The `to_json` and `to_generic_json` functions at the end pick the JSON type,
 * which decides key order, while the writers decide which keys appear.
 */
#include "core/validation/records.h"

#include <algorithm>
#include <map>
#include <type_traits>
#include <utility>

namespace vireloom::validation {

// ---------------------------------------------------------------- shared lists

SharedLocations::SharedLocations(std::vector<SourceLocation> locations)
    : count_(locations.size()) {
  // The count was taken in the initialiser, before this move empties the vector. An empty list
  // allocates nothing and leaves the store null.
  if (!locations.empty()) store_ = std::make_shared<const Store>(std::move(locations));
}

SharedLocations::SharedLocations(std::initializer_list<SourceLocation> locations)
    : SharedLocations(std::vector<SourceLocation>(locations)) {}

// The list covers store indexes `first` to `first + count - 1`: with first 2 and count 3, element
// 0 is statement 2 and the last is statement 4. The range is not checked, so it must lie inside
// the store. A list of zero statements drops the store and so does not keep it alive.
SharedLocations::SharedLocations(std::shared_ptr<const Store> store, std::size_t first,
                                 std::size_t count)
    : store_(count > 0 ? std::move(store) : nullptr), first_(first), count_(count) {}

// With positions {4, 0}, element 0 is statement 4 of the store and element 1 is statement 0. Null
// positions give an empty list. Each position must be a valid index in the store; none is checked.
SharedLocations::SharedLocations(std::shared_ptr<const Store> store,
                                 std::shared_ptr<const std::vector<std::uint32_t>> positions)
    : count_(positions ? positions->size() : 0) {
  // `positions_` is set only for a list that has elements, and `operator[]` takes a non-null
  // `positions_` as the sign to look up through it rather than count from `first_`.
  if (count_ > 0) {
    store_ = std::move(store);
    positions_ = std::move(positions);
  }
}

bool SharedLocations::operator==(const SharedLocations& other) const {
  // Lists that share store, positions and range are equal without reading a statement. Others are
  // compared element by element, so a run and a position list naming equal statements in the same
  // order are equal, as are two empty lists with different `first_`.
  const bool same_list = store_ == other.store_ && positions_ == other.positions_ &&
                         first_ == other.first_ && count_ == other.count_;
  return same_list || std::equal(begin(), end(), other.begin(), other.end());
}

// Compares the edges themselves, not their positions, because the two loops may belong to
// different lists where one position names different edges. Order counts: the same circle started
// at another node is not equal.
bool CycleList::Loop::operator==(const Loop& other) const {
  return std::equal(begin(), end(), other.begin(), other.end());
}

// Loops {A-B, B-A} and {A-B, B-C, C-A} with equal A-B steps give four table entries, steps 0 1 0 2
// 3 and loop ends 2 and 5.
CycleList::CycleList(const std::vector<std::vector<CycleEvidence>>& loops) {
  // Equal steps of different loops become one table entry, as detection
  // builds them; a step is only ever compared with steps of its own edge.
  std::map<std::pair<std::string, std::string>, std::vector<std::uint32_t>> known;
  std::vector<std::uint32_t> positions;
  for (const auto& loop : loops) {
    positions.clear();
    for (const auto& step : loop) {
      // One pair of names can own several entries, since steps with the same ends but different
      // locations are not equal and must stay apart.
      auto& candidates = known[{step.from, step.to}];
      auto same = std::find_if(candidates.begin(), candidates.end(),
                               [&](std::uint32_t at) { return edges_[at] == step; });
      if (same != candidates.end()) {
        positions.push_back(*same);
        continue;
      }
      candidates.push_back(add_edge(step));
      positions.push_back(candidates.back());
    }
    add_loop(positions);
  }
}

CycleList::CycleList(std::initializer_list<std::vector<CycleEvidence>> loops)
    : CycleList(std::vector<std::vector<CycleEvidence>>(loops)) {}

// Appends without looking for an equal edge, so sharing is up to the caller. Positions are 32-bit,
// which bounds the table size. Growth may move the entries, so hold on to the position rather than
// a reference into `edges()`.
std::uint32_t CycleList::add_edge(CycleEvidence edge) {
  edges_.push_back(std::move(edge));
  return static_cast<std::uint32_t>(edges_.size() - 1);
}

// The edges must be positions already returned by `add_edge`; they are not checked here. The
// stored end is exclusive and doubles as the start of the next loop, so an empty loop just repeats
// the previous end.
void CycleList::add_loop(const std::vector<std::uint32_t>& edges) {
  steps_.insert(steps_.end(), edges.begin(), edges.end());
  loop_ends_.push_back(steps_.size());
}

// All three vectors go together, because loop ends index the steps and steps index the edges.
// Loops and iterators taken earlier point into this list and must not be used afterwards.
void CycleList::clear() {
  edges_.clear();
  steps_.clear();
  loop_ends_.clear();
}

// Loops are compared pairwise in stored order, so the same loops added in another order make the
// lists unequal.
bool CycleList::operator==(const CycleList& other) const {
  if (size() != other.size()) return false;
  for (std::size_t i = 0; i < size(); ++i) {
    if (!((*this)[i] == other[i])) return false;
  }
  return true;
}

// ---------------------------------------------------------------- display

std::string CircularDependency::display() const {
  std::string out;
  for (std::size_t i = 0; i < cycle.size(); ++i) {
    if (i > 0) out += " → ";
    out += cycle[i];
  }
  return out;
}

// Names win over the file: once a package, module or item is set, file and line are left out.
// Package "a" with item "f" and no module gives "a::f", and a module "m" alone gives "::m". A line
// without a file still gives "<unknown>".
std::string ViolationLocation::display() const {
  std::string pieces;
  // Tracks presence rather than text, so a package set to an empty string counts as a name and
  // does not fall through to the file.
  bool any = false;
  if (package) {
    pieces += *package;
    any = true;
  }
  if (module) {
    pieces += "::";
    pieces += *module;
    any = true;
  }
  if (item) {
    pieces += "::";
    pieces += *item;
    any = true;
  }
  if (any) return pieces;
  if (!file_path) return "<unknown>";
  if (line) return *file_path + ":" + std::to_string(*line);
  return *file_path;
}

std::string RuleViolation::display() const {
  return "Disallowed dependency: " + from.display() + " -> " + to.display();
}

// Takes the location by value and returns the changed copy, so a named location passed in stays as
// it was and calls can be nested.
ViolationLocation with_package(ViolationLocation location, std::string package) {
  location.package = std::move(package);
  return location;
}

ViolationLocation with_module(ViolationLocation location, std::string module) {
  location.module = std::move(module);
  return location;
}

ViolationLocation with_file(ViolationLocation location, std::string file_path) {
  location.file_path = std::move(file_path);
  return location;
}

ViolationLocation with_item(ViolationLocation location, std::string item) {
  location.item = std::move(item);
  return location;
}

std::string_view change_status_name(ChangeStatus status) {
  switch (status) {
    case ChangeStatus::Clean: return "clean";
    case ChangeStatus::Worsened: return "worsened";
    case ChangeStatus::Improved: return "improved";
    case ChangeStatus::Unchanged: return "unchanged";
    case ChangeStatus::Mixed: return "mixed";
  }
  // Reached only for a value outside the enumerators. The switch has no default, so compilers can
  // warn when a new status lacks a name.
  return "clean";
}

// ---------------------------------------------------------------- writing
//
// One writer per record, generic over the JSON type: `ordered_json` keeps the
// insertion (record) order, `json` sorts the keys, and the omission rules are
// shared by both forms.

namespace {

// For keys that stay present with a null value when the text is unset, unlike the optional fields
// that are dropped altogether.
template <typename Json>
Json null_or(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

// Source locations are written by the model's own writer; their three keys
// are already in ascending order, so the generic form is the same object.
template <typename Json>
Json write_location(const SourceLocation& location) {
  return Json(to_json(location));
}

template <typename Json>
Json write_locations(const SharedLocations& locations) {
  // Starting from an explicit array makes an empty list print as [] instead of null.
  Json out = Json::array();
  for (const auto& location : locations) out.push_back(write_location<Json>(location));
  return out;
}

template <typename Json>
Json write_texts(const std::vector<std::string>& texts) {
  Json out = Json::array();
  for (const auto& text : texts) out.push_back(text);
  return out;
}

template <typename Json>
Json write(const CycleEvidence& evidence) {
  Json out = Json::object();
  out["from"] = evidence.from;
  out["to"] = evidence.to;
  out["locations"] = write_locations<Json>(evidence.locations);
  return out;
}

template <typename Json>
Json write(const DeepCycleEdge& edge) {
  Json out = Json::object();
  out["source"] = edge.source;
  out["target"] = edge.target;
  // Differs from `CycleEvidence`, which writes its locations even when the list is empty.
  if (!edge.locations.empty()) out["locations"] = write_locations<Json>(edge.locations);
  return out;
}

template <typename Json>
Json write(const CircularDependency& circle) {
  // The order of these assignments is the key order of the ordered form, so moving one changes the
  // output. `cycle` and `package` are written in every case; the other keys appear only when they
  // carry something.
  Json out = Json::object();
  out["cycle"] = write_texts<Json>(circle.cycle);
  if (!circle.members.empty()) out["members"] = write_texts<Json>(circle.members);
  out["package"] = null_or<Json>(circle.package);
  if (!circle.evidence.empty()) {
    Json evidence = Json::array();
    for (const auto& entry : circle.evidence) evidence.push_back(write<Json>(entry));
    out["evidence"] = std::move(evidence);
  }
  if (!circle.deep_edges.empty()) {
    Json edges = Json::array();
    for (const auto& edge : circle.deep_edges) edges.push_back(write<Json>(edge));
    out["deep_edges"] = std::move(edges);
  }
  if (!circle.cycles.empty()) {
    Json loops = Json::array();
    // Loops are written out in full, not as table positions. An edge shared by two loops appears
    // in both, so four stored edges can become five written steps.
    for (const auto& loop : circle.cycles) {
      Json steps = Json::array();
      for (const auto& step : loop) steps.push_back(write<Json>(step));
      loops.push_back(std::move(steps));
    }
    out["cycles"] = std::move(loops);
  }
  if (circle.cycles_truncated) out["cycles_truncated"] = true;
  return out;
}

template <typename Json>
Json write(const CycleVerdict& verdict) {
  Json out = Json::object();
  out["creates_cycle"] = verdict.creates_cycle;
  if (!verdict.closing_path.empty()) out["closing_path"] = write_texts<Json>(verdict.closing_path);
  return out;
}

template <typename Json>
Json write(const ViolationLocation& location) {
  Json out = Json::object();
  if (location.package) out["package"] = *location.package;
  if (location.module) out["module"] = *location.module;
  if (location.file_path) out["file_path"] = *location.file_path;
  if (location.line) out["line"] = *location.line;
  if (location.item) out["item"] = *location.item;
  return out;
}

template <typename Json>
Json write(const RuleViolation& violation) {
  Json out = Json::object();
  // Both ends are written even when no field is set, which gives an empty object.
  out["from"] = write<Json>(violation.from);
  out["to"] = write<Json>(violation.to);
  if (violation.location) out["location"] = write_location<Json>(*violation.location);
  return out;
}

// The matched rule is written by the rule set's own writers.
template <typename Json>
Json write_rule(const DependencyRule& rule) {
  // The rule must come in the same key order as the record around it, so the JSON type selects the
  // writer at compile time.
  if constexpr (std::is_same_v<Json, nlohmann::ordered_json>) {
    return to_json(rule);
  } else {
    return to_generic_json(rule);
  }
}

template <typename Json>
Json write(const DependencyVerdict& verdict) {
  Json out = Json::object();
  out["allowed"] = verdict.allowed;
  out["from_layer"] = null_or<Json>(verdict.from_layer);
  out["to_layer"] = null_or<Json>(verdict.to_layer);
  out["reason"] = verdict.reason;
  if (verdict.matched_rule) out["matched_rule"] = write_rule<Json>(*verdict.matched_rule);
  return out;
}

template <typename Json>
Json write(const AllowedEdge& edge) {
  Json out = Json::object();
  out["node"] = edge.node;
  out["reason"] = edge.reason;
  return out;
}

// Must stay below the writers of its element types: argument-dependent lookup does not reach into
// the unnamed namespace, so a writer declared later would not be found.
template <typename Json, typename T>
Json write_list(const std::vector<T>& items) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(write<Json>(item));
  return out;
}

template <typename Json>
Json write(const Placement& placement) {
  Json out = Json::object();
  out["layer"] = null_or<Json>(placement.layer);
  // Both lists are written even when empty, as [].
  out["allowed_dependencies"] = write_list<Json>(placement.allowed_dependencies);
  out["allowed_dependents"] = write_list<Json>(placement.allowed_dependents);
  return out;
}

}  // namespace

nlohmann::ordered_json to_json(const CycleEvidence& v) { return write<nlohmann::ordered_json>(v); }
nlohmann::ordered_json to_json(const DeepCycleEdge& v) { return write<nlohmann::ordered_json>(v); }
nlohmann::ordered_json to_json(const CircularDependency& v) {
  return write<nlohmann::ordered_json>(v);
}
nlohmann::ordered_json to_json(const CycleVerdict& v) { return write<nlohmann::ordered_json>(v); }
nlohmann::ordered_json to_json(const ViolationLocation& v) {
  return write<nlohmann::ordered_json>(v);
}
nlohmann::ordered_json to_json(const RuleViolation& v) { return write<nlohmann::ordered_json>(v); }
nlohmann::ordered_json to_json(const DependencyVerdict& v) {
  return write<nlohmann::ordered_json>(v);
}
nlohmann::ordered_json to_json(const AllowedEdge& v) { return write<nlohmann::ordered_json>(v); }
nlohmann::ordered_json to_json(const Placement& v) { return write<nlohmann::ordered_json>(v); }

// Both keys are present even for a result without findings, each then holding an empty array.
nlohmann::ordered_json to_json(const ValidationOutput& output) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["rule_violations"] = to_json(output.rule_violations);
  out["circles"] = to_json(output.circles);
  return out;
}

nlohmann::ordered_json to_json(const DiffSummary& summary) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["status"] = std::string(change_status_name(summary.status));
  // Counts are written at zero too, so the summary has the same five keys for every status.
  out["rule_violations_added_count"] = summary.rule_violations_added_count;
  out["rule_violations_removed_count"] = summary.rule_violations_removed_count;
  out["circles_added_count"] = summary.circles_added_count;
  out["circles_removed_count"] = summary.circles_removed_count;
  return out;
}

nlohmann::ordered_json to_json(const std::vector<RuleViolation>& violations) {
  return write_list<nlohmann::ordered_json>(violations);
}
nlohmann::ordered_json to_json(const std::vector<CircularDependency>& circles) {
  return write_list<nlohmann::ordered_json>(circles);
}
nlohmann::ordered_json to_json(const std::vector<AllowedEdge>& edges) {
  return write_list<nlohmann::ordered_json>(edges);
}

// `nlohmann::json` sorts keys, so evidence comes out as from, locations, to, where the ordered
// form gives from, to, locations.
nlohmann::json to_generic_json(const CycleEvidence& v) { return write<nlohmann::json>(v); }
nlohmann::json to_generic_json(const DeepCycleEdge& v) { return write<nlohmann::json>(v); }
nlohmann::json to_generic_json(const CircularDependency& v) { return write<nlohmann::json>(v); }
nlohmann::json to_generic_json(const CycleVerdict& v) { return write<nlohmann::json>(v); }
nlohmann::json to_generic_json(const ViolationLocation& v) { return write<nlohmann::json>(v); }
nlohmann::json to_generic_json(const RuleViolation& v) { return write<nlohmann::json>(v); }
nlohmann::json to_generic_json(const DependencyVerdict& v) { return write<nlohmann::json>(v); }
nlohmann::json to_generic_json(const AllowedEdge& v) { return write<nlohmann::json>(v); }
nlohmann::json to_generic_json(const Placement& v) { return write<nlohmann::json>(v); }
nlohmann::json to_generic_json(const std::vector<CircularDependency>& circles) {
  return write_list<nlohmann::json>(circles);
}
nlohmann::json to_generic_json(const std::vector<AllowedEdge>& edges) {
  return write_list<nlohmann::json>(edges);
}

}  // namespace vireloom::validation
