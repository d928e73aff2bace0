// fuzz_home.h: a temporary folder made once per fuzzing process, with HOME
// and the XDG folders pointed into it, so that a target's settings store,
// key file and drive map never reach the real user's.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kavrel::fuzz {

// The folder (made on first use, removed by the system's temporary cleaning
// only: a crash leaves it for inspection).
inline const std::filesystem::path& fuzzRoot() {
  static const std::filesystem::path root = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "kavrel-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    const std::filesystem::path home = std::filesystem::path(pattern) / "home";
    std::filesystem::create_directories(home / ".config" / "Kavrel");
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    return std::filesystem::path(pattern);
  }();
  return root;
}

}  // namespace kavrel::fuzz
