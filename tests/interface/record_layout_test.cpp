// The host records as a host builds and reads them: fields at their byte
// offsets, little-endian, packed, addresses as wide as a pointer (4 bytes on
// 32-bit targets, 8 on 64-bit ones, moving every later field up by 4).
#include <inkweave/output.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "interface/context.h"
#include "support/host.h"

namespace inkweave {
namespace {

constexpr size_t kAddress = sizeof(void*);
using Bytes = std::vector<uint8_t>;

void put16(Bytes& b, size_t at, int16_t v) {
  b[at] = static_cast<uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}
void put32(Bytes& b, size_t at, int32_t v) {
  for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
}
void putAddress(Bytes& b, size_t at, const void* p) {
  uint64_t v = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
  for (size_t i = 0; i < kAddress; ++i) b[at + i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
}
uint64_t getLe(const uint8_t* p, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}

template <class Record>
Record fromBytes(const Bytes& bytes) {
  EXPECT_EQ(bytes.size(), sizeof(Record));
  Record record;
  std::memcpy(&record, bytes.data(), sizeof record);
  return record;
}

TEST(RecordLayout, SizesFollowTheAddressWidth) {
  EXPECT_EQ(sizeof(JobSettings), 170 + kAddress);
  EXPECT_EQ(sizeof(HostCommandBlock), 6 + 2 * kAddress);
  EXPECT_EQ(sizeof(PlaneLine), 6 + kAddress);
  EXPECT_EQ(sizeof(PlaneLineSet), 4 + 7 * (6 + kAddress));
  EXPECT_EQ(sizeof(ChunkList), 2 + kAddress);
  EXPECT_EQ(sizeof(ChunkListEntry), 2 + kAddress);
}

// A job and its pages from records built byte by byte; the delivered list
// read back byte by byte.
TEST(RecordLayout, HostBuiltRecordsDriveAJob) {
  const uint8_t q[] = {0x1B, 0x28, 0x71, 0x01, 0x00, 0x5C};
  const uint8_t other[] = {0x1B, 0x28, 0x71, 0x01, 0x00, 0x11};
  Bytes second(6 + 2 * kAddress, 0);
  put16(second, 0, 0);
  put32(second, 2, 6);
  putAddress(second, 6, q);
  const HostCommandBlock secondBlock = fromBytes<HostCommandBlock>(second);
  Bytes first(6 + 2 * kAddress, 0);
  put16(first, 0, 1);  // passed over
  put32(first, 2, 6);
  putAddress(first, 6, other);
  putAddress(first, 6 + kAddress, &secondBlock);
  const HostCommandBlock firstBlock = fromBytes<HostCommandBlock>(first);

  Bytes job(170 + kAddress, 0xEE);  // bytes the module does not read are junk
  put16(job, 2, 7);                 // media code 7: media index 1
  put16(job, 16, 1);                // black-only, ignored on a borderless page
  put16(job, 26, 1);                // form-feed sequence
  put16(job, 88, 3);                // paper size 3
  put16(job, 94, 10);               // quality index 2
  put16(job, 106, 1);               // borderless
  putAddress(job, 170, &firstBlock);
  const JobSettings settings = fromBytes<JobSettings>(job);

  test::Host host;
  ASSERT_EQ(OutputInitTwo(&host.handle, &settings, OUTPUT_INTERFACE_MODEL), OUTPUT_OK);
  EXPECT_EQ(host.state(), 10);
  ASSERT_EQ(OutputInitPart(&host.handle, &settings), OUTPUT_OK);
  const OutputContext& ctx = host.ctx();
  EXPECT_EQ(ctx.page.printMode, 15);
  EXPECT_EQ(ctx.page.colourJob, 1);
  EXPECT_EQ(ctx.job.paperSize, 3);
  EXPECT_EQ(ctx.job.mediaCode, 7);
  EXPECT_EQ(ctx.job.borderless, 1);
  EXPECT_EQ(ctx.page.hostQParam, 0x5C);

  // One line for the three planes of mode 15: a blank line, entries with null
  // data.
  Bytes line(4 + 7 * (6 + kAddress), 0);
  put32(line, 0, 4);
  const PlaneLineSet lineSet = fromBytes<PlaneLineSet>(line);
  ChunkList* list = nullptr;
  ASSERT_EQ(OutputProduceTwo(&host.handle, &lineSet, &list), OUTPUT_OK);
  ASSERT_EQ(OutputComplete(&host.handle, 0), OUTPUT_OK);
  ASSERT_EQ(OutputFormFeed(&host.handle, 0, 0), OUTPUT_OK);
  ASSERT_EQ(OutputComplete(&host.handle, 0), OUTPUT_OK);
  ASSERT_EQ(OutputFlush(&host.handle, &list), OUTPUT_OK);
  ASSERT_NE(list, nullptr);

  Bytes header(2 + kAddress);
  std::memcpy(header.data(), list, header.size());
  ASSERT_EQ(getLe(header.data(), 2), 1u);
  const auto* entries = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(getLe(header.data() + 2, kAddress)));
  Bytes entry(2 * (2 + kAddress));
  std::memcpy(entry.data(), entries, entry.size());
  const auto* data = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(getLe(entry.data(), kAddress)));
  const size_t length = static_cast<size_t>(getLe(entry.data() + kAddress, 2));
  EXPECT_EQ(Bytes(entry.begin() + static_cast<std::ptrdiff_t>(2 + kAddress), entry.end()), Bytes(2 + kAddress, 0))
      << "the closing zero entry";
  const std::vector<test::Command> commands = test::parseCommands(Bytes(data, data + length));
  ASSERT_EQ(test::lettersOf(commands), "HhbrfmN");
  EXPECT_EQ(commands[1].params, (Bytes{2, 7, 0x80, 2, 3, 1, 0}));
  EXPECT_EQ(commands[2].params, Bytes{0x5C});
  EXPECT_EQ(commands[4].params, Bytes{2}) << "paper 3 on media code 7";
}

}  // namespace
}  // namespace inkweave
