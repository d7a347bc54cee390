// What the registry calls share on both platforms (framework/core/registry.h has the
// contracts): the table of open key handles that each half keeps, and how a value is
// handed out into a caller's buffer.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "framework/core/registry.h"

namespace fw::win {

// Hands a value out as the query calls do. With `data`: when `*size` holds the value it
// is copied there; else ERROR_MORE_DATA, and `data` is left untouched. Either way
// `*size` then holds the value's size (the size needed). Without `data`, `*size` (when
// given) only receives the size. The caller has refused `data` without `size`.
template <class Size>
int32_t CopyValueOut(std::span<const uint8_t> value, uint8_t* data, Size* size) {
  const Size needed = Size(value.size());
  if (data) {
    if (*size < needed) {
      *size = needed;
      return ERROR_MORE_DATA;
    }
    std::copy(value.begin(), value.end(), data);
  }
  if (size) *size = needed;
  return ERROR_SUCCESS;
}

// The open key handles of one half of the registry. A handle points at that half's own
// key record (HKEY__, defined there), which the table owns from Open until Close. A value
// that is no open handle (closed already, or never handed out) is refused, never
// followed. The predefined roots are not in the table: they need no opening, and closing
// one does nothing.
template <class Key>
class KeyHandles {
  static_assert(std::is_same_v<Key*, HKEY>, "a handle points at its key record");

 public:
  // `roots`: how many predefined handles, from HKEY_CLASSES_ROOT on, this half takes.
  explicit KeyHandles(unsigned roots) : roots_(roots) {}

  // Which predefined root a handle is: 0 for HKEY_CLASSES_ROOT, 1 for HKEY_CURRENT_USER
  // and so on; -1 for any other handle.
  int RootIndex(HKEY key) const {
    const uintptr_t i =
        reinterpret_cast<uintptr_t>(key) - reinterpret_cast<uintptr_t>(HKEY_CLASSES_ROOT);
    return i < roots_ ? int(i) : -1;
  }
  bool IsRoot(HKEY key) const { return RootIndex(key) >= 0; }

  // A new open handle for the record.
  HKEY Open(Key record) {
    auto owned = std::make_unique<Key>(std::move(record));
    const HKEY key = owned.get();
    open_.emplace(key, std::move(owned));
    return key;
  }

  // The record of an open handle; null for a root or anything not open.
  Key* Find(HKEY key) const {
    const auto it = open_.find(key);
    return it == open_.end() ? nullptr : it->second.get();
  }

  // RegCloseKey: a predefined root gives ERROR_SUCCESS, and anything else that is not
  // open ERROR_INVALID_HANDLE. An open handle is closed: `release` lets go of what its
  // record holds, its result is the call's, and the record is destroyed after it.
  template <class Release>
  int32_t Close(HKEY key, Release&& release) {
    if (IsRoot(key)) return ERROR_SUCCESS;
    const auto it = open_.find(key);
    if (it == open_.end()) return ERROR_INVALID_HANDLE;
    const std::unique_ptr<Key> record = std::move(it->second);
    open_.erase(it);
    return release(*record);
  }
  int32_t Close(HKEY key) {
    return Close(key, [](const Key&) { return ERROR_SUCCESS; });
  }

  // Handles opened and not yet closed.
  size_t Count() const { return open_.size(); }

 private:
  unsigned roots_;
  std::unordered_map<HKEY, std::unique_ptr<Key>> open_;
};

}  // namespace fw::win
