/*
 * A host program built against an installed inkweave: prints one page with
 * dots and one empty page on mode 2's settings (media code 0, quality code
 * 10, paper size 1), collects every delivered byte and checks the calls'
 * results and the streams' first and last commands.
 */
#include <inkweave/output.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kLines = 24, kWidth = 512 };

/* The delivered bytes of one job. */
typedef struct Stream {
  uint8_t *bytes;
  size_t size;
} Stream;

static int collect(Stream *stream, const ChunkList *list) {
  for (uint16_t i = 0; i < list->count; ++i) {
    const size_t length = list->entries[i].length;
    uint8_t *grown = realloc(stream->bytes, stream->size + length);
    if (grown == NULL) return 0;
    memcpy(grown + stream->size, list->entries[i].address, length);
    stream->bytes = grown;
    stream->size += length;
  }
  return 1;
}

static int expect(const char *call, OutputResult result, OutputResult expected) {
  if (result == expected) return 1;
  fprintf(stderr, "consumer: %s returned 0x%04X, expected 0x%04X\n", call, (unsigned)result, (unsigned)expected);
  return 0;
}

/* One page; with dots, every line carries levels in all four planes. */
static int printPage(int withDots, Stream *stream) {
  /* Planes 0 to 2 hold 2 bits per pixel, plane 3 (black) 1 bit. */
  static uint8_t colour[kWidth / 4];
  static uint8_t black[kWidth / 8];
  memset(colour, 0x5A, sizeof colour);
  memset(black, 0xC3, sizeof black);

  OutputHandle handle = NULL;
  if (!expect("OutputOpen", OutputOpen(&handle), OUTPUT_OPENED)) return 0;
  JobSettings settings;
  memset(&settings, 0, sizeof settings);
  settings.mediaCode = 0;
  settings.qualityCode = 10;
  settings.paperSize = 1;

  ChunkList *list = NULL;
  int ok = expect("OutputInitTwo", OutputInitTwo(&handle, &settings, OUTPUT_INTERFACE_MODEL), OUTPUT_OK) &&
           expect("OutputInitPart", OutputInitPart(&handle, &settings), OUTPUT_OK);
  for (int32_t y = 0; ok && withDots && y < kLines; ++y) {
    PlaneLineSet line;
    memset(&line, 0, sizeof line);
    line.lineNumber = 100 + y;
    for (int p = 0; p < 4; ++p) {
      line.planes[p].data = p == 3 ? black : colour;
      line.planes[p].width = kWidth;
    }
    ok = expect("OutputProduceTwo", OutputProduceTwo(&handle, &line, &list), OUTPUT_OK) && collect(stream, list) &&
         expect("OutputComplete", OutputComplete(&handle, 0), OUTPUT_OK);
  }
  ok = ok && expect("OutputFlush", OutputFlush(&handle, &list), OUTPUT_OK) && collect(stream, list) &&
       expect("OutputComplete", OutputComplete(&handle, 0), OUTPUT_OK);
  OutputClose(&handle);
  if (handle != NULL) {
    fprintf(stderr, "consumer: OutputClose left the handle set\n");
    ok = 0;
  }
  return ok;
}

/* A page opens with the page start command and closes with the page end. */
static int framed(const char *name, const Stream *stream) {
  static const uint8_t start[10] = {0x1B, 0x28, 0x7A, 0x05, 0x00, 0x16, 0x10, 0x00, 0x00, 'H'};
  static const uint8_t end[10] = {0x1B, 0x28, 0x7A, 0x05, 0x00, 0x16, 0x10, 0x00, 0x00, 'N'};
  if (stream->size >= 20 && memcmp(stream->bytes, start, 10) == 0 &&
      memcmp(stream->bytes + stream->size - 10, end, 10) == 0)
    return 1;
  fprintf(stderr, "consumer: the %s page (%zu bytes) is not framed by page start and page end\n", name, stream->size);
  return 0;
}

int main(void) {
  Stream page = {NULL, 0};
  Stream empty = {NULL, 0};
  int ok = printPage(1, &page) && printPage(0, &empty) && framed("printed", &page) && framed("empty", &empty);
  if (ok && page.size <= empty.size) {
    fprintf(stderr, "consumer: the page with dots (%zu bytes) is no longer than the empty page (%zu bytes)\n",
            page.size, empty.size);
    ok = 0;
  }
  if (ok) printf("consumer: printed page %zu bytes, empty page %zu bytes\n", page.size, empty.size);
  free(page.bytes);
  free(empty.bytes);
  return ok ? 0 : 1;
}
