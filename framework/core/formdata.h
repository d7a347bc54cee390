// Stored designs in their binary form, as the program carries them, and the reader that
// builds a window from one. The text form for people and the writer of the binary form
// are build-time code (tools/dfmc/designtext.h).
//
// Binary layout: the signature "TPF0", then one object: class name and object name as
// short strings (a length byte, then the bytes), its properties, a zero byte, its child
// objects, a zero byte. A property is its name as a short string, a value tag and the
// value; binary values are a 32-bit little-endian byte count and the bytes.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "framework/core/classes.h"

namespace fw {

enum TValueType : uint8_t {
  vaNull = 0, vaList = 1, vaInt8 = 2, vaInt16 = 3, vaInt32 = 4, vaExtended = 5, vaString = 6,
  vaIdent = 7, vaFalse = 8, vaTrue = 9, vaBinary = 10, vaSet = 11, vaLString = 12, vaNil = 13,
  vaInt64 = 19, vaUTF8String = 20
};

// Loads binary form data into an existing root component: its properties, then each child
// object created by class name (owned by the root) and handed to `bindField` by name, then
// Loaded() on every new component and on the root. Malformed data raise EReadError.
void ReadFormData(const uint8_t* data, size_t size, TComponent& root, const TLoadContext& ctx,
                  const std::function<void(const std::string& name, TComponent*)>& bindField);

}  // namespace fw
