// Band store: ring geometry of every print mode, allocation and release,
// failure part-way through, and row lookups at group boundaries.
#include "raster/band_store.h"

#include <gtest/gtest.h>

#include "interface/context.h"
#include "raster/band_store_access.h"
#include "support/host.h"

namespace inkweave {
namespace {

using test::Host;
using test::ProbeScope;

// Per plane: bits per pixel and ring rows (0 bits: no storage).
struct PlaneGeometry {
  // Also fixes the row length: the geometry test expects bits * 768 bytes a row, so 2 bits give
  // 1536.
  int16_t bits;
  // A multiple of 8, since the ring is stored in groups of eight rows: 624 rows make 78 groups.
  int16_t ringRows;
};
// One expected row of the table: the print mode and its planes, indexed by plane number as the
// stores are.
struct Geometry {
  int mode;
  PlaneGeometry planes[7];
};

// Planes 0-2, plane 3, planes 4-6 by print mode.
constexpr Geometry kGeometry[] = {
    {0, {{1, 448}, {1, 448}, {1, 448}, {1, 320}, {0, 0}, {0, 0}, {0, 0}}},
    {1, {{1, 448}, {1, 448}, {1, 448}, {1, 320}, {0, 0}, {0, 0}, {0, 0}}},
    {2, {{2, 624}, {2, 624}, {2, 624}, {1, 448}, {0, 0}, {0, 0}, {0, 0}}},
    {3, {{2, 288}, {2, 288}, {2, 288}, {1, 128}, {0, 0}, {0, 0}, {0, 0}}},
    {7, {{2, 288}, {2, 288}, {2, 288}, {1, 128}, {0, 0}, {0, 0}, {0, 0}}},
    {4, {{4, 288}, {4, 288}, {4, 288}, {1, 128}, {0, 0}, {0, 0}, {0, 0}}},
    {5, {{4, 128}, {4, 128}, {4, 128}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}},
    {6, {{4, 128}, {4, 128}, {4, 128}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}},
    {8, {{4, 128}, {4, 128}, {4, 128}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}},
    {9, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {4, 128}, {4, 128}, {4, 128}}},
    {10, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {4, 128}, {4, 128}, {4, 128}}},
    {11, {{0, 0}, {0, 0}, {0, 0}, {1, 320}, {0, 0}, {0, 0}, {0, 0}}},
    {12, {{0, 0}, {0, 0}, {0, 0}, {1, 320}, {0, 0}, {0, 0}, {0, 0}}},
    {13, {{0, 0}, {0, 0}, {0, 0}, {1, 320}, {0, 0}, {0, 0}, {0, 0}}},
    {15, {{2, 128}, {2, 128}, {2, 128}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}},
};

// Number of buffers a plane should own, one per eight ring rows: 448 rows give 56, a plane without
// storage gives 0.
int groupsOf(const PlaneGeometry& plane) { return plane.bits == 0 ? 0 : plane.ringRows / 8; }

// Looks at every group handle, also those past a plane's ring. A failed ASSERT leaves only this
// helper; the calling test carries on.
void expectNoBuffers(const OutputContext& ctx) {
  for (int p = 0; p < 7; ++p)
    for (int g = 0; g < kSlotGroups; ++g)
      ASSERT_EQ(ctx.stores.bandStores[p].groups[g].buffer, nullptr) << "plane " << p << " group " << g;
}

