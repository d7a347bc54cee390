// Shared bits of the fuzz targets: a failed property aborts the run with a message, and
// a scratch folder in memory for the targets that must go through real files.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// A property every input must keep. Failing one is reported like a crash.
#define FUZZ_CHECK(cond)                                                               \
  do {                                                                                 \
    if (!(cond)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                    \
    }                                                                                  \
  } while (0)

namespace fuzz {

// A fresh folder for this process, on a memory file system when there is one: some
// targets write and flush a file per input.
inline const std::string& ScratchDir() {
  static const std::string dir = [] {
    std::string tmpl =
        access("/dev/shm", W_OK) == 0 ? "/dev/shm/porumin-fuzz-XXXXXX" : "/tmp/porumin-fuzz-XXXXXX";
    if (!mkdtemp(tmpl.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    // Removed at exit; libFuzzer leaves through exit() once its time is up.
    static std::string removeCommand = "rm -rf '" + tmpl + "'";
    std::atexit([] { (void)std::system(removeCommand.c_str()); });
    return tmpl;
  }();
  return dir;
}

inline void WriteWholeFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  FUZZ_CHECK(f != nullptr);
  if (size) FUZZ_CHECK(std::fwrite(data, 1, size, f) == size);
  FUZZ_CHECK(std::fclose(f) == 0);
}

inline std::string ReadWholeFile(const std::string& path) {
  std::string out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

// Splits an input at its first byte `sep`; without one, everything is the first part.
inline std::pair<std::string, std::string> SplitAt(const uint8_t* data, size_t size, char sep) {
  std::string s(reinterpret_cast<const char*>(data), size);
  const size_t p = s.find(sep);
  if (p == std::string::npos) return {s, std::string()};
  return {s.substr(0, p), s.substr(p + 1)};
}

}  // namespace fuzz
