#pragma once
// Cut suggestions: which edges to remove so that a tangle's loops fall apart,
// chosen greedily over its enumerated loops, best first.

#include <cstdint>
#include <string>
#include <vector>

#include "core/validation/records.h"
#include "core/workspace.h"

namespace vireloom::validation {

struct CutSuggestion {
  std::string from;
  std::string to;
  std::vector<SourceLocation> locations;
  // Remaining loops through the edge when it was chosen.
  std::uint64_t loops_broken = 0;
  std::uint64_t reference_count = 0;

  bool operator==(const CutSuggestion&) const = default;
};

// Ranks by loops broken (most first), then fewest references, then `from`,
// then `to` (ascending bytes). Reads only `tangle.cycles`.
std::vector<CutSuggestion> suggest_cuts(const CircularDependency& tangle);

}  // namespace vireloom::validation
