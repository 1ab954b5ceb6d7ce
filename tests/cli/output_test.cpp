// Where the program writes: a regular file through a temporary one renamed
// into place, a link's target with the link kept, devices and FIFOs in place,
// standard output only when it is no terminal, and no temporary file left by
// a signal. And where inspect reads and writes: a stream from standard input,
// a preview alone on standard output.
#ifdef INKWEAVE_CLI_PATH

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_harness.h"

namespace inkweave::cli_test {
namespace {

namespace fs = std::filesystem;

bool isTemporary(const std::string& name) { return name.find(".tmp-") != std::string::npos; }

std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

mode_t typeOf(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & S_IFMT;
}

class Output : public ::testing::Test {
 protected:
  void SetUp() override {
    std::mt19937 rng(21);
    writePicture(folder.file("frame.png"), framedNoise(64, 48, rng, false), Format::PngRgb);
    const RunResult reference = run({"print", "frame.png", "--fit", "none", "-o", "reference.prn"});
    ASSERT_EQ(reference.status, 0) << reference.err;
    stream = readBytes(folder.file("reference.prn"));
    ASSERT_FALSE(stream.empty());
  }

  RunResult run(const std::vector<std::string>& args) { return runCli(args, folder.path()); }
  RunResult print(const std::string& output) {
    return run({"print", "frame.png", "--fit", "none", "--quiet", "-o", output});
  }

  ScratchFolder folder;
  std::vector<uint8_t> stream;
};

struct DeviceCase {
  const char* name;  // of the device under /dev
  unsigned minor;    // its device number, major 1
  int status;
  std::string err;   // with NAME for the path written
};

void PrintTo(const DeviceCase& c, std::ostream* os) { *os << c.name; }

class Devices : public Output, public ::testing::WithParamInterface<DeviceCase> {};

TEST_P(Devices, AreWrittenInPlaceAndStayDevices) {
  // The device is made afresh in the scratch folder where the system lets
  // the tests (as root), so that a program that replaced it would replace
  // that copy, never the system's. Elsewhere the system's own is written,
  // which a user without root cannot replace.
  const DeviceCase& c = GetParam();
  std::string path = folder.file(c.name);
  if (mknod(path.c_str(), S_IFCHR | 0666, makedev(1, c.minor)) != 0) path = std::string("/dev/") + c.name;
  const RunResult result = print(path);
  EXPECT_EQ(result.status, c.status);
  std::string err = c.err;
  if (const size_t at = err.find("NAME"); at != std::string::npos) err.replace(at, 4, path);
  EXPECT_EQ(result.err, err);
  EXPECT_EQ(typeOf(path), static_cast<mode_t>(S_IFCHR)) << path << " was replaced";
  for (const std::string& name : folder.files()) EXPECT_FALSE(isTemporary(name)) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Cli, Devices,
    ::testing::Values(DeviceCase{"null", 3, 0, ""},
                      DeviceCase{"full", 7, 4, "inkweave: cannot write printer stream NAME: No space left on device\n"}),
    [](const ::testing::TestParamInfo<DeviceCase>& info) { return std::string(info.param.name); });

// A reader of the FIFO in its own thread, open before the program starts so
// that the program's open never waits: it reads all until the writer closes,
// or closes the FIFO as the first bytes come. It gives up once told to
// finish, should no writer ever come (the FIFO replaced, say).
class FifoReader {
 public:
  FifoReader(const std::string& path, bool readAll) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return;
    thread_ = std::thread([this, readAll] {
      char buffer[65536];
      while (true) {
        pollfd ready{fd_, POLLIN, 0};
        if (poll(&ready, 1, 50) <= 0) {
          if (stop_) break;
          continue;
        }
        if (!readAll) break;
        const ssize_t got = read(fd_, buffer, sizeof buffer);
        if (got < 0 && errno == EAGAIN) continue;
        if (got <= 0) break;
        bytes_.insert(bytes_.end(), buffer, buffer + got);
      }
      close(fd_);
    });
  }
  ~FifoReader() {
    if (thread_.joinable()) finish();
  }
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;

