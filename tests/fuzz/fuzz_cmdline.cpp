// Association command lines and link targets from any bytes (split at the first NUL):
// the placeholder removal, the command-line splitting, and the argument list that opens
// a link, whose last word is always the target exactly as given.
#include <cstdint>
#include <string>
#include <vector>

#include "components/LinkCommand.h"
#include "framework/core/cmdline.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto [command, target] = fuzz::SplitAt(data, size, '\0');

  // The first quoted placeholder, else the first bare one, goes with the one character
  // in front of it: one byte, or a whole UTF-8 sequence of up to four. At the very
  // start nothing is removed.
  const std::string stripped = htlabel::StripPlaceholder(command);
  size_t p = command.find("\"%1\"");
  size_t length = 4;
  if (p == std::string::npos) {
    p = command.find("%1");
    length = 2;
  }
  if (p == std::string::npos || p == 0) {
    FUZZ_CHECK(stripped == command);
  } else {
    FUZZ_CHECK(stripped.size() < command.size());
    const size_t start = stripped.size() + p + length - command.size();
    FUZZ_CHECK(start < p && p - start <= 4);
    FUZZ_CHECK(stripped == command.substr(0, start) + command.substr(p + length));
    if (p - start > 1) {
      FUZZ_CHECK(uint8_t(command[start]) >= 0xC0);
      for (size_t k = start + 1; k < p; ++k) FUZZ_CHECK((uint8_t(command[k]) & 0xC0) == 0x80);
    } else {
      // A single byte only when no lead byte starts a sequence that ends at the placeholder.
      for (size_t k = 2; k <= 4 && k <= p; ++k) {
        if ((uint8_t(command[p - k + 1]) & 0xC0) != 0x80) break;
        FUZZ_CHECK(uint8_t(command[p - k]) < 0xC0);
      }
    }
  }
  FUZZ_CHECK(htlabel::ApplyPlaceholder(command, target) == stripped + " " + target);

  // Splitting: words carry no unquoted blank, and every word quotes back to itself.
  const std::vector<std::string> words = fw::SplitCommandLine(stripped);
  for (const std::string& w : words) {
    const std::vector<std::string> again = fw::SplitCommandLine(fw::QuoteCommandWord(w));
    FUZZ_CHECK(again.size() == 1 && again[0] == w);
  }
  std::string joined;
  for (const std::string& w : words) joined += fw::QuoteCommandWord(w) + " ";
  FUZZ_CHECK(fw::SplitCommandLine(joined) == words);

  const std::vector<std::string> argv = htlabel::BuildLinkArgv(command, target);
  if (words.empty() || words[0].empty()) {
    FUZZ_CHECK(argv.empty());  // nothing to start: the target is never run as a program
  } else {
    FUZZ_CHECK(argv.size() == words.size() + 1);
    FUZZ_CHECK(argv.back() == target);
    FUZZ_CHECK(std::equal(words.begin(), words.end(), argv.begin()));
  }
  return 0;
}
