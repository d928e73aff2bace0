/* c_caller.c: a caller in plain C, the way the program (or any other
 * program) uses the libraries: dlopen the shared library from a folder,
 * dlsym the entry, call it with a command line and a buffer. Checks that
 * only the entries are exported, that a bad command line fails with a
 * report, and that the buffer size is respected. */
#include "archive/lib/include/archiver_watch.h"
#include "archive/lib/include/unlha32.h"
#include "archive/lib/include/unzip32.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

static int failures = 0;

static void expect(int condition, const char* what) {
  if (!condition) {
    fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

static void* load(const char* folder, const char* name) {
  char path[4096];
  snprintf(path, sizeof path, "%s/%s", folder, name);
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == NULL) fprintf(stderr, "dlopen %s: %s\n", path, dlerror());
  return handle;
}

int main(int argc, char** argv) {
  const char* folder = argc > 1 ? argv[1] : ".";
  void* unlha = load(folder, "libunlha32.so");
  void* unzip = load(folder, "libunzip32.so");
  expect(unlha != NULL && unzip != NULL, "both libraries load");
  if (unlha == NULL || unzip == NULL) return 1;

  UnlhaEntry lha = (UnlhaEntry)dlsym(unlha, "Unlha");
  UnZipEntry zip = (UnZipEntry)dlsym(unzip, "UnZip");
  expect(lha != NULL && zip != NULL, "the entries are found");
  expect(dlsym(unlha, "UnZip") == NULL && dlsym(unzip, "Unlha") == NULL, "each library has only its own entry");
  expect(dlsym(unlha, "_ZN6kavrel3arc8crc16ArcEPKhmt") == NULL, "internal functions are not exported");
  if (lha == NULL || zip == NULL) return 1;

  /* The second entries: a caller's cancel flag stops the next call. */
  ArchiverSetWatch lhaWatch = (ArchiverSetWatch)dlsym(unlha, "UnlhaSetWatch");
  ArchiverSetWatch zipWatch = (ArchiverSetWatch)dlsym(unzip, "UnZipSetWatch");
  expect(lhaWatch != NULL && zipWatch != NULL, "the watch entries are found");
  expect(dlsym(unlha, "UnZipSetWatch") == NULL, "each library has only its own watch entry");
  if (lhaWatch != NULL && zipWatch != NULL) {
    int32_t stop = 1;
    ArchiverWatch watch = {&stop, NULL, NULL};
    expect(lhaWatch(&watch) == 0 && zipWatch(&watch) == 0, "a watch is taken");
    expect(lhaWatch(NULL) == 0 && zipWatch(NULL) == 0, "and removed");
  }

  char buffer[30000];
  memset(buffer, 0, sizeof buffer);
  int32_t result = lha(0, "z \"C:\\a.lzh\"", buffer, sizeof buffer);
  expect(result != 0, "an unknown command fails");
  expect(strstr(buffer, "not understood") != NULL, "and says why");

  memset(buffer, 0, sizeof buffer);
  result = zip(0, "-q", buffer, sizeof buffer);
  expect(result != 0 && buffer[0] != '\0', "UnZip refuses an unknown switch with a report");

  memset(buffer, 'x', sizeof buffer);
  result = lha(0, "bad", buffer, 1);
  expect(result != 0 && buffer[0] == '\0' && buffer[1] == 'x', "a buffer of 1 byte gets only the NUL");
  result = lha(0, "bad", buffer, 0);
  expect(result != 0 && buffer[0] == '\0' && buffer[1] == 'x', "a buffer of 0 bytes is not touched");
  memset(buffer, 'x', sizeof buffer);
  result = lha(0, "bad", buffer, 10);
  expect(buffer[9] == '\0' && buffer[10] == 'x' && strlen(buffer) == 9, "a short buffer is filled and terminated");
  result = lha(0, NULL, buffer, sizeof buffer);
  expect(result != 0, "no command line fails");

  printf("%d passed, %d failed\n", failures == 0 ? 1 : 0, failures == 0 ? 0 : 1);
  return failures == 0 ? 0 : 1;
}