// For each mode, compares the page's stores with the table, then follows the allocation count
// through flush and complete down to zero.
TEST(BandStore, RingGeometryOfEveryPrintMode) {
  for (const Geometry& geometry : kGeometry) {
    SCOPED_TRACE(testing::Message() << "print mode " << geometry.mode);
    Host host;
    ASSERT_EQ(host.initJob(test::jobForMode(geometry.mode)), OUTPUT_OK);
    // Opened after initJob so that the count holds only what the page allocates.
    ProbeScope probe;
    ASSERT_EQ(host.initPage(test::jobForMode(geometry.mode)), OUTPUT_OK);
    // Makes sure the job really selected this mode; otherwise the table row would be compared with
    // another mode's stores.
    ASSERT_EQ(host.ctx().page.printMode, geometry.mode);
    const OutputContext& ctx = host.ctx();
    int total = 0;
    for (int p = 0; p < 7; ++p) {
      const PlaneGeometry& plane = geometry.planes[p];
      const int groups = groupsOf(plane);
      total += groups;
      if (plane.bits != 0) {
        EXPECT_EQ(ctx.stores.rowBytes[p], plane.bits * 768) << "plane " << p;
        EXPECT_EQ(ctx.stores.ringRows[p], plane.ringRows) << "plane " << p;
      }
      for (int g = 0; g < kSlotGroups; ++g) {
        const SlotGroup& group = ctx.stores.bandStores[p].groups[g];
        // Holds in both directions: groups inside the ring have a buffer, those beyond it stay
        // null.
        EXPECT_EQ(group.buffer != nullptr, g < groups) << "plane " << p << " group " << g;
        if (g < groups) {
          for (const LineSlot& slot : group.slots) EXPECT_EQ(slot.byteCount, 0);
        }
      }
    }
    // One live allocation per group and nothing else. Mode 0 gives 3 * 56 + 40 = 208.
    EXPECT_EQ(probe.liveSinceStart(), total);

    // The last row of each buffer is writable up to its last byte.
    for (int p = 0; p < 7; ++p) {
      if (geometry.planes[p].bits == 0) continue;
      const int32_t last = geometry.planes[p].ringRows - 1;
      uint8_t* row = rowAddress(host.ctx(), last, p);
      row[ctx.stores.rowBytes[p] - 1] = 0xFF;
      EXPECT_EQ(row[0], 0) << "zero-filled";
    }

    ASSERT_EQ(host.flush(), OUTPUT_OK);
    EXPECT_EQ(probe.liveSinceStart(), 1) << "only the delivered entry array is left";
    expectNoBuffers(host.ctx());
    ASSERT_EQ(host.complete(), OUTPUT_OK);
    EXPECT_EQ(probe.liveSinceStart(), 0);
  }
}

// Each group is one allocation, so failing number 36 + 36 + 17 = 89 hits the 17th group of plane
// 2, with 88 buffers already held that the failed call must give back.
TEST(BandStore, FailureInTheMiddleOfPlaneTwoLeavesNothingAllocated) {
  Host host;
  const test::Job job = test::jobForMode(4);  // planes 0-2: 36 groups each
  ASSERT_EQ(host.initJob(job), OUTPUT_OK);
  ProbeScope probe;
  probe.failFromNow(36 + 36 + 17);
  EXPECT_EQ(host.initPage(job), OUTPUT_NO_MEMORY);
  probe.clear();
  // The failed attempt is counted too, hence 89 and not 88.
  EXPECT_EQ(probe.allocationsSinceMark(), 36 + 36 + 17) << "the call stops at the failed group";
  EXPECT_EQ(probe.liveSinceStart(), 0);
  expectNoBuffers(host.ctx());
  // From this state initPage can be called again without a new initJob, as the retry below does.
  EXPECT_EQ(host.state(), 2);

  probe.mark();
  ASSERT_EQ(host.initPage(job), OUTPUT_OK);
  // Planes 0-2 take 36 groups each and plane 3 takes 128 / 8 = 16, so 124. Buffers kept from the
  // failed call would show as a different count.
  EXPECT_EQ(probe.allocationsSinceMark(), 3 * 36 + 16) << "the retry starts from no buffers";
  EXPECT_EQ(probe.liveSinceStart(), 3 * 36 + 16);
}

