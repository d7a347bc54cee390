// Stored designs as people write them, and the writer of their binary form: build-time
// code, for the design compiler, the tests and the fuzzers. The program carries only the
// binary form and its reader (framework/core/formdata.h, which has the layout).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "framework/core/classes.h"
#include "framework/core/formdata.h"

namespace fw {

struct DesignObject {
  std::string ClassName, Name;
  std::vector<std::pair<std::string, TValue>> Properties;
  std::vector<DesignObject> Children;
};

// Text designs:  object Name: TClass ... end, one "Prop = value" a line. Values: integers
// (decimal or $hex), 'strings' ('' for a quote), identifiers, True/False, [set, items],
// {bitmap 'file.bmp'} (a picture entry) and {hex 0A0B...}. `loadFile` reads a file that a
// {bitmap ...} value names. Raises EFilerError with the line number on bad text.
DesignObject ParseDesignText(
    const std::string& text,
    const std::function<std::vector<uint8_t>(const std::string&)>& loadFile);

// Picture entry of a stored design: "TBitmap" as a short string, a 32-bit count, the BMP file.
std::vector<uint8_t> PictureEntry(const std::vector<uint8_t>& bmpFile);

// Binary form data of a design. For each object whose class is registered, the component
// is made, given its properties, and its DefineProperties entries are written after them
// (only those whose has-data flag is set), through the component's own writer.
std::vector<uint8_t> WriteFormData(const DesignObject& root);

}  // namespace fw
