/*
 * A host for the inkweave library that uses only what a driver sees: the
 * library loaded by name at run time and its ten exports resolved by name.
 *
 * On Windows it loads inkweave.dll with LoadLibrary and calls the exports
 * through standard-call function types of its own, so a mismatch in the
 * calling convention or the export names shows here. Built natively, the same
 * source loads the shared object with dlopen; both builds can write every
 * delivered byte of the job to a file, and the two files must be equal.
 *
 *   win_host [--library FILE] [--out FILE]
 *
 * After the empty page it prints pages of random halftone in several print
 * modes, so the comparison covers every stage of the pass engine.
 *
 * Prints one PASS or FAIL line per check; the exit status is 1 when any
 * check failed and 2 when the library could not be used at all.
 */
#include <inkweave/output.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
typedef HMODULE HostLibrary;
#define HOST_DEFAULT_LIBRARY "inkweave.dll"
#else
#include <dlfcn.h>
typedef void *HostLibrary;
#define HOST_DEFAULT_LIBRARY "libinkweave.so"
#endif

/* The exports' calling convention, stated here rather than taken from the
 * library's header. */
#if defined(_WIN32) && defined(__i386__)
#define HOST_CALL __stdcall
#else
#define HOST_CALL
#endif

typedef OutputResult(HOST_CALL *OpenFn)(OutputHandle *);
typedef void(HOST_CALL *CloseFn)(OutputHandle *);
typedef OutputResult(HOST_CALL *InitFn)(uint32_t, uint32_t);
typedef OutputResult(HOST_CALL *InitTwoFn)(OutputHandle *, const JobSettings *, int32_t);
typedef OutputResult(HOST_CALL *InitPartFn)(OutputHandle *, const JobSettings *);
typedef OutputResult(HOST_CALL *ProduceFn)(uint32_t, uint32_t, uint32_t);
typedef OutputResult(HOST_CALL *ProduceTwoFn)(OutputHandle *, const PlaneLineSet *, ChunkList **);
typedef OutputResult(HOST_CALL *CompleteFn)(OutputHandle *, uint32_t);
typedef OutputResult(HOST_CALL *FlushFn)(OutputHandle *, ChunkList **);
typedef OutputResult(HOST_CALL *FormFeedFn)(OutputHandle *, uint32_t, uint32_t);

/* The ten exports of one loaded library. */
typedef struct HostApi {
  OpenFn open;
  CloseFn close;
  InitFn init;
  InitTwoFn initTwo;
  InitPartFn initPart;
  ProduceFn produce;
  ProduceTwoFn produceTwo;
  CompleteFn complete;
  FlushFn flush;
  FormFeedFn formFeed;
} HostApi;

typedef void (*HostProc)(void);

/* Every byte the library delivered during a job, in sending order. */
typedef struct ByteSink {
  uint8_t *bytes;
  size_t size;
  size_t capacity;
} ByteSink;

static int failures = 0;

/* Records one check: a PASS or FAIL line, and the failure count. */
static int check(int ok, const char *what) {
  printf("%s: %s\n", ok ? "PASS" : "FAIL", what);
  if (!ok) ++failures;
  return ok;
}

/* Records a check of an entry point's result against the expected code. */
static int checkResult(const char *what, unsigned got, unsigned expected) {
  char line[160];
  snprintf(line, sizeof line, "%s returns 0x%04X (expected 0x%04X)", what, got, expected);
  return check(got == expected, line);
}

static HostLibrary openLibrary(const char *file) {
#if defined(_WIN32)
  return LoadLibraryA(file);
#else
  return dlopen(file, RTLD_NOW | RTLD_LOCAL);
#endif
}

static void closeLibrary(HostLibrary library) {
#if defined(_WIN32)
  FreeLibrary(library);
#else
  dlclose(library);
#endif
}

static HostProc resolve(HostLibrary library, const char *name) {
#if defined(_WIN32)
  return (HostProc)GetProcAddress(library, name);
#else
  return (HostProc)dlsym(library, name);
#endif
}

