#pragma once
// The result records of validation: tangles with their evidence, rule
// violations with their endpoints, the preflight verdicts, the stored
// validation output and the diff summary. Their JSON forms are a file format
// (users keep `validate --format json` output and `diff` reads it back), so
// keys, key order and omissions are fixed here and nowhere else.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/validation/rules.h"
#include "core/workspace.h"

namespace vireloom::validation {

// An immutable list of source statements. Copies share one list: the loops of
// a tangle and its underlying edges name the same statements many times over,
// and on a monorepo a list per mention would outweigh the model itself. The
// statements live in a store that many lists share; a list is a run of that
// store or, where it joins several runs, a list of positions in it.
class SharedLocations {
 public:
  using Store = std::vector<SourceLocation>;

  class const_iterator {
   public:
    using value_type = SourceLocation;
    using difference_type = std::ptrdiff_t;
    using reference = const SourceLocation&;
    using pointer = const SourceLocation*;
    using iterator_category = std::forward_iterator_tag;

    const_iterator() = default;
    const_iterator(const SharedLocations* list, std::size_t index) : list_(list), index_(index) {}
    reference operator*() const { return (*list_)[index_]; }
    pointer operator->() const { return &(*list_)[index_]; }
    const_iterator& operator++() { ++index_; return *this; }
    const_iterator operator++(int) { auto copy = *this; ++index_; return copy; }
    bool operator==(const const_iterator& other) const { return index_ == other.index_; }

   private:
    const SharedLocations* list_ = nullptr;
    std::size_t index_ = 0;
  };
  using value_type = SourceLocation;
  using iterator = const_iterator;

  SharedLocations() = default;
  SharedLocations(std::vector<SourceLocation> locations);  // NOLINT: a list is a shared list
  SharedLocations(std::initializer_list<SourceLocation> locations);
  // `count` statements of `store` from `first` on.
  SharedLocations(std::shared_ptr<const Store> store, std::size_t first, std::size_t count);
  // The statements of `store` at `positions`, in that order.
  SharedLocations(std::shared_ptr<const Store> store,
                  std::shared_ptr<const std::vector<std::uint32_t>> positions);

  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, count_}; }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const SourceLocation& operator[](std::size_t index) const {
    return (*store_)[positions_ ? (*positions_)[index] : first_ + index];
  }
  std::vector<SourceLocation> to_vector() const { return {begin(), end()}; }

  bool operator==(const SharedLocations& other) const;

 private:
  std::shared_ptr<const Store> store_;
  std::shared_ptr<const std::vector<std::uint32_t>> positions_;
  std::size_t first_ = 0;
  std::size_t count_ = 0;
};

// One edge of a loop with the source statements behind it.
struct CycleEvidence {
  std::string from;
  std::string to;
  SharedLocations locations;

  bool operator==(const CycleEvidence&) const = default;
};

// One underlying edge of a tangle: module to module inside a package, package
// to package between packages.
struct DeepCycleEdge {
  std::string source;
  std::string target;
  SharedLocations locations;

  bool operator==(const DeepCycleEdge&) const = default;
};

// The enumerated simple loops of a tangle, each as its edges in loop order.
// The loops of one tangle run through the same few edges again and again, so
// each distinct edge is stored once and a loop is a list of positions in that
// table.
class CycleList {
 public:
  // One loop: its edges in loop order.
  class Loop {
   public:
    class const_iterator {
     public:
      using value_type = CycleEvidence;
      using difference_type = std::ptrdiff_t;
      using reference = const CycleEvidence&;
      using pointer = const CycleEvidence*;
      using iterator_category = std::forward_iterator_tag;

      const_iterator() = default;
      const_iterator(const CycleList* list, const std::uint32_t* at) : list_(list), at_(at) {}
      reference operator*() const { return list_->edges_[*at_]; }
      pointer operator->() const { return &list_->edges_[*at_]; }
      const_iterator& operator++() { ++at_; return *this; }
      const_iterator operator++(int) { auto copy = *this; ++at_; return copy; }
      bool operator==(const const_iterator& other) const { return at_ == other.at_; }

     private:
      const CycleList* list_ = nullptr;
      const std::uint32_t* at_ = nullptr;
    };
    using value_type = CycleEvidence;
    using iterator = const_iterator;

