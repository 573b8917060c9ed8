#include "core/validation/cut_set.h"

#include <unordered_map>
#include <utility>

namespace vireloom::validation {

namespace {

struct Tally {
  std::uint64_t count = 0;
  const SharedLocations* locations = nullptr;
};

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
  return a.second < b.second;
}

bool loop_contains(const CycleList::Loop& loop, const EdgeKey& edge) {
  for (const auto& step : loop) {
    if (step.from == edge.first && step.to == edge.second) return true;
  }
  return false;
}

}  // namespace

std::vector<CutSuggestion> suggest_cuts(const CircularDependency& tangle) {
  std::vector<CycleList::Loop> remaining(tangle.cycles.begin(), tangle.cycles.end());

  std::vector<CutSuggestion> cuts;
  while (!remaining.empty()) {
    std::unordered_map<EdgeKey, Tally, EdgeKeyHash> tally;
    for (const auto& loop : remaining) {
      for (const auto& step : loop) {
        auto [entry, inserted] = tally.try_emplace(EdgeKey{step.from, step.to});
        if (inserted) entry->second.locations = &step.locations;
        ++entry->second.count;
      }
    }
    if (tally.empty()) break;

    auto best = tally.begin();
    for (auto it = std::next(tally.begin()); it != tally.end(); ++it) {
      if (ranks_before(it->first, it->second, best->first, best->second)) best = it;
    }
    const EdgeKey chosen = best->first;
    CutSuggestion cut;
    cut.from = std::string(chosen.first);
    cut.to = std::string(chosen.second);
    cut.locations = best->second.locations->to_vector();
    cut.loops_broken = best->second.count;
    cut.reference_count = cut.locations.size();

    std::vector<CycleList::Loop> kept;
    for (const auto& loop : remaining) {
      if (!loop_contains(loop, chosen)) kept.push_back(loop);
    }
    remaining = std::move(kept);
    cuts.push_back(std::move(cut));
  }
  return cuts;
}

}  // namespace vireloom::validation