/* Resolves all ten exports by their plain names; 0 when every one is there. */
static int resolveApi(HostLibrary library, HostApi *api) {
  HostProc procs[10];
  static const char *const names[10] = {
      "OutputOpen",       "OutputClose",    "OutputInit",  "OutputInitTwo",  "OutputInitPart",
      "OutputProduce",    "OutputProduceTwo", "OutputComplete", "OutputFlush", "OutputFormFeed"};
  int missing = 0;
  for (int i = 0; i < 10; ++i) {
    char line[80];
    procs[i] = resolve(library, names[i]);
    snprintf(line, sizeof line, "export %s resolved", names[i]);
    if (!check(procs[i] != NULL, line)) ++missing;
  }
  if (missing) return -1;
  api->open = (OpenFn)procs[0];
  api->close = (CloseFn)procs[1];
  api->init = (InitFn)procs[2];
  api->initTwo = (InitTwoFn)procs[3];
  api->initPart = (InitPartFn)procs[4];
  api->produce = (ProduceFn)procs[5];
  api->produceTwo = (ProduceTwoFn)procs[6];
  api->complete = (CompleteFn)procs[7];
  api->flush = (FlushFn)procs[8];
  api->formFeed = (FormFeedFn)procs[9];
  return 0;
}

/* Appends the bytes of one delivery, as a printer port would receive them. */
static int collect(ByteSink *sink, const ChunkList *list) {
  const uint16_t count = list->count;
  const ChunkListEntry *entries = list->entries;
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t *address = entries[i].address;
    const size_t length = entries[i].length;
    if (sink->size + length > sink->capacity) {
      size_t capacity = sink->capacity ? sink->capacity : 4096;
      while (capacity < sink->size + length) capacity *= 2;
      uint8_t *grown = realloc(sink->bytes, capacity);
      if (!grown) return -1;
      sink->bytes = grown;
      sink->capacity = capacity;
    }
    if (length) memcpy(sink->bytes + sink->size, address, length);
    sink->size += length;
  }
  return 0;
}

static void printHex(const char *label, const uint8_t *bytes, size_t size) {
  printf("  %s (%u bytes):", label, (unsigned)size);
  for (size_t i = 0; i < size; ++i) printf("%s%02X", i % 16 ? " " : "\n    ", bytes[i]);
  printf("\n");
}

/* Checks delivered bytes against the expected stream; on a mismatch prints both. */
static void checkBytes(const char *what, const uint8_t *got, size_t gotSize, const uint8_t *expected,
                       size_t expectedSize) {
  const int same = gotSize == expectedSize && memcmp(got, expected, gotSize) == 0;
  if (!check(same, what)) {
    printHex("delivered", got, gotSize);
    printHex("expected", expected, expectedSize);
  }
}

/*
 * The stream of a page on which no line held data, for media code 0, quality
 * code 10 (quality index 2), paper size 1, not borderless, colour: print mode
 * 2. Every command is ESC ( z, length, model code 0x1610, 0, class, letter,
 * parameters.
 */
static const uint8_t emptyPageStream[] = {
    /* H: page start */
    0x1B, 0x28, 0x7A, 0x05, 0x00, 0x16, 0x10, 0x00, 0x00, 0x48,
    /* h: colour job, media code 0, not borderless, quality index 2, mode parameters 3 and 1 */
    0x1B, 0x28, 0x7A, 0x0C, 0x00, 0x16, 0x10, 0x00, 0x01, 0x68, 0x00, 0x00, 0x00, 0x02, 0x03, 0x01, 0x00,
    /* b: no host ESC ( q parameter */
    0x1B, 0x28, 0x7A, 0x06, 0x00, 0x16, 0x10, 0x00, 0x01, 0x62, 0x00,
    /* r: column blocks of 128 dots */
    0x1B, 0x28, 0x7A, 0x07, 0x00, 0x16, 0x10, 0x00, 0x01, 0x72, 0x80, 0x00,
    /* f: paper size 1 on media code 0 */
    0x1B, 0x28, 0x7A, 0x06, 0x00, 0x16, 0x10, 0x00, 0x01, 0x66, 0x00,
    /* m: a feed of 0 */
    0x1B, 0x28, 0x7A, 0x08, 0x00, 0x16, 0x10, 0x00, 0x02, 0x6D, 0x00, 0x00, 0x00,
    /* N: page end */
    0x1B, 0x28, 0x7A, 0x05, 0x00, 0x16, 0x10, 0x00, 0x00, 0x4E,
};

