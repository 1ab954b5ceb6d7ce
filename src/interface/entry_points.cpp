// The ten exported entry points: each translates the C interface into the
// context operation of the same name.
#include <inkweave/output.h>

#include "interface/operations.h"

extern "C" {

OUTPUT_API OutputResult OUTPUT_CALL OutputOpen(OutputHandle* handle) { return inkweave::openContext(handle); }

OUTPUT_API void OUTPUT_CALL OutputClose(OutputHandle* handle) { inkweave::closeContext(handle); }

OUTPUT_API OutputResult OUTPUT_CALL OutputInit(uint32_t, uint32_t) { return OUTPUT_UNSUPPORTED; }

OUTPUT_API OutputResult OUTPUT_CALL OutputInitTwo(OutputHandle* handle, const JobSettings* settings,
                                                  int32_t modelCode) {
  // The model code travels in a 32-bit slot and is read as signed 16-bit.
  return inkweave::initJob(handle, settings, static_cast<int16_t>(modelCode));
}

OUTPUT_API OutputResult OUTPUT_CALL OutputInitPart(OutputHandle* handle, const JobSettings* settings) {
  return inkweave::initPage(handle, settings);
}

OUTPUT_API OutputResult OUTPUT_CALL OutputProduce(uint32_t, uint32_t, uint32_t) { return OUTPUT_UNSUPPORTED; }

OUTPUT_API OutputResult OUTPUT_CALL OutputProduceTwo(OutputHandle* handle, const PlaneLineSet* line,
                                                     ChunkList** list) {
  return inkweave::produceLine(handle, line, list);
}

OUTPUT_API OutputResult OUTPUT_CALL OutputComplete(OutputHandle* handle, uint32_t) {
  return inkweave::completeOutput(handle);
}

OUTPUT_API OutputResult OUTPUT_CALL OutputFlush(OutputHandle* handle, ChunkList** list) {
  return inkweave::flushPage(handle, list);
}

OUTPUT_API OutputResult OUTPUT_CALL OutputFormFeed(OutputHandle* handle, uint32_t, uint32_t) {
  return inkweave::formFeed(handle);
}

}  // extern "C"
