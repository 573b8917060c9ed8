#pragma once
// The `diff` command: compares two stored validation outputs and prints the
// diff document or, with `--pretty`, the coloured report.

#include <expected>
#include <filesystem>
#include <string>

#include "apps/cli/validation/style.h"
#include "core/validation/diff.h"

namespace vireloom::cli::validation::diff {

// Reads one stored validation output. On failure the message has already been
// written to standard error (it must survive `--quiet`) and the error is the
// exit status, 2.
std::expected<vireloom::validation::ValidationOutput, int> load_validation_output(
    const std::filesystem::path& path);

void display_diff_report(std::string& out, const Painter& painter,
                         const vireloom::validation::ValidationDiff& diff);

}  // namespace vireloom::cli::validation::diff
