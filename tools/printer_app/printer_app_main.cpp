// inkweave-printer-app: the printer application, PAPPL's main loop with the
// inkweave driver. Its sub-commands are PAPPL's (server, add, printers,
// submit, jobs, cancel, status, shutdown and the others); see
// `inkweave-printer-app --help`.
#include "app_system.h"
#include "heap_tuning.h"
#include "printer_driver.h"

int main(int argc, char* argv[]) {
  using namespace inkweave::printer_app;
  inkweave::host::keepFreedMemory();
  return papplMainloop(argc, argv, INKWEAVE_VERSION, nullptr, driverCount(), drivers(), nullptr, driverCallback,
                       nullptr, nullptr, makeSystem, nullptr, nullptr);
}
