#include "interface/operations.h"

#include <initializer_list>

#include "accounting/dot_counters.h"
#include "accounting/ink_estimate.h"
#include "commands/control_commands.h"
#include "config/feed_sequences.h"
#include "config/mode_traits.h"
#include "config/print_modes.h"
#include "interface/context.h"
#include "interface/memory.h"
#include "passes/edge_control.h"
#include "passes/head_motion.h"
#include "passes/pass_engine.h"
#include "raster/band_store.h"
#include "raster/line_intake.h"
#include "raster/mask_tables.h"
#include "raster/row_composer.h"

namespace inkweave {
namespace {

constexpr int16_t kModelCode = 0x1610;

// The context behind the host's handle variable; a null variable address
// counts as a null handle.
OutputContext* contextOf(OutputHandle* handle) {
  if (handle == nullptr || *handle == nullptr) return nullptr;
  return lockBlock(static_cast<OutputContext*>(*handle));
}

OutputResult commitOrRefuse(OutputContext& ctx, int16_t operation) {
  return commitCallOrder(&ctx.callOrder, operation) != 0 ? OUTPUT_REFUSED : OUTPUT_OK;
}

// Ends a producing call: hands the chain to the host unless an allocation of
// this call failed, then commits. A call whose output was lost reports it and
// leaves the call order where it was.
OutputResult deliverAndCommit(OutputContext& ctx, ChunkList** list, int16_t operation) {
  if (ctx.delivery.allocationFailed == 0) deliverChunks(ctx, list);
  if (ctx.delivery.allocationFailed != 0) return OUTPUT_NO_MEMORY;
  return commitOrRefuse(ctx, operation);
}

}  // namespace

OutputResult openContext(OutputHandle* handle) {
  if (handle == nullptr) return OUTPUT_OPEN_FAILED;
  *handle = nullptr;
  auto* ctx = allocRecord<OutputContext>();
  if (ctx == nullptr) return OUTPUT_OPEN_FAILED;
  // Until a page binds its mode's traits, the defaults stand in for them.
  clearPrintMode(*ctx);
  if (openDelivery(*ctx)) {
    if (createCallOrder(&ctx->callOrder) == 0) {
      *handle = ctx;
      return OUTPUT_OPENED;
    }
    closeDelivery(*ctx);
  }
  releaseBlock(ctx);
  return OUTPUT_OPEN_FAILED;
}

void closeContext(OutputHandle* handle) {
  OutputContext* ctx = contextOf(handle);
  if (ctx == nullptr) return;
  releaseBlock(ctx->callOrder);
  // Whatever a host left behind by closing mid-page or before OutputComplete.
  releaseBandStores(*ctx);
  closeDelivery(*ctx);
  releaseRaw(ctx);
  *handle = nullptr;
}

OutputResult initJob(OutputHandle* handle, const JobSettings* settings, int16_t modelCode) {
  OutputContext* ctx = contextOf(handle);
  if (ctx == nullptr) return OUTPUT_NO_MEMORY;
  if (settings == nullptr) return OUTPUT_REFUSED;
  if (chooseCallOrderVariant(&ctx->callOrder, settings) != 0) return OUTPUT_REFUSED;
  if (checkCallOrder(&ctx->callOrder, kOpInitJob) < 0) return OUTPUT_REFUSED;
  if (modelCode != OUTPUT_INTERFACE_MODEL) return OUTPUT_UNSUPPORTED;

  ctx->job.modelCode = kModelCode;
  startJobDelivery(*ctx);
  resetHeadForJob(*ctx);

  applyJobSettings(*ctx, *settings);
  clearPrintMode(*ctx);  // until a page selects one
  loadHeadColumnOffsets(*ctx);
  ctx->job.randomTable = randomTable.data();
  ctx->job.popcountTable = popcountTable.data();
  ctx->job.rowKernels = &bestRowKernels();

  if (!ensureFirstChunk(*ctx)) return OUTPUT_NO_MEMORY;
  return commitOrRefuse(*ctx, kOpInitJob);
}

OutputResult initPage(OutputHandle* handle, const JobSettings* settings) {
  OutputContext* ctx = contextOf(handle);
  if (ctx == nullptr) return OUTPUT_NO_MEMORY;
  if (settings == nullptr) return OUTPUT_REFUSED;
  if (checkCallOrder(&ctx->callOrder, kOpInitPage) < 0) return OUTPUT_REFUSED;
  // A list that never ends would make the command scan loop for ever.
  if (!commandListEnds(settings->commandBlocks)) return OUTPUT_REFUSED;
  const int16_t applied = applyPageSettings(*ctx, *settings);
  if (applied != 0) return static_cast<OutputResult>(applied);

  startPageEdges(*ctx);
  if (ctx->page.dotCountEnabled == 1) clearBandDots(*ctx);
  if (ctx->job.borderless == 1) initInkEstimate(*ctx);
  loadFeedSequences(*ctx);
  loadHeadOffsets(*ctx);
  resetHeadForPage(*ctx);
  startLineIntake(*ctx);
  scanHostCommands(*ctx, *settings);

  // A page of the form-feed sequence may still hold the previous page's rows.
  releaseBandStores(*ctx);
  const int16_t allocated = allocateBandStores(*ctx);
  if (allocated != 0) return static_cast<OutputResult>(allocated);
  return commitOrRefuse(*ctx, kOpInitPage);
}

OutputResult produceLine(OutputHandle* handle, const PlaneLineSet* line, ChunkList** list) {
  OutputContext* ctx = contextOf(handle);
  if (ctx == nullptr) return OUTPUT_NO_MEMORY;
  if (checkCallOrder(&ctx->callOrder, kOpProduceLine) < 0) return OUTPUT_REFUSED;
  if (ctx->delivery.outputPending == 1) return OUTPUT_REFUSED;
  if (list == nullptr) return OUTPUT_REFUSED;
  if (line == nullptr) return OUTPUT_BAD_LINE;
  resetChunks(*ctx);
  TrimmedLine trimmed;
  if (trimHostLine(*ctx, *line, trimmed) != 0) return OUTPUT_BAD_LINE;
  beginLine(*ctx, trimmed);
  if (trimmed.hasData) {
    // The page's first data starts it; rows skipped since the last data
    // complete their passes before this line is stored.
    if (ctx->head.pageStartPending != 0) startPage(*ctx);
    catchUpPasses(*ctx);
  }
  storeLine(*ctx, trimmed);
  runDuePasses(*ctx);
  return deliverAndCommit(*ctx, list, kOpProduceLine);
}

OutputResult completeOutput(OutputHandle* handle) {
  OutputContext* ctx = contextOf(handle);
  if (ctx == nullptr) return OUTPUT_NO_MEMORY;
  if (checkCallOrder(&ctx->callOrder, kOpComplete) < 0) return OUTPUT_REFUSED;
  releaseChunks(*ctx);
  return commitOrRefuse(*ctx, kOpComplete);
}

OutputResult flushPage(OutputHandle* handle, ChunkList** list) {
  OutputContext* ctx = contextOf(handle);
  if (ctx == nullptr) return OUTPUT_NO_MEMORY;
  if (checkCallOrder(&ctx->callOrder, kOpFlush) < 0) return OUTPUT_REFUSED;
  if (list == nullptr) return OUTPUT_REFUSED;
  resetChunks(*ctx);

  if (ctx->page.printMode == kNoPrintMode) {
    // No page has a print mode (form-feed sequence before its first page, or
    // after a page whose settings had none): nothing to send.
    return deliverAndCommit(*ctx, list, kOpFlush);
  }
  if (ctx->head.pageStartPending == 1) {
    // No line of the page held data: the fixed sequence of an empty page.
    for (const char letter : {'H', 'h', 'b', 'r', 'f', 'm', 'N'}) sendCommand(*ctx, static_cast<uint8_t>(letter));
  } else {
    drainPasses(*ctx);
    if (ctx->delivery.allocationFailed != 0) return OUTPUT_NO_MEMORY;
    if (ctx->page.dotCountEnabled != 0) emitBandReport(*ctx);
    if (ctx->job.borderless == 1) emitInkEstimate(*ctx);
    sendCommand(*ctx, 'N');
  }
  const OutputResult result = deliverAndCommit(*ctx, list, kOpFlush);
  if (result == OUTPUT_OK) releaseBandStores(*ctx);
  return result;
}

OutputResult formFeed(OutputHandle* handle) {
  OutputContext* ctx = contextOf(handle);
  if (ctx == nullptr) return OUTPUT_OK;
  if (checkCallOrder(&ctx->callOrder, kOpFormFeed) == 0) commitCallOrder(&ctx->callOrder, kOpFormFeed);
  return OUTPUT_OK;
}

}  // namespace inkweave