/* Runs one job of one empty page through the exports, checking every result
 * and the page's delivered bytes; the bytes go to sink as well. */
static void runEmptyPageJob(const HostApi *api, ByteSink *sink) {
  checkResult("OutputInit", api->init(0, 0), OUTPUT_UNSUPPORTED);
  checkResult("OutputProduce", api->produce(0, 0, 0), OUTPUT_UNSUPPORTED);

  OutputHandle noContext = NULL;
  checkResult("OutputFormFeed without a context", api->formFeed(&noContext, 0, 0), OUTPUT_OK);

  OutputHandle handle = NULL;
  checkResult("OutputOpen", api->open(&handle), OUTPUT_OPENED);
  if (!check(handle != NULL, "OutputOpen stores a handle")) return;

  JobSettings settings;
  memset(&settings, 0, sizeof settings);
  settings.mediaCode = 0;
  settings.qualityCode = 10;
  settings.paperSize = 1;
  settings.borderless = 0;
  checkResult("OutputInitTwo with model code 317", api->initTwo(&handle, &settings, OUTPUT_INTERFACE_MODEL),
              OUTPUT_OK);
  checkResult("OutputInitPart", api->initPart(&handle, &settings), OUTPUT_OK);
  /* Not part of the standard call order: refused silently, nothing changes. */
  checkResult("OutputFormFeed on an open page", api->formFeed(&handle, 0, 0), OUTPUT_OK);

  ChunkList *list = NULL;
  if (checkResult("OutputFlush of an empty page", api->flush(&handle, &list), OUTPUT_OK) &&
      check(list != NULL, "OutputFlush delivers a chunk list")) {
    const size_t start = sink->size;
    if (check(collect(sink, list) == 0, "delivered bytes collected"))
      checkBytes("empty page sends H h b r f m N", sink->bytes + start, sink->size - start, emptyPageStream,
                 sizeof emptyPageStream);
    checkResult("OutputComplete", api->complete(&handle, 0), OUTPUT_OK);
  }

  api->close(&handle);
  check(handle == NULL, "OutputClose clears the handle");
}

/* A small deterministic generator, the same on every platform. */
static uint32_t nextRandom(uint32_t *state) {
  *state = *state * 1664525u + 1013904223u;
  return *state >> 8;
}

/* Settings of the printed pages and the bits per pixel of the planes their
 * print modes take, in plane order. */
typedef struct PrintedPage {
  const char *name;
  int16_t mediaCode, qualityCode, paperSize, borderless;
  int planes;
  int bits[7];
  int32_t lines;
} PrintedPage;

static const PrintedPage printedPages[] = {
    {"print mode 3", 7, 10, 1, 0, 4, {2, 2, 2, 1}, 300},
    {"print mode 5", 29, 15, 1, 0, 3, {4, 4, 4}, 300},
    {"print mode 10", 26, 0, 1, 0, 3, {4, 4, 4}, 300},
    {"print mode 0", 0, 20, 1, 0, 4, {1, 1, 1, 1}, 300},
    {"print mode 2", 0, 10, 1, 0, 4, {2, 2, 2, 1}, 300},
    {"print mode 13", 0, 5, 1, 0, 1, {1}, 300},
    /* Borderless with every page-edge phase and the ink estimate. */
    {"print mode 9, borderless", 15, 5, 50, 1, 3, {4, 4, 4}, 3200},
};

