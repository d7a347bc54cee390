// Stored designs: a text form for people, a binary form carried inside the program.
//
// Binary layout: the signature "TPF0", then one object: class name and object name as
// short strings (a length byte, then the bytes), its properties, a zero byte, its child
// objects, a zero byte. A property is its name as a short string, a value tag and the
// value; binary values are a 32-bit little-endian byte count and the bytes.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "framework/core/classes.h"

namespace fw {

enum TValueType : uint8_t {
  vaNull = 0, vaList = 1, vaInt8 = 2, vaInt16 = 3, vaInt32 = 4, vaExtended = 5, vaString = 6,
  vaIdent = 7, vaFalse = 8, vaTrue = 9, vaBinary = 10, vaSet = 11, vaLString = 12, vaNil = 13,
  vaInt64 = 19, vaUTF8String = 20
};

struct DesignObject {
  std::string ClassName, Name;
  std::vector<std::pair<std::string, TValue>> Properties;
  std::vector<DesignObject> Children;
};

// Text designs:  object Name: TClass ... end, one "Prop = value" a line. Values: integers
// (decimal or $hex), 'strings' ('' for a quote), identifiers, True/False, [set, items],
// {bitmap 'file.bmp'} (a picture entry) and {hex 0A0B...}. `loadFile` reads a file that a
// {bitmap ...} value names. Raises EFilerError with the line number on bad text.
DesignObject ParseDesignText(const std::string& text,
                             const std::function<std::vector<uint8_t>(const std::string&)>& loadFile);

// Picture entry of a stored design: "TBitmap" as a short string, a 32-bit count, the BMP file.
std::vector<uint8_t> PictureEntry(const std::vector<uint8_t>& bmpFile);

// Binary form data of a design. For each object whose class is registered, the component
// is made, given its properties, and its DefineProperties entries are written after them
// (only those whose has-data flag is set), through the component's own writer.
std::vector<uint8_t> WriteFormData(const DesignObject& root);

// Loads binary form data into an existing root component: its properties, then each child
// object created by class name (owned by the root) and handed to `bindField` by name, then
// Loaded() on every new component and on the root. Malformed data raise EReadError.
void ReadFormData(const uint8_t* data, size_t size, TComponent& root, const TLoadContext& ctx,
                  const std::function<void(const std::string& name, TComponent*)>& bindField);

}  // namespace fw
