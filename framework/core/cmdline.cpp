/*
 * Splits a command line into words in one forward scan, and quotes a single word so that the same
 * scan gives it back. Both functions follow one backslash rule, so a change to it in one must be
 * matched in the other.
 */
#include "framework/core/cmdline.h"

namespace fw {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& s) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  bool quoted = false;
  for (size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c == '\\') {
      size_t n = 0;
      while (i < s.size() && s[i] == '\\') ++n, ++i;
      inWord = true;
      if (i < s.size() && s[i] == '"') {
        // Three backslashes and a quote: n is 3, so one backslash and a literal quote are added.
        word.append(n / 2, '\\');
        if (n % 2) {
          word += '"';
          ++i;
        }
        // An even count leaves the quote to group, below.
      } else {
        word.append(n, '\\');
      }
      continue;
    }
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (IsBlank(c) && !quoted) {
      // Testing inWord instead of word.empty() keeps the empty word that "" makes.
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
    ++i;
  }
  if (inWord) words.push_back(word);
  return words;
}

std::string QuoteCommandWord(const std::string& word) {
  if (!word.empty() && word.find_first_of(" \t\r\n\"") == std::string::npos) return word;
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // For a\"b one backslash is pending, so three are written before the quote.
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    out += c;
    backslashes = 0;
  }
  // Before the closing quote, backslashes must be doubled to stay literal.
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

}  // namespace fw
