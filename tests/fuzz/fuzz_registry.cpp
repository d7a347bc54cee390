// The registry store's file parser on any bytes, through a real file. Whatever the file
// holds, the link settings read as text or raise the registry's own error, and creating
// a key appends its section without touching a byte of what was there, so that reading
// the file again finds the key.
#include <cstdint>
#include <string>

#include "components/HTLabel.h"
#include "framework/core/errors.h"
#include "framework/core/registry.h"
#include "framework/posix/registry_store.h"
#include "fuzz_util.h"

namespace {

const char* const kSettings = "HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\Settings";
const char* const kBrowserKey = "HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer";
const char* const kNewKey = "HKEY_CURRENT_USER\\Software\\ぽるみん\\Fuzz";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::ScratchDir() + "/registry.reg";
  fuzz::WriteWholeFile(path, data, size);
  const std::string original(reinterpret_cast<const char*>(data), size);
  // A UTF-16 file (byte-order mark FF FE) or a larger one than the store takes is not
  // read: it has no keys and is never written.
  const bool unread =
      (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) || size > fw::RegistryStore::kMaxFileSize;

  fw::RegistryStore store(path);

  // The About window's labels read their colours through the Win32 calls, creating the
  // browser's key when it is missing; read again, the file has it.
  fw::win::SetRegistryStore(&store);
  try {
    htlabel::ReadSettings();
  } catch (const fw::ERegistryException&) {
    // A colour value of another type than text: the label is not made.
  }
  FUZZ_CHECK(fw::win::OpenKeyCount() == 0);
  if (const fw::RegValue* v = store.FindValue(kSettings, "Anchor Color")) {
    if (v->type == fw::win::REG_SZ || v->type == fw::win::REG_EXPAND_SZ)
      FUZZ_CHECK(!v->data.empty() && v->data.back() == 0);
  }
  FUZZ_CHECK(fw::RegistryStore(path).KeyExists(kBrowserKey) == !unread);

  // A key of our own: appended after what is there now, which stays byte for byte
  // (unless the file held nothing but blanks: then it is started afresh).
  const std::string before = fuzz::ReadWholeFile(path);
  const size_t from = before.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  const bool blank = before.find_first_not_of(" \t", from) == std::string::npos;
  const bool existed = store.KeyExists(kNewKey);
  bool created = false;
  const bool ok = store.CreateKey(kNewKey, true, &created);
  fw::win::SetRegistryStore(nullptr);
  const std::string after = fuzz::ReadWholeFile(path);
  if (existed || unread) {
    FUZZ_CHECK(ok == existed && !created);
    FUZZ_CHECK(after == before);
    FUZZ_CHECK(!unread || after == original);
    return 0;
  }
  FUZZ_CHECK(ok && created);
  if (!blank) {
    FUZZ_CHECK(after.size() > before.size());
    FUZZ_CHECK(after.compare(0, before.size(), before) == 0);
  }
  FUZZ_CHECK(fw::RegistryStore(path).KeyExists(kNewKey));
  return 0;
}
