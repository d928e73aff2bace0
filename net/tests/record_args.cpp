// record_args: a stand-in for a configured program in the launcher tests.
// Writes its working folder and then every argument (argv[0] first), each
// ended by a NUL, to the file named by KAVREL_RECORD_FILE (default
// $HOME/record_args.out); the file appears complete, by rename.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
  std::string out;
  if (const char* named = std::getenv("KAVREL_RECORD_FILE"); named && *named) {
    out = named;
  } else {
    const char* home = std::getenv("HOME");
    out = std::string(home ? home : "/tmp") + "/record_args.out";
  }
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return 1;
  const std::string temporary = out + ".tmp";
  FILE* file = std::fopen(temporary.c_str(), "wb");
  if (!file) return 1;
  std::fwrite(cwd, 1, std::string(cwd).size() + 1, file);
  for (int i = 0; i < argc; ++i) std::fwrite(argv[i], 1, std::string(argv[i]).size() + 1, file);
  if (std::fclose(file) != 0) return 1;
  return std::rename(temporary.c_str(), out.c_str()) == 0 ? 0 : 1;
}
