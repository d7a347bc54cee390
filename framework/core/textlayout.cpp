#include "framework/core/textlayout.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace fw {

namespace {

// The length of the character at text[i]: its UTF-8 sequence, or 1 for a byte that starts
// no complete sequence.
size_t CharLength(std::string_view text, size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  const size_t n = lead < 0xC2 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 1;
  if (i + n > text.size()) return 1;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
  return n;
}

class Widths {
 public:
  explicit Widths(const std::function<int32_t(std::string_view)>& charWidth)
      : charWidth_(charWidth) {}
  // Texts of many thousand characters use few distinct ones: each is measured once. A
  // character counts at least one unit wide, so that no line holds more characters than
  // its width has units, whatever the font makes of them (marks, controls).
  int32_t Of(std::string_view ch) {
    auto it = cache_.find(std::string(ch));
    if (it == cache_.end())
      it = cache_.emplace(std::string(ch), std::max<int32_t>(1, charWidth_(ch))).first;
    return it->second;
  }
  int32_t OfRun(std::string_view run) {
    int32_t w = 0;
    for (size_t i = 0; i < run.size();) {
      const size_t n = CharLength(run, i);
      w += Of(run.substr(i, n));
      i += n;
    }
    return w;
  }

 private:
  const std::function<int32_t(std::string_view)>& charWidth_;
  std::unordered_map<std::string, int32_t> cache_;
};

// Ends the line with the ellipsis, dropping characters (and the blanks before them) until
// the two fit in the width; an ellipsis alone is kept even where it does not.
void EndWithEllipsis(std::string& line, int32_t maxWidth, Widths& widths) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < line.size(); i += CharLength(line, i)) starts.push_back(i);
  const int32_t ellipsis = widths.Of(kEllipsis);
  while (!starts.empty() && (widths.OfRun(line) + ellipsis > maxWidth || line.back() == ' ')) {
    line.resize(starts.back());
    starts.pop_back();
  }
  line += kEllipsis;
}

}  // namespace

TFittedText FitText(std::string_view text, int32_t maxWidth, size_t maxLines,
                    const std::function<int32_t(std::string_view)>& charWidth) {
  if (maxLines == 0) maxLines = 1;
  Widths widths(charWidth);
  TFittedText out;
  // The first lines are kept as they come; past those, only the latest one.
  std::string last;
  size_t count = 0;
  auto emit = [&](std::string& line) {
    ++count;
    if (out.lines.size() < maxLines)
      out.lines.push_back(std::move(line));
    else
      last = std::move(line);
    line.clear();
  };

  std::string line;
  int32_t lineWidth = 0;
  size_t blank = std::string::npos;  // where the line's last blank is
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '\n' || c == '\r') {
      emit(line);
      lineWidth = 0;
      blank = std::string::npos;
      i += c == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
      continue;
    }
    const size_t n = CharLength(text, i);
    const std::string_view ch = text.substr(i, n);
    i += n;
    const int32_t w = widths.Of(ch);
    if (!line.empty() && lineWidth + w > maxWidth) {
      if (ch == " ") {  // a blank at the break goes
        emit(line);
        lineWidth = 0;
        blank = std::string::npos;
        continue;
      }
      if (blank != std::string::npos && blank > 0) {
        // The word begun after the last blank moves to the next line...
        std::string word = line.substr(blank + 1);
        line.resize(blank);
        emit(line);
        line = std::move(word);
        lineWidth = widths.OfRun(line);
      }
      // ...unless it is too long for any line: then it is broken where it reaches the edge.
      if (!line.empty() && lineWidth + w > maxWidth) {
        emit(line);
        lineWidth = 0;
      }
      blank = std::string::npos;
    }
    if (ch == " ") blank = line.size();
    line += ch;
    lineWidth += w;
  }
  emit(line);

  if (count > maxLines) {
    out.cut = true;
    if (maxLines == 1) {
      EndWithEllipsis(out.lines.front(), maxWidth, widths);
    } else {
      out.lines.pop_back();
      EndWithEllipsis(out.lines.back(), maxWidth, widths);
      out.lines.push_back(std::move(last));
    }
  }
  return out;
}

}  // namespace fw
