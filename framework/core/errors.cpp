#include "framework/core/errors.h"

#include "framework/core/types.h"

namespace fw {

std::string ErrorBoxText(const std::string& message) {
  if (message.empty()) return message;
  // Step back to the first byte of the last UTF-8 sequence and decode it.
  size_t i = message.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(message[i]) & 0xC0) == 0x80) --i;
  unsigned char lead = static_cast<unsigned char>(message[i]);
  uint32_t cp = lead;
  if (lead >= 0xC0) {
    int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
    cp = lead & (0x3F >> extra);
    for (size_t k = i + 1; k < message.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(message[k]) & 0x3F);
  }
  return cp > '.' ? message + "." : message;
}

TColor ColorToRGB(TColor c) {
  if ((c & 0xFF000000) != 0xFF000000) return c & 0x00FFFFFF;
  switch (c & 0xFF) {
    case 0x0F: return RGB(212, 208, 200);  // button face
    case 0x08: return RGB(0, 0, 0);        // window text
    case 0x05: return RGB(255, 255, 255);  // window
    default: return RGB(212, 208, 200);
  }
}

}  // namespace fw
