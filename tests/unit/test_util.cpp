/*
 * Creates, inspects and deletes real files through std::filesystem and binary streams, and gives
 * the platform's error numbers one set of names. Failures surface unevenly: making a folder,
 * listing one or changing the read-only state throws, while RemoveTree, WriteFile and ReadFile
 * report nothing.
 */
#include "test_util.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#ifdef _WIN32
constexpr int kDiskFull = 112;       // ERROR_DISK_FULL
constexpr int kHandleDiskFull = 39;  // ERROR_HANDLE_DISK_FULL
constexpr int kAccessDenied = 5;     // ERROR_ACCESS_DENIED
constexpr int kIoDevice = 1117;      // ERROR_IO_DEVICE
#else
#include <cerrno>
#endif

namespace test_util {

namespace fs = std::filesystem;

#ifdef _WIN32
// A namespace-scope const is normally private to its file; the extern declarations in the header,
// included above, let other tests link to these.
const int kErrDiskFull = kDiskFull;
const int kErrQuota = kHandleDiskFull;
// On Windows this equals kErrQuota (both 39), so a test there cannot tell the two apart.
const int kErrTooLarge = kHandleDiskFull;
const int kErrAccessDenied = kAccessDenied;
const int kErrIo = kIoDevice;
#else
const int kErrDiskFull = ENOSPC;
const int kErrQuota = EDQUOT;
const int kErrTooLarge = EFBIG;
const int kErrAccessDenied = EROFS;
const int kErrIo = EIO;
#endif

std::string MakeTempDir(const std::string& stem) {
  static std::mt19937 rng{std::random_device{}()};
  const fs::path base = fs::temp_directory_path();
  for (;;) {
    const fs::path dir = base / (stem + "-" + std::to_string(rng() % 100000000));
    std::error_code ec;
    // A name already taken gives false with ec clear, so the loop draws another number; a real
    // error throws below instead of looping forever.
    if (fs::create_directory(dir, ec)) return dir.string();
    if (ec) throw fs::filesystem_error("cannot make a temporary folder", dir, ec);
  }
}

void RemoveTree(const std::string& dir) {
  std::error_code ec;
  // Write permission first, so that nothing read-only stops the removal; links are
  // left as they are (their targets are in the tree too, or not ours).
  if (fs::is_directory(fs::symlink_status(dir, ec)))
    for (auto it = fs::recursive_directory_iterator(dir, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      if (!it->is_symlink(ec))
        fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ec);
  // Runs even if the walk above stopped early, and each call overwrites ec, so a partial removal
  // goes unnoticed.
  fs::permissions(dir, fs::perms::owner_write, fs::perm_options::add, ec);
  fs::remove_all(dir, ec);
}

void SetReadOnly(const std::string& path, bool readOnly) {
  const fs::perms write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  // Not an exact round trip on POSIX: mode 0664 becomes 0444, then 0644 when cleared.
  if (readOnly)
    fs::permissions(path, write, fs::perm_options::remove);
  else
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
}

size_t EntryCount(const std::string& dir) {
  size_t n = 0;
  for (auto it = fs::directory_iterator(dir); it != fs::directory_iterator(); ++it) ++n;
  return n;
}

std::vector<std::string> SortedNames(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  // Directory iteration order is unspecified, so comparisons need the sort.
  std::sort(out.begin(), out.end());
  return out;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace test_util
