/*
 * Turns the server's option list into a configured PAPPL system. makeSystem reads the options
 * through option(), where null means not given, and small parsers supply the defaults. A port out
 * of range or a failed papplSystemCreate ends in null. Once the system exists the order counts:
 * drivers and filter are registered before the saved state is loaded. The state file's path sits
 * in a global because the save callback still uses it after makeSystem has returned.
 */
#include "app_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "pdf_filter.h"
#include "printer_driver.h"

namespace inkweave::printer_app {
namespace {

// Where the state file lives for the server's whole run.
std::string gStateFile;

// PAPPL hands back the pointer that makeSystem registered, which is the text of gStateFile.
bool saveState(pappl_system_t* system, void* file) {
  return papplSystemSaveState(system, static_cast<const char*>(file));
}

const char* option(const char* name, int count, cups_option_t* options) { return cupsGetOption(name, count, options); }

// Null, for an option not given, counts as warn. So does a word that matches no level, so a
// misspelt level does not stop the server.
pappl_loglevel_t logLevelOf(const char* value) {
  const std::string_view level = value != nullptr ? value : "warn";
  if (level == "fatal") return PAPPL_LOGLEVEL_FATAL;
  if (level == "error") return PAPPL_LOGLEVEL_ERROR;
  if (level == "info") return PAPPL_LOGLEVEL_INFO;
  if (level == "debug") return PAPPL_LOGLEVEL_DEBUG;
  return PAPPL_LOGLEVEL_WARN;
}

struct ServerOptions {
  pappl_soptions_t bits = PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE;
  bool multicast = true;
};

// PAPPL's server options, comma-separated, and no-multicast.
ServerOptions serverOptionsOf(const char* value) {
  ServerOptions options;
  std::string_view rest = value != nullptr ? value : "";
  // Words take effect from left to right: "web-log,none" ends with no bits, "none,web-log" with
  // web-log alone. The word none leaves multicast as it is. Words not listed here, empty ones
  // included, are passed over without a message.
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    const std::string_view word = rest.substr(0, comma);
    // At the last word there is no comma: substr(0, npos) has taken all that was left, and the
    // empty rest ends the loop.
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (word == "none")
      options.bits = PAPPL_SOPTIONS_NONE;
    else if (word == "dnssd-host")
      options.bits |= PAPPL_SOPTIONS_DNSSD_HOST;
    else if (word == "no-multi-queue")
      options.bits &= ~static_cast<pappl_soptions_t>(PAPPL_SOPTIONS_MULTI_QUEUE);
    else if (word == "raw-socket")
      options.bits |= PAPPL_SOPTIONS_RAW_SOCKET;
    else if (word == "usb-printer")
      options.bits |= PAPPL_SOPTIONS_USB_PRINTER;
    else if (word == "no-web-interface")
      options.bits &= ~static_cast<pappl_soptions_t>(PAPPL_SOPTIONS_WEB_INTERFACE);
    else if (word == "web-log")
      options.bits |= PAPPL_SOPTIONS_WEB_LOG;
    else if (word == "web-network")
      options.bits |= PAPPL_SOPTIONS_WEB_NETWORK;
    else if (word == "web-remote")
      options.bits |= PAPPL_SOPTIONS_WEB_REMOTE;
    else if (word == "web-security")
      options.bits |= PAPPL_SOPTIONS_WEB_SECURITY;
    else if (word == "no-tls")
      options.bits |= PAPPL_SOPTIONS_NO_TLS;
    else if (word == "no-multicast")
      options.multicast = false;
  }
  return options;
}

// PAPPL's default spool folder: the system's when run as root, else one in
// the user's configuration folder, else in the temporary folder.
std::string defaultSpoolDirectory() {
  if (getuid() == 0) return std::string("/var/spool/") + kAppName;
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    const std::string config = std::string(home) + "/.config";
    // Only .config itself is made here. EEXIST counts as success, and other failures fall through
    // to the temporary folder.
    if (mkdir(config.c_str(), 0700) == 0 || errno == EEXIST) return config + "/" + kAppName + ".d";
  }
  return std::string(papplGetTempDir()) + "/" + kAppName + std::to_string(getuid()) + ".d";
}

}  // namespace

pappl_system_t* makeSystem(int count, cups_option_t* options, void*) {
  const char* port = option("server-port", count, options);
  char* end = nullptr;
  const long portNumber = port != nullptr ? std::strtol(port, &end, 10) : 0;
  // strtol stops at the first character it cannot use, so "80a" leaves end at the "a" and is
  // refused. A number too large for long comes back as the type's limit and fails the range test.
  // Without the option the port is 0.
  if (port != nullptr && (*end != '\0' || portNumber < 0 || portNumber > 65535)) {
    std::fprintf(stderr, "%s: Bad 'server-port' value.\n", kAppName);
    return nullptr;
  }
  const ServerOptions server = serverOptionsOf(option("server-options", count, options));
  if (!server.multicast) {
    // PAPPL 1.3 has no switch for DNS-SD: its Avahi client reaches the Avahi
    // daemon over the D-Bus system bus, so a bus address that leads nowhere
    // keeps the printers from being announced.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/no-multicast", 1);
  }
  const char* spool = option("spool-directory", count, options);
  const std::string spoolDirectory = spool != nullptr ? spool : defaultSpoolDirectory();

  pappl_system_t* system =
      papplSystemCreate(server.bits, kAppName, static_cast<int>(portNumber), "_print,_universal",
                        spoolDirectory.c_str(), option("log-file", count, options),
                        logLevelOf(option("log-level", count, options)), option("auth-service", count, options), false);
  if (system == nullptr) return nullptr;
  if (const char* group = option("admin-group", count, options)) papplSystemSetAdminGroup(system, group);
  if (const char* host = option("server-hostname", count, options)) papplSystemSetHostName(system, host);
  // The presence of private-server decides, not its value.
  if (option("private-server", count, options) == nullptr)
    papplSystemAddListeners(system, option("listen-hostname", count, options));

  // The driver and the filter before the state: loading it makes the
  // printers again through the driver.
  papplSystemSetPrinterDrivers(system, driverCount(), drivers(), nullptr, nullptr, driverCallback, nullptr);
  papplSystemAddMIMEFilter(system, "application/pdf", "image/pwg-raster", printPdf, nullptr);
  if (const char* state = option("state-file", count, options)) {
    gStateFile = state;
    papplSystemLoadState(system, gStateFile.c_str());
    // The callback keeps this pointer, so gStateFile must not be assigned again while the system
    // can still save.
    papplSystemSetSaveCallback(system, saveState, gStateFile.data());
  }
  return system;
}

}  // namespace inkweave::printer_app
