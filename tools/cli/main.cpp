// inkweave: prints images through the library's entry points and inspects
// the printer streams it makes.
#include <cstdio>
#include <exception>
#include <new>
#include <string_view>
#include <vector>

#include "cli_error.h"
#include "heap_tuning.h"
#include "host_error.h"
#include "commands.h"
#include "options.h"

namespace {

// The exit status of a fault of the host library.
inkweave::cli::Exit exitFor(inkweave::host::Failure failure) {
  using inkweave::cli::Exit;
  using inkweave::host::Failure;
  switch (failure) {
    case Failure::Settings: return Exit::Usage;
    case Failure::Input: return Exit::Input;
    case Failure::Output: return Exit::Output;
    case Failure::Library: return Exit::Library;
  }
  return Exit::Library;
}

// Runs one command line; every failure ends in one message and its status.
int run(int argc, char** argv) {
  using namespace inkweave::cli;
  std::vector<std::string_view> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  try {
    const Command command = parseCommandLine(args);
    if (const auto* print = std::get_if<PrintOptions>(&command)) return runPrint(*print);
    if (const auto* inspect = std::get_if<InspectOptions>(&command)) return runInspect(*inspect);
    if (std::holds_alternative<ModesOptions>(command)) return runModes();
    std::fputs(std::get<HelpRequest>(command).text.c_str(), stdout);
    return 0;
  } catch (const CliError& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "inkweave: %s\n", error.what());
    return static_cast<int>(error.code());
  } catch (const inkweave::host::HostError& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "inkweave: %s\n", error.what());
    return static_cast<int>(exitFor(error.failure()));
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "inkweave: out of memory\n");
    return static_cast<int>(Exit::Library);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "inkweave: internal error: %s\n", error.what());
    return static_cast<int>(Exit::Library);
  }
}

}  // namespace

int main(int argc, char** argv) {
  inkweave::host::keepFreedMemory();
  return run(argc, argv);
}