    Loop(const CycleList* list, std::size_t first, std::size_t last)
        : list_(list), first_(first), last_(last) {}
    const_iterator begin() const { return {list_, list_->steps_.data() + first_}; }
    const_iterator end() const { return {list_, list_->steps_.data() + last_}; }
    std::size_t size() const { return last_ - first_; }
    bool empty() const { return first_ == last_; }
    const CycleEvidence& operator[](std::size_t index) const {
      return list_->edges_[list_->steps_[first_ + index]];
    }
    const CycleEvidence& back() const { return (*this)[size() - 1]; }
    std::vector<CycleEvidence> to_vector() const { return {begin(), end()}; }
    // The loop's edges as positions in `CycleList::edges()`.
    std::span<const std::uint32_t> positions() const {
      return {list_->steps_.data() + first_, last_ - first_};
    }
    bool operator==(const Loop& other) const;

   private:
    const CycleList* list_;
    std::size_t first_;
    std::size_t last_;
  };

  class const_iterator {
   public:
    using value_type = Loop;
    using difference_type = std::ptrdiff_t;
    using reference = Loop;
    using iterator_category = std::input_iterator_tag;

    const_iterator() = default;
    const_iterator(const CycleList* list, std::size_t index) : list_(list), index_(index) {}
    Loop operator*() const { return (*list_)[index_]; }
    const_iterator& operator++() { ++index_; return *this; }
    const_iterator operator++(int) { auto copy = *this; ++index_; return copy; }
    bool operator==(const const_iterator& other) const { return index_ == other.index_; }

   private:
    const CycleList* list_ = nullptr;
    std::size_t index_ = 0;
  };
  using value_type = Loop;
  using iterator = const_iterator;

  CycleList() = default;
  // Loops given step by step; equal steps are stored once.
  CycleList(const std::vector<std::vector<CycleEvidence>>& loops);  // NOLINT: same content
  CycleList(std::initializer_list<std::vector<CycleEvidence>> loops);

  // Adds an edge to the table and returns its position; `add_loop` names edges
  // by these positions.
  std::uint32_t add_edge(CycleEvidence edge);
  void add_loop(const std::vector<std::uint32_t>& edges);

  std::size_t size() const { return loop_ends_.size(); }
  bool empty() const { return loop_ends_.empty(); }
  // The table of edges the loops name by position.
  const std::vector<CycleEvidence>& edges() const { return edges_; }
  Loop operator[](std::size_t index) const {
    return Loop(this, index == 0 ? 0 : loop_ends_[index - 1], loop_ends_[index]);
  }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }
  void clear();

  // Same loops with the same edges, however the table is laid out.
  bool operator==(const CycleList& other) const;

 private:
  std::vector<CycleEvidence> edges_;
  std::vector<std::uint32_t> steps_;
  std::vector<std::size_t> loop_ends_;
};

// One tangle: a strongly connected group of nodes.
struct CircularDependency {
  // The representative loop; the last name repeats the first.
  std::vector<std::string> cycle;
  // Every node of the tangle, ascending.
  std::vector<std::string> members;
  // The package holding the tangle; none for a tangle between packages.
  std::optional<std::string> package;
  std::vector<CycleEvidence> evidence;
  std::vector<DeepCycleEdge> deep_edges;
  // The enumerated simple loops.
  CycleList cycles;
  bool cycles_truncated = false;

  // The loop joined by " → "; the identity the diff compares.
  std::string display() const;

  bool operator==(const CircularDependency&) const = default;
};

// Whether a proposed edge would close a loop, and the existing path it closes.
struct CycleVerdict {
  bool creates_cycle = false;
  std::vector<std::string> closing_path;

  bool operator==(const CycleVerdict&) const = default;
};

// One end of a rule violation; every field optional.
struct ViolationLocation {
  std::optional<std::string> package;
  std::optional<std::string> module;
  std::optional<std::string> file_path;
  std::optional<std::uint64_t> line;
  std::optional<std::string> item;

  // "pkg::module::item", else "file:line", else "<unknown>".
  std::string display() const;

  bool operator==(const ViolationLocation&) const = default;
};

