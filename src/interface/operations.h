// What each entry point does, in its order of checks, work and commit. The
// exported functions only translate the C interface into these calls.
#pragma once

#include <inkweave/output.h>

namespace inkweave {

OutputResult openContext(OutputHandle* handle);
void closeContext(OutputHandle* handle);
OutputResult initJob(OutputHandle* handle, const JobSettings* settings, int16_t modelCode);
OutputResult initPage(OutputHandle* handle, const JobSettings* settings);
OutputResult produceLine(OutputHandle* handle, const PlaneLineSet* line, ChunkList** list);
OutputResult completeOutput(OutputHandle* handle);
OutputResult flushPage(OutputHandle* handle, ChunkList** list);
OutputResult formFeed(OutputHandle* handle);

}  // namespace inkweave
