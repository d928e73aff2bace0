/* extract_call.c: calls an archiver library's entry once, the way the
 * program does (dlopen, 30000-byte buffer), for extract_bench.sh.
 * usage: extract_call LIBRARY ENTRY COMMAND-LINE; prints the report's last
 * line, exits with the entry's result. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

typedef int32_t (*Entry)(uint32_t, const char*, char*, uint32_t);

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s LIBRARY ENTRY COMMAND-LINE\n", argv[0]);
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW);
  if (!library) {
    fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  Entry entry = (Entry)dlsym(library, argv[2]);
  if (!entry) {
    fprintf(stderr, "no entry %s\n", argv[2]);
    return 2;
  }
  static char answer[30000];
  const int32_t result = entry(0, argv[3], answer, sizeof answer);
  size_t length = strlen(answer);
  while (length > 0 && answer[length - 1] == '\n') answer[--length] = '\0';
  const char* last = strrchr(answer, '\n');
  printf("%s\n", last ? last + 1 : answer);
  return result;
}
