#pragma once
// Why a dependency exists: every reference of a scanned workspace that leads
// from one endpoint to another, with the imported item and, where the scanner
// recorded it, the file, line and statement.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/validation/rules.h"
#include "core/workspace.h"

namespace vireloom::dependency_evidence {

struct EvidenceReference {
  // The referencing block: its package and the block names down to it.
  std::string source;
  // The referenced package (a workspace package under its own name) and the
  // reference's module path.
  std::string target;
  std::string item;
  std::optional<SourceLocation> location;

  bool operator==(const EvidenceReference&) const = default;
};

struct DependencyEvidence {
  std::string from;
  std::string to;
  // By file, line, item and target; references without a location first.
  std::vector<EvidenceReference> references;

  std::string to_markdown() const;

  bool operator==(const DependencyEvidence&) const = default;
};

// An endpoint matches a path when it is a prefix of it, or of it without its
// first (package) segment; segments compare byte for byte. An empty endpoint
// matches everything. Never fails: no match gives no references.
DependencyEvidence collect_dependency_evidence(const Workspace& workspace,
                                               const validation::PathSegments& from,
                                               const validation::PathSegments& to);

nlohmann::ordered_json to_json(const EvidenceReference& reference);
nlohmann::ordered_json to_json(const DependencyEvidence& evidence);

}  // namespace vireloom::dependency_evidence