  bool opened() const { return fd_ >= 0; }
  std::vector<uint8_t> finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return bytes_;
  }

 private:
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<uint8_t> bytes_;
};

TEST_F(Output, AFifoGetsTheWholeStreamAndStaysAFifo) {
  const std::string fifo = folder.file("printer");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  FifoReader reader(fifo, true);
  ASSERT_TRUE(reader.opened());
  const RunResult result = print("printer");
  EXPECT_EQ(reader.finish(), stream);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(typeOf(fifo), static_cast<mode_t>(S_IFIFO));
  for (const std::string& name : folder.files()) EXPECT_FALSE(isTemporary(name)) << name;
}

TEST_F(Output, AReaderThatGoesAwayEndsTheProgramWithAWriteFailure) {
  // The sample page's stream is far larger than a pipe holds: its writes
  // meet the closed FIFO whatever the timing.
  const std::string fifo = folder.file("printer");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  FifoReader reader(fifo, false);
  ASSERT_TRUE(reader.opened());
  const RunResult result = run({"print", "--sample", "--quiet", "-o", "printer"});
  reader.finish();
  EXPECT_EQ(result.status, 4);
  EXPECT_EQ(result.err, "inkweave: cannot write printer stream printer: Broken pipe\n");
  EXPECT_EQ(typeOf(fifo), static_cast<mode_t>(S_IFIFO));
}

TEST_F(Output, ASocketGetsTheWholeStreamAndStaysASocket) {
  const std::string path = folder.file("printer.sock");
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  // One connection read to its end; given up once the program has ended
  // without connecting.
  std::atomic<bool> stop{false};
  std::vector<uint8_t> received;
  std::thread reader([&] {
    int connection = -1;
    while (connection < 0 && !stop) {
      pollfd ready{listener, POLLIN, 0};
      if (poll(&ready, 1, 50) > 0) connection = accept(listener, nullptr, nullptr);
    }
    if (connection < 0) return;
    char buffer[65536];
    ssize_t got = 0;
    while ((got = read(connection, buffer, sizeof buffer)) > 0) received.insert(received.end(), buffer, buffer + got);
    close(connection);
  });
  const RunResult result = print("printer.sock");
  stop = true;
  reader.join();
  close(listener);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(received, stream);
  EXPECT_EQ(typeOf(path), static_cast<mode_t>(S_IFSOCK));
}

struct LinkCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> links;  // link, what it names; the first is written to
  std::string target;                                      // the file written, from the scratch folder
  bool targetExists;
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class Links : public Output, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(Links, TheTargetIsWrittenAndTheLinksKept) {
  const LinkCase& c = GetParam();
  fs::create_directory(folder.path() / "sub");
  if (c.targetExists) writeBytes(folder.file(c.target), {'o', 'l', 'd'});
  for (const auto& [link, target] : c.links) {
    // "@" stands for the scratch folder, for links by absolute path.
    std::string text = target;
    if (text[0] == '@') text = folder.path().string() + text.substr(1);
    fs::create_symlink(text, folder.path() / link);
  }
  const RunResult result = print(c.links.front().first);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readBytes(folder.file(c.target)), stream);
  EXPECT_EQ(typeOf(folder.file(c.target)), static_cast<mode_t>(S_IFREG));
  for (const auto& [link, target] : c.links) {
    EXPECT_EQ(typeOf(folder.file(link)), static_cast<mode_t>(S_IFLNK)) << link << " was replaced";
  }
  for (const fs::path& dir : {folder.path(), folder.path() / "sub"}) {
    for (const std::string& name : namesIn(dir)) EXPECT_FALSE(isTemporary(name)) << name;
  }
}

