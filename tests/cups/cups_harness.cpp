// The CUPS driver is built where libcups is; its tests exist where the build
// tells them where the filter and the PPD are.
#ifdef INKWEAVE_FILTER_PATH

#include "cups/cups_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>

#include "passes/drop_count.h"
#include "stream_decoder.h"

extern char** environ;

namespace inkweave::cups_test {
namespace {

int statusOf(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

std::string findProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
  std::string path = getenv("PATH") != nullptr ? getenv("PATH") : "";
  path += ":/usr/sbin:/usr/bin:/sbin:/bin";
  size_t start = 0;
  while (start <= path.size()) {
    const size_t end = std::min(path.find(':', start), path.size());
    const std::string candidate = path.substr(start, end - start) + "/" + name;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// Standard error (and standard output when it is kept) through pipes read as
// they fill, so that the program never blocks on them.
RunResult runProgram(const std::vector<std::string>& argv, const RunOptions& options) {
  const std::string program = findProgram(argv.at(0));
  if (program.empty()) throw std::runtime_error("no program " + argv[0]);
  int errPipe[2];
  int outPipe[2] = {-1, -1};
  check(pipe2(errPipe, O_CLOEXEC) == 0, "pipe");
  const bool keepOut = options.output.empty();
  if (keepOut) check(pipe2(outPipe, O_CLOEXEC) == 0, "pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, options.input.empty() ? "/dev/null" : options.input.c_str(), O_RDONLY,
                                   0);
  if (keepOut) {
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, options.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  // The program gets a process group of its own, so that a time-out ends
  // everything it started.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);

  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
  for (const std::string& added : options.environment) {
    const std::string name = added.substr(0, added.find('=') + 1);
    std::erase_if(environment, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
    environment.push_back(added);
  }
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);

  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(errPipe[1]);
  if (keepOut) close(outPipe[1]);
  if (spawned != 0) {
    close(errPipe[0]);
    if (keepOut) close(outPipe[0]);
    throw std::runtime_error("cannot start " + program);
  }

  RunResult result;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int64_t>(options.timeoutSeconds * 1000));
  std::vector<pollfd> fds = {{errPipe[0], POLLIN, 0}};
  if (keepOut) fds.push_back({outPipe[0], POLLIN, 0});
  char buffer[65536];
  size_t open = fds.size();
  while (open > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timedOut = true;
      kill(-pid, SIGKILL);
      break;
    }
    if (poll(fds.data(), fds.size(), static_cast<int>(std::min<int64_t>(left.count(), 1000))) <= 0) continue;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        (i == 0 ? result.err : result.out).append(buffer, static_cast<size_t>(got));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (const pollfd& fd : fds)
    if (fd.fd >= 0) close(fd.fd);
  int raw = 0;
  waitpid(pid, &raw, 0);
  result.status = statusOf(raw);
  return result;
}

BackgroundProgram::BackgroundProgram(const std::vector<std::string>& argv, const std::string& log) {
  const std::string program = findProgram(argv.at(0));
  if (program.empty()) throw std::runtime_error("no program " + argv[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argp.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) throw std::runtime_error("cannot start " + program);
  pid_ = pid;
}

BackgroundProgram::~BackgroundProgram() { stop(); }

bool BackgroundProgram::running() {
  if (pid_ < 0) return false;
  int raw = 0;
  if (waitpid(pid_, &raw, WNOHANG) != pid_) return true;
  status_ = statusOf(raw);
  pid_ = -1;
  return false;
}

int BackgroundProgram::stop(double graceSeconds) {
  if (!running()) return status_;
  kill(-pid_, SIGTERM);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int64_t>(graceSeconds * 1000));
  while (running() && std::chrono::steady_clock::now() < deadline) usleep(20000);
  if (running()) {
    kill(-pid_, SIGKILL);
    int raw = 0;
    waitpid(pid_, &raw, 0);
    status_ = statusOf(raw);
    pid_ = -1;
  }
  return status_;
}

Scratch::Scratch() {
  // Under a folder everyone may pass through: the scheduler runs its filters
  // as another user.
  std::filesystem::path base = std::filesystem::temp_directory_path();
  struct stat folder {};
  if (stat(base.c_str(), &folder) != 0 || (folder.st_mode & S_IXOTH) == 0) base = "/tmp";
  std::string pattern = (base / "inkweave-cups-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch folder");
  chmod(pattern.c_str(), 0755);
  path_ = pattern;
}

Scratch::~Scratch() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string makeServerBin(const std::filesystem::path& root, const std::string& filter) {
  namespace fs = std::filesystem;
  const fs::path bin = root / "serverbin";
  const fs::path system = INKWEAVE_CUPS_SERVERBIN;
  fs::create_directories(bin / "filter");
  for (const auto& entry : fs::directory_iterator(system)) {
    if (entry.path().filename() != "filter") fs::create_symlink(entry.path(), bin / entry.path().filename());
  }
  for (const auto& entry : fs::directory_iterator(system / "filter")) {
    if (entry.path().filename() != "rastertoinkweave")
      fs::create_symlink(entry.path(), bin / "filter" / entry.path().filename());
  }
  fs::copy_file(filter, bin / "filter" / "rastertoinkweave");
  chmod((bin / "filter" / "rastertoinkweave").c_str(), 0755);
  chmod((bin / "filter").c_str(), 0755);
  chmod(bin.c_str(), 0755);
  return bin.string();
}

std::string testPagePath() {
  const std::string path = INKWEAVE_CUPS_DATADIR "/data/default-testpage.pdf";
  return access(path.c_str(), R_OK) == 0 ? path : "";
}

cups_page_header2_t headerFor(const host::JobRequest& request, cups_cspace_t space, unsigned bitsPerColour,
                              unsigned width, unsigned height) {
  cups_page_header2_t header;
  std::memset(&header, 0, sizeof header);
  const std::optional<host::PrintFacts> facts = host::printFacts(request);
  header.HWResolution[0] = facts ? static_cast<unsigned>(facts->dpiX) : 600;
  header.HWResolution[1] = facts ? static_cast<unsigned>(facts->dpiY) : 600;
  header.cupsMediaType = static_cast<unsigned>(request.mediaCode);
  header.cupsInteger[0] = static_cast<unsigned>(request.qualityCode);
  header.cupsInteger[1] = static_cast<unsigned>(request.paperSize);
  header.cupsInteger[2] = request.borderless ? 1 : 0;
  header.cupsColorSpace = space;
  header.cupsColorOrder = CUPS_ORDER_CHUNKED;
  header.cupsBitsPerColor = bitsPerColour;
  const unsigned colours = space == CUPS_CSPACE_CMYK                                                       ? 4
                           : (space == CUPS_CSPACE_K || space == CUPS_CSPACE_W || space == CUPS_CSPACE_SW) ? 1
                                                                                                           : 3;
  header.cupsNumColors = colours;
  header.cupsBitsPerPixel = colours * bitsPerColour;
  header.cupsWidth = width;
  header.cupsHeight = height;
  header.cupsBytesPerLine = (width * header.cupsBitsPerPixel + 7) / 8;
  return header;
}

void writeRaster(const std::string& path, const std::vector<RasterPage>& pages, bool compressed,
                 std::optional<size_t> truncateAt) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  check(fd >= 0, "cannot write " + path);
  cups_raster_t* raster = cupsRasterOpen(fd, compressed ? CUPS_RASTER_WRITE_COMPRESSED : CUPS_RASTER_WRITE);
  for (const RasterPage& page : pages) {
    cups_page_header2_t header = page.header;
    if (cupsRasterWriteHeader2(raster, &header) == 0) {
      // A header libcups will not write: its bytes go out as they are.
      check(write(fd, &header, sizeof header) == static_cast<ssize_t>(sizeof header), "write");
      continue;
    }
    std::vector<uint8_t> row(header.cupsBytesPerLine);
    const int32_t rows = page.rowsWritten >= 0 ? page.rowsWritten : static_cast<int32_t>(header.cupsHeight);
    for (int32_t y = 0; y < rows; ++y) {
      page.fill(y, row.data());
      cupsRasterWritePixels(raster, row.data(), header.cupsBytesPerLine);
    }
  }
  cupsRasterClose(raster);
  close(fd);
  if (truncateAt) std::filesystem::resize_file(path, *truncateAt);
}

void fillBands(const cups_page_header2_t& header, int32_t y, uint8_t* row) {
  const unsigned colours = header.cupsBitsPerPixel / header.cupsBitsPerColor;
  const unsigned sampleBytes = header.cupsBitsPerColor / 8;
  const bool additive = header.cupsColorSpace == CUPS_CSPACE_RGB || header.cupsColorSpace == CUPS_CSPACE_SRGB ||
                        header.cupsColorSpace == CUPS_CSPACE_W || header.cupsColorSpace == CUPS_CSPACE_SW;
  for (unsigned x = 0; x < header.cupsWidth; ++x) {
    // Six bands across: each colorant alone, then all of them in a ramp down the page.
    const unsigned band = x * 6 / header.cupsWidth;
    const auto ramp = static_cast<unsigned>(255 * static_cast<uint64_t>(y + 1) / header.cupsHeight);
    for (unsigned c = 0; c < colours; ++c) {
      unsigned ink = band < colours ? (band == c ? 255u : 0u) : ramp;
      if (colours == 1) ink = ramp;
      const unsigned value8 = additive ? 255 - ink : ink;
      uint8_t* sample = row + (static_cast<size_t>(x) * colours + c) * sampleBytes;
      if (sampleBytes == 1) {
        sample[0] = static_cast<uint8_t>(value8);
      } else {
        const auto value16 = static_cast<uint16_t>(value8 * 257);
        std::memcpy(sample, &value16, 2);
      }
    }
  }
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

StreamFacts inspectStream(const std::string& path, int32_t expectedMode) {
  StreamFacts facts;
  const std::vector<uint8_t> bytes = readFile(path);
  const decoder::Stream stream = decoder::decode(bytes);
  if (!stream.ok()) {
    facts.fault = stream.fault->message;
    return facts;
  }
  if (const std::optional<decoder::Fault> framing = decoder::checkFraming(stream, bytes.size())) {
    facts.fault = framing->message;
    return facts;
  }
  facts.valid = true;
  for (const decoder::Command& command : stream.commands) facts.pages += command.letter == 'N' ? 1 : 0;
  const std::array<int64_t, 7> drops = testing::printedDrops(expectedMode, stream);
  const host::ModeFacts& mode = host::modeFacts(expectedMode);
  for (int32_t p = 0; p < host::kPlaneCount; ++p) {
    if (mode.planeBits[static_cast<size_t>(p)] != 0 && drops[static_cast<size_t>(p)] == 0)
      facts.planesWithoutDots.push_back(p);
  }
  const RunResult listing = runProgram({INKWEAVE_CLI_PATH, "inspect", path, "--json"});
  const std::regex printMode("\"print_mode\":([0-9]+)");
  for (auto it = std::sregex_iterator(listing.out.begin(), listing.out.end(), printMode); it != std::sregex_iterator();
       ++it) {
    facts.printModes.push_back(std::stoi((*it)[1]));
  }
  return facts;
}

}  // namespace inkweave::cups_test

#endif  // INKWEAVE_FILTER_PATH
