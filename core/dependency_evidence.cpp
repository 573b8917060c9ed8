/*
 * Lists the references that lead from one endpoint of a workspace to another and renders the list
 * as Markdown or JSON. The collector walks the block tree of each package, keeping a reference
 * when its block's path matches one endpoint and its resolved target matches the other. It then
 * sorts the list and drops equal neighbours, in that order. The Markdown form merges only
 * neighbouring references, so it relies on that sorting.
 */
#include "core/dependency_evidence.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <unordered_map>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/architecture_view.h"
#include "core/module_names.h"
#include "core/validation/rule_check.h"
#include "core/text.h"

namespace vireloom::dependency_evidence {
namespace {

using validation::PathSegments;
using NameMap = architecture_view::WorkspacePackageNames;

constexpr std::string_view kSeparator = "::";

// The offset must not exceed the path's size, or the unsigned subtraction wraps. The length test
// comes first because std::equal reads as many path segments as the prefix has.
bool is_prefix(const PathSegments& prefix, const PathSegments& path, std::size_t offset) {
  if (path.size() - offset < prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), path.begin() + static_cast<std::ptrdiff_t>(offset));
}

// The package segment may be left out of an endpoint.
bool matches(const PathSegments& endpoint, const PathSegments& path) {
  if (is_prefix(endpoint, path, 0)) return true;
  // For web::src::api, the endpoint src::api fails at offset 0 and matches here at offset 1. The
  // size test keeps an empty path away from the subtraction in is_prefix.
  return path.size() >= 2 && is_prefix(endpoint, path, 1);
}

// Splits at each separator, so "a::b" adds two segments. Text without a separator is added whole,
// and an empty path adds one empty segment.
void append_module_path(PathSegments& segments, std::string_view module_path) {
  std::size_t start = 0;
  while (true) {
    const std::size_t at = module_path.find(kSeparator, start);
    if (at == std::string_view::npos) {
      segments.emplace_back(module_path.substr(start));
      return;
    }
    segments.emplace_back(module_path.substr(start, at - start));
    start = at + kSeparator.size();
  }
}

void walk(const BuildingBlock& block, const module_names::Place& place, const PathSegments& from,
          const PathSegments& to, const NameMap& package_names, std::vector<EvidenceReference>& out) {
  // The source path is the same for all references of a block, so it is tested once. A failed test
  // does not stop the descent: web fails the endpoint web::src, while its descendant web::src::api
  // matches.
  if (!block.dependencies.empty() && matches(from, validation::workspace_path_to_segments(place.node))) {
    for (const DependencyReference& reference : block.dependencies) {
      // A name that does not resolve to a workspace package stays as written, so external packages
      // can be endpoints too.
      PathSegments target{package_names.resolve(reference.package).value_or(reference.package)};
      if (reference.module_path) append_module_path(target, *reference.module_path);
      if (!matches(to, target)) continue;
      out.push_back(EvidenceReference{place.node, fmt::format("{}", fmt::join(target, "::")), reference.item,
                                      reference.location});
    }
  }
  for (const BuildingBlock& child : block.children) {
    walk(child, module_names::child_place(place, child), from, to, package_names, out);
  }
}

// File, line, item and target; a stable sort keeps references equal in all
// four in the order of the workspace walk.
auto sort_key(const EvidenceReference& reference) {
  // The returned tuple holds references, so this placeholder has to outlive the call. The
  // reference passed in must outlive the tuple as well.
  static const std::string kNoFile;
  return std::tuple<const std::string&, std::uint64_t, const std::string&, const std::string&>(
      reference.location ? reference.location->file : kNoFile, reference.location ? reference.location->line : 0,
      reference.item, reference.target);
}

// The item is left out of the comparison because the grouped items are what differs. References
// without a location never group, so each gets its own bullet.
bool same_place(const EvidenceReference& first, const EvidenceReference& candidate) {
  return first.location && candidate.location && first.location->file == candidate.location->file &&
         first.location->line == candidate.location->line && first.target == candidate.target;
}

}  // namespace

DependencyEvidence collect_dependency_evidence(const Workspace& workspace, const PathSegments& from,
                                               const PathSegments& to) {
  const auto packages = workspace.packages();
  const NameMap package_names(workspace);

  std::vector<EvidenceReference> references;
  for (const BuildingBlock& package : packages) {
    walk(package, module_names::package_place(package), from, to, package_names, references);
  }
  std::stable_sort(references.begin(), references.end(),
                   [](const EvidenceReference& a, const EvidenceReference& b) { return sort_key(a) < sort_key(b); });
  // std::unique compares neighbours only, hence the sort before it. Equality includes the source,
  // so the same import found in two packages stays listed twice.
  references.erase(std::unique(references.begin(), references.end()), references.end());

  return DependencyEvidence{fmt::format("{}", fmt::join(from, "::")), fmt::format("{}", fmt::join(to, "::")),
                            std::move(references)};
}

std::string DependencyEvidence::to_markdown() const {
  std::string out = fmt::format("# Dependency evidence: {} → {}\n", from, to);
  if (references.empty()) {
    out +=
        "\nNo references found. Either the dependency does not exist, or the endpoints did not match any "
        "scanned module (endpoints are `pkg::module` prefixes; the package segment may be omitted).\n";
    return out;
  }
  // A set counts each file once. References without a location add nothing, so the file count can
  // be 0 while the reference count is not.
  std::set<std::string> files;
  for (const EvidenceReference& reference : references) {
    if (reference.location) files.insert(reference.location->file);
  }
  out += fmt::format("\n{} reference(s) from {} file(s).\n\n", references.size(), files.size());

  for (std::size_t start = 0; start < references.size();) {
    const EvidenceReference& first = references[start];
    // Starting one past the first reference gives every group at least one member, so the outer
    // loop always advances.
    std::size_t end = start + 1;
    while (end < references.size() && same_place(first, references[end])) ++end;
    std::vector<std::string> items;
    for (std::size_t i = start; i < end; ++i) items.push_back(fmt::format("`{}`", references[i].item));
    const std::string items_text = fmt::format("{}", fmt::join(items, ", "));
    // Without a file and line to show, the bullet names the referencing block instead.
    if (!first.location) {
      out += fmt::format("- {} → {}: {}\n", first.source, first.target, items_text);
    } else {
      out += fmt::format("- {}:{} → {}: {}\n", first.location->file, first.location->line, first.target,
                         items_text);
      const std::string_view statement = text::trim(first.location->statement);
      if (!first.location->statement.empty()) out += fmt::format("  `{}`\n", statement);
    }
    start = end;
  }
  return out;
}

nlohmann::ordered_json to_json(const EvidenceReference& reference) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["source"] = reference.source;
  out["target"] = reference.target;
  out["item"] = reference.item;
  // The key is left out, not written as null, when no location was recorded.
  if (reference.location) out["location"] = vireloom::to_json(*reference.location);
  return out;
}

nlohmann::ordered_json to_json(const DependencyEvidence& evidence) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["from"] = evidence.from;
  out["to"] = evidence.to;
  // This reference points into the object, and ordered_json stores its members in a vector. Adding
  // another key after this line could move them and leave the reference dangling.
  auto& references = out["references"] = nlohmann::ordered_json::array();
  for (const EvidenceReference& reference : evidence.references) references.push_back(to_json(reference));
  return out;
}

}  // namespace vireloom::dependency_evidence
