#pragma once
// `read-config` and `write-config`: the configuration file of a workspace
// directory, read or written without a scan.

#include "apps/cli/commands.h"

namespace vireloom::cli::config {

// Declared with the other handlers in apps/cli/commands.h:
//   int read_config(const GlobalOptions&, const ReadConfigCommand&);
//   int write_config(const GlobalOptions&, const WriteConfigCommand&);
// Both print their result on standard output and one ERROR line on failure
// (status 3 for input the user must correct, 2 when a file cannot be
// written), nothing on standard output then.

}  // namespace vireloom::cli::config
