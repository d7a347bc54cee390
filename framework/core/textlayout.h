// Fitting a text of any length into a box of limited size, for message boxes: lines broken
// at a width, and what does not fit left out with an ellipsis.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

// The ellipsis that marks where text was left out ("…", UTF-8).
inline constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

struct TFittedText {
  std::vector<std::string> lines;
  bool cut = false;  // some of the text was left out
};

// Breaks `text` into lines no wider than `maxWidth`: at its own line breaks, and where the
// next character would pass the width, keeping a word of Latin text whole where it fits
// on a line. Longer than `maxLines` lines, it keeps the first lines and the last one (an
// error message says what went wrong at its end), the last line kept of the first ones
// ending in an ellipsis. `charWidth` gives the width of one character (a UTF-8 sequence);
// the width of a run is the sum of its characters', each counting at least 1, so a line
// never holds more characters than `maxWidth`. Broken UTF-8 counts byte by byte.
TFittedText FitText(std::string_view text, int32_t maxWidth, size_t maxLines,
                    const std::function<int32_t(std::string_view)>& charWidth);

}  // namespace fw