const LinkCase kLinkCases[] = {
    {"ToAnExistingFile", {{"out.prn", "sub/target.prn"}}, "sub/target.prn", true},
    {"Dangling", {{"out.prn", "sub/new.prn"}}, "sub/new.prn", false},
    {"ChainByAbsolutePath", {{"out.prn", "@/sub/link"}, {"sub/link", "../final.prn"}}, "final.prn", true},
    {"DanglingChain", {{"out.prn", "sub/link"}, {"sub/link", "new.prn"}}, "sub/new.prn", false},
};

INSTANTIATE_TEST_SUITE_P(Cli, Links, ::testing::ValuesIn(kLinkCases),
                         [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

TEST_F(Output, AReplacedFileKeepsItsPermissions) {
  writeBytes(folder.file("out.prn"), {'o', 'l', 'd'});
  ASSERT_EQ(chmod(folder.file("out.prn").c_str(), 0604), 0);  // no usual umask gives it
  const RunResult result = print("out.prn");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readBytes(folder.file("out.prn")), stream);
  struct stat info {};
  ASSERT_EQ(stat(folder.file("out.prn").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0604u);
}

TEST_F(Output, StandardOutputByAnotherNameCarriesOnlyTheStream) {
  // A link of the scratch folder to the program's descriptor 1, as
  // /dev/stdout is: a program that replaced it replaces no system file.
  fs::create_symlink("/proc/self/fd/1", folder.path() / "stdout");
  const RunResult result = run({"print", "frame.png", "--fit", "none", "-o", "stdout"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(std::vector<uint8_t>(result.out.begin(), result.out.end()), stream);
  EXPECT_NE(result.err.find(" -> stdout\n"), std::string::npos) << "the summary belongs on standard error: "
                                                                 << result.err;
  EXPECT_EQ(typeOf(folder.file("stdout")), static_cast<mode_t>(S_IFLNK));
}

struct TerminalCase {
  const char* name;
  std::vector<std::string> args;
  std::string err;
};

void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.name; }

class Terminal : public Output, public ::testing::WithParamInterface<TerminalCase> {};

TEST_P(Terminal, BinaryOutputIsRefused) {
  const TerminalCase& c = GetParam();
  Streams streams;
  streams.outputToTerminal = true;
  const RunResult result = runCliWith(c.args, folder.path(), streams);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, c.err);
  EXPECT_EQ(result.out, "") << "something reached the terminal";
}

INSTANTIATE_TEST_SUITE_P(
    Cli, Terminal,
    ::testing::Values(
        TerminalCase{"PrintToStandardOutput",
                     {"print", "frame.png", "-o", "-"},
                     "inkweave: will not write the printer stream to standard output, a terminal; redirect standard "
                     "output to a file or a pipe, or give --force to write it all the same\n"},
        TerminalCase{"PrintToTheTerminalByName",
                     {"print", "frame.png", "-o", "/proc/self/fd/1"},
                     "inkweave: will not write the printer stream to /proc/self/fd/1, a terminal; redirect standard "
                     "output to a file or a pipe, or give --force to write it all the same\n"},
        TerminalCase{"PreviewToStandardOutput",
                     {"inspect", "reference.prn", "--preview", "-"},
                     "inkweave: will not write the preview to standard output, a terminal; redirect standard output "
                     "to a file or a pipe\n"}),
    [](const ::testing::TestParamInfo<TerminalCase>& info) { return std::string(info.param.name); });

// --force writes the stream to the terminal all the same.
TEST_F(Output, ForceWritesToATerminal) {
  Streams streams;
  streams.outputToTerminal = true;
  const RunResult result = runCliWith({"print", "frame.png", "--fit", "none", "-o", "-", "--force"}, folder.path(),
                                      streams);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_GE(result.out.size(), stream.size()) << "the stream did not reach the terminal";
}

class Signals : public ::testing::TestWithParam<int> {};

TEST_P(Signals, LeaveNoTemporaryFile) {
  // Print mode 10 on a whole A4 page runs for seconds: the signal comes once
  // the temporary file holds the first bytes, in the middle of the page.
  ScratchFolder folder;
  RunningCli program({"print", "--sample", "-q", "0", "-m", "26", "-o", "out.prn"}, folder.path());
  const bool writing = pollUntil(
      [&] {
        for (const std::string& name : folder.files()) {
          if (name.rfind("out.prn.tmp-", 0) == 0 && fs::file_size(folder.path() / name) > 0) return true;
        }
        return false;
      },
      60);
  ASSERT_TRUE(writing) << "no temporary file was written";
  program.signal(GetParam());
  EXPECT_EQ(program.wait(), 128 + GetParam()) << "the program was not killed by the signal";
  EXPECT_EQ(folder.files(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Cli, Signals, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == SIGTERM ? "Term" : info.param == SIGINT ? "Int" : "Hangup";
                         });

// "-" reads the stream from standard input, a pipe here.
TEST_F(Output, InspectReadsStandardInput) {
  for (const bool json : {false, true}) {
    std::vector<std::string> fromFile = {"inspect", "reference.prn"};
    std::vector<std::string> fromInput = {"inspect", "-"};
    if (json) {
      fromFile.push_back("--json");
      fromInput.push_back("--json");
    }
    const RunResult file = run(fromFile);
    ASSERT_EQ(file.status, 0) << file.err;
    Streams streams;
    streams.input = stream;
    const RunResult input = runCliWith(fromInput, folder.path(), streams);
    EXPECT_EQ(input.status, 0) << input.err;
    EXPECT_EQ(input.err, "");
    EXPECT_EQ(input.out, file.out);
  }
  // A fault is told of standard input as of a file.
  Streams cut;
  cut.input.assign(stream.begin(), stream.end() - 3);
  const RunResult faulty = runCliWith({"inspect", "-", "--preview", "p.png"}, folder.path(), cut);
  EXPECT_EQ(faulty.status, 1);
  EXPECT_EQ(faulty.err.rfind("inkweave: standard input: fault at offset ", 0), 0u) << faulty.err;
  EXPECT_FALSE(fs::exists(folder.path() / "p.png"));
}

// "-" reads an image from standard input: the same stream as from the file.
TEST_F(Output, PrintReadsAnImageFromStandardInput) {
  std::mt19937 rng(11);
  writePicture(folder.file("in.png"), framedNoise(40, 30, rng, false), Format::PngRgb);
  const RunResult file = run({"print", "in.png", "--fit", "none", "-o", "file.prn"});
  ASSERT_EQ(file.status, 0) << file.err;
  Streams streams;
  streams.input = readBytes(folder.file("in.png"));
  const RunResult input = runCliWith({"print", "-", "--fit", "none", "-o", "input.prn"}, folder.path(), streams);
  ASSERT_EQ(input.status, 0) << input.err;
  EXPECT_EQ(input.out.rfind("standard input on a4: print mode 2, 1 page, ", 0), 0u) << input.out;
  EXPECT_TRUE(readBytes(folder.file("input.prn")) == readBytes(folder.file("file.prn")));
}

TEST_F(Output, APreviewOnStandardOutputIsAloneThere) {
  const RunResult toFile = run({"inspect", "reference.prn", "--preview", "p.png"});
  ASSERT_EQ(toFile.status, 0) << toFile.err;
  const std::vector<uint8_t> png = readBytes(folder.file("p.png"));
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "JSON" : "text");
    std::vector<std::string> args = {"inspect", "reference.prn", "--preview", "-"};
    if (json) args.push_back("--json");
    const RunResult result = run(args);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(std::vector<uint8_t>(result.out.begin(), result.out.end()), png);
    uint32_t width = 0, height = 0;
    EXPECT_TRUE(readPngSize(png, width, height));
    // The listing went to standard error instead.
    if (json) {
      EXPECT_TRUE(isJson(result.err)) << result.err;
      EXPECT_NE(result.err.find("\"path\":\"-\""), std::string::npos) << result.err;
    } else {
      EXPECT_NE(result.err.find(": valid\npreview: -, "), std::string::npos) << result.err;
    }
  }
}

}  // namespace
}  // namespace inkweave::cli_test

#endif  // INKWEAVE_CLI_PATH
