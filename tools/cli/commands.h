// The program's commands; each returns its exit status or throws CliError.
#pragma once

#include "options.h"

namespace inkweave::cli {

int runPrint(const PrintOptions& options);
int runInspect(const InspectOptions& options);
int runModes();

}  // namespace inkweave::cli
