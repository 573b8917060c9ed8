/*
 * Chooses edges to remove, one at a time, until none of the tangle's listed loops is left. Each
 * round counts how many standing loops use each edge, takes the best-ranked edge and drops the
 * loops that use it, so later counts reflect earlier cuts. The choice is greedy and need not give
 * the smallest possible set.
 */
#include "core/validation/cut_set.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>

namespace vireloom::validation {

namespace {

// The pointer stays null while count is 0, so entries without a count must be skipped before
// ranking, which reads through it.
struct Tally {
  std::uint64_t count = 0;
  const SharedLocations* locations = nullptr;
};

// The second hash is mixed with the first, so a → b and b → a do not simply share a value.
struct EdgeKeyHash {
  std::size_t operator()(const std::pair<std::string_view, std::string_view>& key) const {
    std::size_t h = std::hash<std::string_view>{}(key.first);
    return h ^ (std::hash<std::string_view>{}(key.second) + 0x9e3779b97f4a7c15ULL + (h << 6) +
                (h >> 2));
  }
};

using EdgeKey = std::pair<std::string_view, std::string_view>;

// Greater loop count first, then fewer references, then smaller `from`, `to`.
bool ranks_before(const EdgeKey& a, const Tally& ta, const EdgeKey& b, const Tally& tb) {
  if (ta.count != tb.count) return ta.count > tb.count;
  if (ta.locations->size() != tb.locations->size()) {
    return ta.locations->size() < tb.locations->size();
  }
  if (a.first != b.first) return a.first < b.first;
  // Ends are unique, so this last comparison settles every tie and the result does not depend on
  // table order.
  return a.second < b.second;
}

}  // namespace

std::vector<CutSuggestion> suggest_cuts(const CircularDependency& tangle) {
  // Edges are counted by their ends: table entries with the same ends (a
  // stored output may hold such) are one edge, whose statements are those of
  // its first step met in the loops still standing.
  const std::vector<CycleEvidence>& table = tangle.cycles.edges();
  // The keys are views into the strings of table, which must stay unchanged while they are in use.
  std::unordered_map<EdgeKey, std::uint32_t, EdgeKeyHash> key_of;
  std::vector<EdgeKey> ends;
  std::vector<std::uint32_t> key(table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    auto [entry, inserted] = key_of.try_emplace(EdgeKey{table[i].from, table[i].to},
                                                static_cast<std::uint32_t>(ends.size()));
    if (inserted) ends.push_back(entry->first);
    key[i] = entry->second;
  }

  std::vector<CycleList::Loop> remaining(tangle.cycles.begin(), tangle.cycles.end());
  std::vector<Tally> tally(ends.size());
  std::vector<CutSuggestion> cuts;
  while (!remaining.empty()) {
    std::fill(tally.begin(), tally.end(), Tally{});
    for (const auto& loop : remaining) {
      for (std::uint32_t position : loop.positions()) {
        Tally& entry = tally[key[position]];
        if (entry.count++ == 0) entry.locations = &table[position].locations;
      }
    }
    std::optional<std::uint32_t> best;
    for (std::uint32_t k = 0; k < ends.size(); ++k) {
      if (tally[k].count == 0) continue;
      if (!best || ranks_before(ends[k], tally[k], ends[*best], tally[*best])) best = k;
    }
    // Loops without steps count towards no edge and would otherwise keep the outer loop running
    // forever.
    if (!best) break;

    CutSuggestion cut;
    cut.from = std::string(ends[*best].first);
    cut.to = std::string(ends[*best].second);
    cut.locations = tally[*best].locations->to_vector();
    cut.loops_broken = tally[*best].count;
    cut.reference_count = cut.locations.size();

    std::vector<CycleList::Loop> kept;
    for (const auto& loop : remaining) {
      const auto positions = loop.positions();
      // Comparing keys instead of positions also catches entries with equal ends. The chosen edge
      // has a count above 0, so each round drops at least one loop.
      if (std::none_of(positions.begin(), positions.end(),
                       [&](std::uint32_t position) { return key[position] == *best; })) {
        kept.push_back(loop);
      }
    }
    remaining = std::move(kept);
    cuts.push_back(std::move(cut));
  }
  return cuts;
}

}  // namespace vireloom::validation
