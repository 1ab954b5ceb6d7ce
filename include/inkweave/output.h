/*
 * inkweave: printer-command output module of an inkjet driver.
 *
 * The ten entry points, their result codes and the records a host passes in
 * and receives. Everything else about the module is private.
 *
 * Records are packed, little-endian. On 32-bit targets every address field is
 * 4 bytes wide; on 64-bit targets it is pointer-sized (8 bytes) and the fields
 * after it move up accordingly. The offset checks at the end of this header
 * pin both layouts.
 */
#ifndef INKWEAVE_OUTPUT_H
#define INKWEAVE_OUTPUT_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && defined(__i386__)
#define OUTPUT_CALL __stdcall
#else
#define OUTPUT_CALL
#endif

#if defined(_WIN32)
#if defined(INKWEAVE_BUILDING_DLL)
#define OUTPUT_API __declspec(dllexport)
#else
#define OUTPUT_API
#endif
#elif defined(__GNUC__)
#define OUTPUT_API __attribute__((visibility("default")))
#else
#define OUTPUT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Result codes. These values are part of the interface and never change.
 * Failures have the top bit set.
 */
typedef uint16_t OutputResult;
#define OUTPUT_OK ((OutputResult)0x0000)
#define OUTPUT_OPENED ((OutputResult)0x0106)
#define OUTPUT_OPEN_FAILED ((OutputResult)0x8106)
#define OUTPUT_REFUSED ((OutputResult)0xFF00)
#define OUTPUT_UNSUPPORTED ((OutputResult)0xFF80)
#define OUTPUT_NO_MEMORY ((OutputResult)0xFF94)
#define OUTPUT_BAD_LINE ((OutputResult)0xFFFF)

/* The interface model code a host passes to OutputInitTwo. */
#define OUTPUT_INTERFACE_MODEL 317

/* The host's context handle: opaque, one pointer-sized variable per context. */
typedef void *OutputHandle;

#pragma pack(push, 1)

/* One node of the host's list of raw printer-command blocks. */
typedef struct HostCommandBlock {
  int16_t type;   /* 0: printer command bytes (scanned); anything else: skipped */
  int32_t length; /* number of bytes at data */
  const uint8_t *data;
  const struct HostCommandBlock *next; /* null ends the list */
} HostCommandBlock;

/* The job-settings record. Bytes not named here are not interpreted. */
typedef struct JobSettings {
  uint8_t unused0[2];
  int16_t mediaCode; /* 2 */
  uint8_t unused4[12];
  int16_t blackOnly; /* 16 */
  uint8_t unused18[8];
  int16_t callOrderVariant; /* 26: 1 selects the form-feed sequence */
  uint8_t unused28[60];
  int16_t paperSize; /* 88 */
  uint8_t unused90[4];
  int16_t qualityCode; /* 94 */
  uint8_t unused96[10];
  int16_t borderless; /* 106: 1 = borderless page */
  uint8_t unused108[62];
  const HostCommandBlock *commandBlocks; /* 170; null is an empty list */
} JobSettings;

/* One plane's run of packed pixels (most significant bits first). */
typedef struct PlaneLine {
  const uint8_t *data; /* null: no data for this plane */
  int16_t width;       /* pixels in the run, from the first pixel of data */
  int16_t leftSkip;    /* pixels at the left end that are never printed */
  int16_t rightSkip;   /* pixels at the right end that are never printed */
} PlaneLine;

/*
 * One raster line: the line number and one entry per printed plane of the
 * print mode, in plane order, with no entries for planes the mode does not
 * print. A host may pass a shorter record holding only those entries.
 */
typedef struct PlaneLineSet {
  int32_t lineNumber;
  PlaneLine planes[7];
} PlaneLineSet;

/* One delivered block of printer bytes. */
typedef struct ChunkListEntry {
  uint8_t *address;
  uint16_t length;
} ChunkListEntry;

/* The list of blocks a producing call hands to the host. */
typedef struct ChunkList {
  uint16_t count; /* entries to send, in order */
  ChunkListEntry *entries;
} ChunkList;

#pragma pack(pop)

OUTPUT_API OutputResult OUTPUT_CALL OutputOpen(OutputHandle *handle);
OUTPUT_API void OUTPUT_CALL OutputClose(OutputHandle *handle);
OUTPUT_API OutputResult OUTPUT_CALL OutputInit(uint32_t unused1, uint32_t unused2);
OUTPUT_API OutputResult OUTPUT_CALL OutputInitTwo(OutputHandle *handle, const JobSettings *settings,
                                                  int32_t modelCode);
OUTPUT_API OutputResult OUTPUT_CALL OutputInitPart(OutputHandle *handle, const JobSettings *settings);
OUTPUT_API OutputResult OUTPUT_CALL OutputProduce(uint32_t unused1, uint32_t unused2, uint32_t unused3);
OUTPUT_API OutputResult OUTPUT_CALL OutputProduceTwo(OutputHandle *handle, const PlaneLineSet *line,
                                                     ChunkList **list);
