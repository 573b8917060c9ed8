/*
 * Builds analysis failures, one factory per kind, and renders them for display; the prefix is
 * added only in `message()`, so a factory should be given the bare detail.
 */
#include "analysis/error.h"

#include <utility>

namespace vireloom::analysis {

AnalysisError AnalysisError::config(std::string detail) {
  return {AnalysisErrorKind::Config, std::move(detail)};
}

AnalysisError AnalysisError::scan(std::string detail) {
  return {AnalysisErrorKind::Scan, std::move(detail)};
}

AnalysisError AnalysisError::other(std::string detail) {
  return {AnalysisErrorKind::Other, std::move(detail)};
}

std::string AnalysisError::message() const {
  switch (kind) {
    case AnalysisErrorKind::Config:
      return fmt::format("Failed to load configuration: {}", detail);
    case AnalysisErrorKind::Scan:
      return fmt::format("Failed to scan workspace: {}", detail);
    // Falls out to the final return, shared with any value outside the enumerators.
    case AnalysisErrorKind::Other:
      break;
  }
  return detail;
}

}  // namespace vireloom::analysis
