// Small file-system helpers that the unit tests share, the same on POSIX and Windows.
#pragma once
#include <string>
#include <system_error>
#include <vector>

namespace test_util {

// A new, empty folder under the system's temporary folder, its name starting with `stem`.
std::string MakeTempDir(const std::string& stem);
// Removes a folder and everything in it, read-only files and folders included.
void RemoveTree(const std::string& dir);
// Takes every write permission away (on Windows: sets the read-only attribute), or gives
// the owner's back (clears it).
void SetReadOnly(const std::string& path, bool readOnly);
// How many names a folder holds (temporaries left behind show here).
size_t EntryCount(const std::string& dir);
// The names a folder holds, sorted.
std::vector<std::string> SortedNames(const std::string& dir);
// Writes `bytes` as the whole file.
void WriteFile(const std::string& path, const std::string& bytes);
// A whole file's bytes; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// System error codes for the fault hooks (fw::testing::FailWritesWith, FailSyncWith):
// errno values on POSIX, GetLastError() codes on Windows.
extern const int kErrDiskFull;      // ENOSPC; ERROR_DISK_FULL
extern const int kErrQuota;         // EDQUOT; ERROR_HANDLE_DISK_FULL
extern const int kErrTooLarge;      // EFBIG; ERROR_HANDLE_DISK_FULL
extern const int kErrAccessDenied;  // EROFS; ERROR_ACCESS_DENIED
extern const int kErrIo;            // EIO; ERROR_IO_DEVICE: no code of the run time's own

}  // namespace test_util