/* Prints one page of random halftone with blank gaps and appends its bytes. */
static void runPrintedPageJob(const HostApi *api, ByteSink *sink, const PrintedPage *page) {
  static uint8_t pixels[7][700];
  char what[96];
  OutputHandle handle = NULL;
  if (api->open(&handle) != OUTPUT_OPENED) {
    check(0, "OutputOpen for a printed page");
    return;
  }
  JobSettings settings;
  memset(&settings, 0, sizeof settings);
  settings.mediaCode = page->mediaCode;
  settings.qualityCode = page->qualityCode;
  settings.paperSize = page->paperSize;
  settings.borderless = page->borderless;
  int ok = api->initTwo(&handle, &settings, OUTPUT_INTERFACE_MODEL) == OUTPUT_OK &&
           api->initPart(&handle, &settings) == OUTPUT_OK;
  uint32_t state = 12345u + (uint32_t)page->lines;
  ChunkList *list = NULL;
  for (int32_t line = 0; ok && line < page->lines; ++line) {
    if (line % 97 > 80) continue; /* blank stretches */
    PlaneLineSet set;
    memset(&set, 0, sizeof set);
    set.lineNumber = line;
    for (int j = 0; j < page->planes; ++j) {
      const int bytes = 600 * page->bits[j] / 8;
      for (int k = 0; k < bytes; ++k) {
        const uint32_t r = nextRandom(&state);
        pixels[j][k] = (r & 3u) == 0 ? (uint8_t)(r >> 8) : 0;
      }
      set.planes[j].data = pixels[j];
      set.planes[j].width = 600;
      set.planes[j].leftSkip = (int16_t)(line % 5);
    }
    ok = api->produceTwo(&handle, &set, &list) == OUTPUT_OK && collect(sink, list) == 0 &&
         api->complete(&handle, 0) == OUTPUT_OK;
  }
  ok = ok && api->flush(&handle, &list) == OUTPUT_OK && collect(sink, list) == 0 &&
       api->complete(&handle, 0) == OUTPUT_OK;
  snprintf(what, sizeof what, "%s page printed", page->name);
  check(ok, what);
  api->close(&handle);
}

static int writeFile(const char *file, const ByteSink *sink) {
  FILE *out = fopen(file, "wb");
  if (!out) return -1;
  const size_t written = sink->size ? fwrite(sink->bytes, 1, sink->size, out) : 0;
  const int closed = fclose(out);
  return written == sink->size && closed == 0 ? 0 : -1;
}

int main(int argc, char **argv) {
  const char *libraryFile = HOST_DEFAULT_LIBRARY;
  const char *outFile = NULL;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--library") == 0 && i + 1 < argc) {
      libraryFile = argv[++i];
    } else if (strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
      outFile = argv[++i];
    } else {
      fprintf(stderr, "usage: %s [--library FILE] [--out FILE]\n", argv[0]);
      return 2;
    }
  }

  HostLibrary library = openLibrary(libraryFile);
  if (!check(library != NULL, "library loaded")) {
    fprintf(stderr, "cannot load %s\n", libraryFile);
    return 2;
  }
  HostApi api;
  if (resolveApi(library, &api) != 0) {
    closeLibrary(library);
    return 2;
  }

  ByteSink sink = {NULL, 0, 0};
  runEmptyPageJob(&api, &sink);
  for (size_t i = 0; i < sizeof printedPages / sizeof printedPages[0]; ++i)
    runPrintedPageJob(&api, &sink, &printedPages[i]);
  if (outFile) check(writeFile(outFile, &sink) == 0, "delivered bytes written");

  free(sink.bytes);
  closeLibrary(library);
  printf("%s: %d check(s) failed\n", failures ? "FAIL" : "PASS", failures);
  return failures ? 1 : 0;
}