// Builders that chain on an empty location; there is deliberately none for
// `line`, which only survives a read-and-write round trip.
ViolationLocation with_package(ViolationLocation location, std::string package);
ViolationLocation with_module(ViolationLocation location, std::string module);
ViolationLocation with_file(ViolationLocation location, std::string file_path);
ViolationLocation with_item(ViolationLocation location, std::string item);

struct RuleViolation {
  ViolationLocation from;
  ViolationLocation to;
  std::optional<SourceLocation> location;

  // "Disallowed dependency: {from} -> {to}"; the identity the diff compares.
  std::string display() const;

  bool operator==(const RuleViolation&) const = default;
};

// The stored result of a validation, written by `validate --format json` and
// read back by `diff`.
struct ValidationOutput {
  std::vector<RuleViolation> rule_violations;
  std::vector<CircularDependency> circles;

  bool operator==(const ValidationOutput&) const = default;
};

struct DependencyVerdict {
  bool allowed = false;
  std::optional<std::string> from_layer;
  std::optional<std::string> to_layer;
  std::string reason;
  std::optional<DependencyRule> matched_rule;

  bool operator==(const DependencyVerdict&) const = default;
};

struct AllowedEdge {
  std::string node;
  std::string reason;

  bool operator==(const AllowedEdge&) const = default;
};

struct Placement {
  std::optional<std::string> layer;
  std::vector<AllowedEdge> allowed_dependencies;
  std::vector<AllowedEdge> allowed_dependents;

  bool operator==(const Placement&) const = default;
};

enum class ChangeStatus { Clean, Worsened, Improved, Unchanged, Mixed };

// "clean", "worsened", "improved", "unchanged", "mixed".
std::string_view change_status_name(ChangeStatus status);

struct DiffSummary {
  ChangeStatus status = ChangeStatus::Clean;
  std::uint64_t rule_violations_added_count = 0;
  std::uint64_t rule_violations_removed_count = 0;
  std::uint64_t circles_added_count = 0;
  std::uint64_t circles_removed_count = 0;

  bool operator==(const DiffSummary&) const = default;
};

// JSON in record order, for `validate`, `validate-rules`, `diff` and the
// preflight documents. Print with
// `dump(2, ' ', false, nlohmann::json::error_handler_t::replace)`.
nlohmann::ordered_json to_json(const CycleEvidence& evidence);
nlohmann::ordered_json to_json(const DeepCycleEdge& edge);
nlohmann::ordered_json to_json(const CircularDependency& circle);
nlohmann::ordered_json to_json(const CycleVerdict& verdict);
nlohmann::ordered_json to_json(const ViolationLocation& location);
nlohmann::ordered_json to_json(const RuleViolation& violation);
nlohmann::ordered_json to_json(const ValidationOutput& output);
nlohmann::ordered_json to_json(const DependencyVerdict& verdict);
nlohmann::ordered_json to_json(const AllowedEdge& edge);
nlohmann::ordered_json to_json(const Placement& placement);
nlohmann::ordered_json to_json(const DiffSummary& summary);
nlohmann::ordered_json to_json(const std::vector<RuleViolation>& violations);
nlohmann::ordered_json to_json(const std::vector<CircularDependency>& circles);
nlohmann::ordered_json to_json(const std::vector<AllowedEdge>& edges);

// The same records as generic values: same keys and omissions, keys in
// ascending byte order (the `check-circles --format json` form).
nlohmann::json to_generic_json(const CycleEvidence& evidence);
nlohmann::json to_generic_json(const DeepCycleEdge& edge);
nlohmann::json to_generic_json(const CircularDependency& circle);
nlohmann::json to_generic_json(const CycleVerdict& verdict);
nlohmann::json to_generic_json(const ViolationLocation& location);
nlohmann::json to_generic_json(const RuleViolation& violation);
nlohmann::json to_generic_json(const DependencyVerdict& verdict);
nlohmann::json to_generic_json(const AllowedEdge& edge);
nlohmann::json to_generic_json(const Placement& placement);
nlohmann::json to_generic_json(const std::vector<CircularDependency>& circles);
nlohmann::json to_generic_json(const std::vector<AllowedEdge>& edges);

}  // namespace vireloom::validation
