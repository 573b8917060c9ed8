/*
 * Passes the arguments to run_program and returns its result as exit status.
 */
#include "apps/cli/app.h"

int main(int argc, char** argv) {
  return vireloom::cli::run_program(argc, argv);
}
