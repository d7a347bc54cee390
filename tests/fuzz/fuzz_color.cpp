// Link colours from any text: either the three parts convert and the colour is made of
// them as documented, or the first part that does not convert is named in the error.
#include <cstdint>
#include <string>

#include "components/LinkCommand.h"
#include "framework/core/convert.h"
#include "framework/core/errors.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // The parts as documented: up to the first comma, up to the next one, the rest; a
  // missing comma leaves an empty part.
  std::string parts[3];
  const size_t c1 = text.find(',');
  const size_t c2 = c1 == std::string::npos ? std::string::npos : text.find(',', c1 + 1);
  if (c1 != std::string::npos) {
    parts[0] = text.substr(0, c1);
    if (c2 != std::string::npos) {
      parts[1] = text.substr(c1 + 1, c2 - c1 - 1);
      parts[2] = text.substr(c2 + 1);
    } else {
      parts[2] = text.substr(c1 + 1);
    }
  } else {
    parts[2] = text;
  }
  int32_t v[3] = {};
  int bad = -1;
  for (int i = 0; i < 3 && bad < 0; ++i)
    if (!fw::TryStrToInt(parts[i], v[i])) bad = i;

  try {
    const uint32_t color = htlabel::ColorFromText(text);
    FUZZ_CHECK(bad < 0);
    FUZZ_CHECK(color ==
               (0x02000000u | uint32_t(v[0]) | uint32_t(v[1]) << 8 | uint32_t(v[2]) << 16));
  } catch (const fw::EConvertError& e) {
    FUZZ_CHECK(bad >= 0);
    // The message is a C string: a NUL byte in the part ends the text shown.
    FUZZ_CHECK(std::string(e.what()) == fw::SInvalidInteger(parts[bad]).c_str());
  }
  return 0;
}
