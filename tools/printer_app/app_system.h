// The printer application's PAPPL system, made from the server's -o options
// as PAPPL's own default does (spool-directory, log-file, log-level,
// server-hostname, server-port, server-options, listen-hostname, admin-group,
// auth-service, private-server), with two more: state-file, where the
// printers are kept from one run to the next, and the server option
// no-multicast. The system has the driver and the PDF filter.
#pragma once

#include <pappl/pappl.h>

namespace inkweave::printer_app {

inline constexpr const char* kAppName = "inkweave-printer-app";

// papplMainloop's system callback.
pappl_system_t* makeSystem(int optionCount, cups_option_t* options, void* context);

}  // namespace inkweave::printer_app