OUTPUT_API OutputResult OUTPUT_CALL OutputComplete(OutputHandle *handle, uint32_t unused);
OUTPUT_API OutputResult OUTPUT_CALL OutputFlush(OutputHandle *handle, ChunkList **list);
OUTPUT_API OutputResult OUTPUT_CALL OutputFormFeed(OutputHandle *handle, uint32_t unused1, uint32_t unused2);

#ifdef __cplusplus
}
#endif

/* Layout checks: 32-bit targets have 4-byte addresses, 64-bit targets 8. */
#define INKWEAVE_ADDR_GROWTH (sizeof(void *) == 8 ? 4 : 0)
#ifdef __cplusplus
#define INKWEAVE_LAYOUT_CHECK(cond, msg) static_assert(cond, msg)
#else
#define INKWEAVE_LAYOUT_CHECK(cond, msg) _Static_assert(cond, msg)
#endif
INKWEAVE_LAYOUT_CHECK(sizeof(void *) == 4 || sizeof(void *) == 8, "4- or 8-byte addresses");
INKWEAVE_LAYOUT_CHECK(offsetof(JobSettings, mediaCode) == 2, "JobSettings.mediaCode");
INKWEAVE_LAYOUT_CHECK(offsetof(JobSettings, blackOnly) == 16, "JobSettings.blackOnly");
INKWEAVE_LAYOUT_CHECK(offsetof(JobSettings, callOrderVariant) == 26, "JobSettings.callOrderVariant");
INKWEAVE_LAYOUT_CHECK(offsetof(JobSettings, paperSize) == 88, "JobSettings.paperSize");
INKWEAVE_LAYOUT_CHECK(offsetof(JobSettings, qualityCode) == 94, "JobSettings.qualityCode");
INKWEAVE_LAYOUT_CHECK(offsetof(JobSettings, borderless) == 106, "JobSettings.borderless");
INKWEAVE_LAYOUT_CHECK(offsetof(JobSettings, commandBlocks) == 170, "JobSettings.commandBlocks");
INKWEAVE_LAYOUT_CHECK(offsetof(HostCommandBlock, type) == 0, "HostCommandBlock.type");
INKWEAVE_LAYOUT_CHECK(offsetof(HostCommandBlock, length) == 2, "HostCommandBlock.length");
INKWEAVE_LAYOUT_CHECK(offsetof(HostCommandBlock, data) == 6, "HostCommandBlock.data");
INKWEAVE_LAYOUT_CHECK(offsetof(HostCommandBlock, next) == 10 + INKWEAVE_ADDR_GROWTH, "HostCommandBlock.next");
INKWEAVE_LAYOUT_CHECK(sizeof(HostCommandBlock) == 14 + 2 * INKWEAVE_ADDR_GROWTH, "HostCommandBlock size");
INKWEAVE_LAYOUT_CHECK(offsetof(PlaneLineSet, lineNumber) == 0, "PlaneLineSet.lineNumber");
INKWEAVE_LAYOUT_CHECK(offsetof(PlaneLineSet, planes) == 4, "PlaneLineSet entries");
INKWEAVE_LAYOUT_CHECK(sizeof(PlaneLine) == 10 + INKWEAVE_ADDR_GROWTH, "PlaneLine size");
INKWEAVE_LAYOUT_CHECK(offsetof(PlaneLine, width) == 4 + INKWEAVE_ADDR_GROWTH, "PlaneLine.width");
INKWEAVE_LAYOUT_CHECK(offsetof(PlaneLine, leftSkip) == 6 + INKWEAVE_ADDR_GROWTH, "PlaneLine.leftSkip");
INKWEAVE_LAYOUT_CHECK(offsetof(PlaneLine, rightSkip) == 8 + INKWEAVE_ADDR_GROWTH, "PlaneLine.rightSkip");
INKWEAVE_LAYOUT_CHECK(offsetof(ChunkList, count) == 0, "ChunkList.count");
INKWEAVE_LAYOUT_CHECK(offsetof(ChunkList, entries) == 2, "ChunkList.entries");
INKWEAVE_LAYOUT_CHECK(sizeof(ChunkList) == 6 + INKWEAVE_ADDR_GROWTH, "ChunkList size");
INKWEAVE_LAYOUT_CHECK(offsetof(ChunkListEntry, length) == 4 + INKWEAVE_ADDR_GROWTH, "ChunkListEntry.length");
INKWEAVE_LAYOUT_CHECK(sizeof(ChunkListEntry) == 6 + INKWEAVE_ADDR_GROWTH, "ChunkListEntry size");
#undef INKWEAVE_LAYOUT_CHECK

#endif /* INKWEAVE_OUTPUT_H */
