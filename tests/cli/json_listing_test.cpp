// The JSON listing of inspect: its keys in their order, on one line, and
// strings that are not UTF-8 written with replacement characters instead of
// failing the listing.
#ifdef INKWEAVE_CLI_PATH

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "cli/cli_harness.h"

namespace inkweave::cli_test {
namespace {

TEST(JsonListing, KeysInOrderAndAFileNameThatIsNotUtf8) {
  ScratchFolder folder;
  std::mt19937 rng(11);
  writePicture(folder.file("small.ppm"), framedNoise(24, 16, rng, false), Format::PpmRaw);
  ASSERT_EQ(runCli({"print", "small.ppm", "--fit", "none", "-o", "small.prn"}, folder.path()).status, 0);
  const size_t bytes = readBytes(folder.file("small.prn")).size();

  // Byte 0xFF never occurs in UTF-8.
  const std::string preview = "p\xFF.png";
  const RunResult run = runCli({"inspect", "small.prn", "--json", "--preview", preview}, folder.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(std::filesystem::exists(folder.path() / preview));
  ASSERT_TRUE(isJson(run.out)) << run.out;
  EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << "one line";
  const std::string head =
      "{\"bytes\":" + std::to_string(bytes) + ",\"valid\":true,\"fault\":null,\"summary\":{\"commands\":";
  EXPECT_EQ(run.out.substr(0, head.size()), head);
  for (const char* key : {"},\"commands\":[{\"offset\":0,\"letter\":\"H\",\"class\":0,\"length\":5,",
                          "],\"passes\":[{\"pass\":0,\"offset\":", "],\"reports\":{\"density\":[",
                          "],\"ink_estimate\":[", "]},\"preview\":{\"path\":\"p\xEF\xBF\xBD.png\",\"width\":"}) {
    EXPECT_NE(run.out.find(key), std::string::npos) << key;
  }
}

}  // namespace
}  // namespace inkweave::cli_test

#endif  // INKWEAVE_CLI_PATH
