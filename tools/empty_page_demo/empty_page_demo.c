/*
 * Runs one job of one empty page through the entry points, on the default
 * settings (media code 0, quality code 10, paper size 1, not borderless),
 * and prints the delivered printer bytes in hexadecimal, one command a line.
 */
#include <inkweave/output.h>

#include <stdio.h>
#include <string.h>

/* Prints a delivered stream: each whole ESC ( z command on a line of its
 * own, led by its letter; whatever does not parse as one, 16 bytes a line. */
static void printStream(const uint8_t *bytes, size_t size) {
  size_t i = 0;
  while (i < size) {
    size_t length = size - i < 16 ? size - i : 16;
    char letter = '?';
    if (size - i >= 10 && bytes[i] == 0x1B && bytes[i + 1] == 0x28 && bytes[i + 2] == 0x7A) {
      const size_t total = (size_t)(bytes[i + 3] | bytes[i + 4] << 8) + 5;
      if (total >= 10 && total <= size - i) {
        length = total;
        letter = (char)bytes[i + 9];
      }
    }
    printf("%c ", letter);
    for (size_t k = 0; k < length; ++k) printf(" %02x", bytes[i + k]);
    printf("\n");
    i += length;
  }
}

/* Prints one delivery, block by block. */
static void printDelivery(const ChunkList *list) {
  const ChunkListEntry *entries = list->entries;
  const unsigned count = list->count;
  unsigned total = 0;
  for (unsigned i = 0; i < count; ++i) total += entries[i].length;
  printf("delivered %u bytes in %u block(s)\n", total, count);
  for (unsigned i = 0; i < count; ++i) printStream(entries[i].address, entries[i].length);
}

/* Reports a failed call and says so to the caller. */
static int failed(const char *call, OutputResult result, OutputResult expected) {
  if (result == expected) return 0;
  fprintf(stderr, "%s returned 0x%04X, expected 0x%04X\n", call, (unsigned)result, (unsigned)expected);
  return 1;
}

int main(void) {
  OutputHandle handle = NULL;
  if (failed("OutputOpen", OutputOpen(&handle), OUTPUT_OPENED)) return 1;

  JobSettings settings;
  memset(&settings, 0, sizeof settings);
  settings.mediaCode = 0;
  settings.qualityCode = 10;
  settings.paperSize = 1;
  settings.borderless = 0;
  printf("empty page: media code %d, quality code %d, paper size %d, borderless %d\n", settings.mediaCode,
         settings.qualityCode, settings.paperSize, settings.borderless);

  ChunkList *list = NULL;
  int status = failed("OutputInitTwo", OutputInitTwo(&handle, &settings, OUTPUT_INTERFACE_MODEL), OUTPUT_OK) ||
               failed("OutputInitPart", OutputInitPart(&handle, &settings), OUTPUT_OK) ||
               failed("OutputFlush", OutputFlush(&handle, &list), OUTPUT_OK);
  if (!status) {
    printDelivery(list);
    status = failed("OutputComplete", OutputComplete(&handle, 0), OUTPUT_OK);
  }
  OutputClose(&handle);
  if (!status) printf("job complete\n");
  return status;
}