// Fills the slots with stale values between two pages; the next initPage must zero them, or the
// new page would take over row extents from the old one.
TEST(BandStore, NewPageStartsWithEmptySlots) {
  Host host;
  const test::Job job = test::jobForMode(3);
  ASSERT_TRUE(host.startPage(job));
  ASSERT_EQ(host.flush(), OUTPUT_OK);
  ASSERT_EQ(host.complete(), OUTPUT_OK);
  for (auto& store : host.ctx().stores.bandStores)
    for (auto& group : store.groups)
      for (auto& slot : group.slots) {
        slot.byteCount = 12;
        slot.firstByte = 34;
      }
  ASSERT_EQ(host.initPage(job), OUTPUT_OK);
  // Mode 3 stores planes 0-3 only, and only the groups inside each ring are checked.
  for (int p = 0; p < 4; ++p)
    for (int g = 0; g < host.ctx().stores.ringRows[p] / 8; ++g)
      for (const LineSlot& slot : host.ctx().stores.bandStores[p].groups[g].slots) {
        ASSERT_EQ(slot.byteCount, 0) << "plane " << p << " group " << g;
        ASSERT_EQ(slot.firstByte, 0) << "plane " << p << " group " << g;
      }
}

TEST(BandStore, ReleaseSkipsPlanesWithoutStorageAndClearsHandles) {
  Host host;
  ASSERT_TRUE(host.startPage(test::jobForMode(11)));  // plane 3 only
  ProbeScope probe;
  releaseBandStores(host.ctx());
  // Negative because the probe opened after the page had allocated: plane 3's 320 rows are 40
  // buffers, all freed here.
  EXPECT_EQ(probe.liveSinceStart(), -40);
  expectNoBuffers(host.ctx());
  // The first call nulled the handles, so a repeat must free nothing twice.
  releaseBandStores(host.ctx());  // nothing left to release
  EXPECT_EQ(probe.liveSinceStart(), -40);
}

// Row r lives in group r / 8 at slot r % 8, and each group has its own buffer, so an address must
// not be carried from row 7 on to row 8.
TEST(BandStore, RowLookupsAtGroupBoundaries) {
  Host host;
  ASSERT_TRUE(host.startPage(test::jobForMode(2)));
  OutputContext& ctx = host.ctx();
  const int plane = 0;  // 624 rows of 1536 bytes
  ASSERT_EQ(ctx.stores.ringRows[plane], 624);
  EXPECT_EQ(&slotGroupFor(ctx, 7, plane), &ctx.stores.bandStores[plane].groups[0]);
  EXPECT_EQ(&slotGroupFor(ctx, 8, plane), &ctx.stores.bandStores[plane].groups[1]);
  EXPECT_NE(slotGroupFor(ctx, 7, plane).buffer, slotGroupFor(ctx, 8, plane).buffer);
  EXPECT_EQ(rowAddress(ctx, 7, plane), ctx.stores.bandStores[plane].groups[0].buffer + 7 * 1536);
  EXPECT_EQ(rowAddress(ctx, 8, plane), ctx.stores.bandStores[plane].groups[1].buffer);
  EXPECT_EQ(&lineSlotFor(ctx, 8 * 5 + 3, plane), &ctx.stores.bandStores[plane].groups[5].slots[3]);
  // The ring's last row: 623 = 8 * 77 + 7, the last row of the last group.
  EXPECT_EQ(rowAddress(ctx, 623, plane), ctx.stores.bandStores[plane].groups[77].buffer + 7 * 1536);
  EXPECT_EQ(&lineSlotFor(ctx, 623, plane), &ctx.stores.bandStores[plane].groups[77].slots[7]);
  EXPECT_EQ(ringRowOf(ctx, 623, plane), 623);
  // Rows wrap at the ring's length: 624 returns to 0 and 633 to 9.
  EXPECT_EQ(ringRowOf(ctx, 624, plane), 0);
  EXPECT_EQ(ringRowOf(ctx, 624 + 9, plane), 9);
  // Each plane wraps at its own length: plane 3 has 448 rows in this mode, so it is back at 0
  // while plane 0 is still inside its ring.
  EXPECT_EQ(ringRowOf(ctx, 448, 3), 0);
}

}  // namespace
}  // namespace inkweave
