/*
 * Works out what a link label needs from plain texts: a colour number, and the words of the
 * command that opens a link. BuildLinkArgv cuts the placeholder out of the association's command,
 * splits the rest and appends the target, while ApplyPlaceholder joins the same pieces into one
 * string. Nothing here keeps state between calls.
 */
#include "components/LinkCommand.h"

#include "framework/core/cmdline.h"
#include "framework/core/convert.h"

namespace htlabel {

uint32_t ColorFromText(const std::string& text) {
  // A missing comma yields an empty part, which does not convert.
  auto takePart = [](std::string& s) {
    size_t comma = s.find(',');
    if (comma == std::string::npos) return std::string();
    std::string part = s.substr(0, comma);
    s.erase(0, comma + 1);
    return part;
  };
  std::string rest = text;
  uint32_t color = 0x02000000;
  // Each takePart cuts its part off the front of rest, so the order of these lines matters:
  // "0,0,255" leaves "255" for blue and gives 0x02FF0000.
  color |= uint32_t(fw::StrToInt(takePart(rest)));
  color |= uint32_t(fw::StrToInt(takePart(rest))) << 8;
  color |= uint32_t(fw::StrToInt(rest)) << 16;
  return color;
}

std::string StripPlaceholder(std::string command) {
  size_t p = command.find("\"%1\"");
  size_t length = 4;
  if (p == std::string::npos) {
    p = command.find("%1");
    length = 2;
  }
  if (p == std::string::npos || p == 0) return command;
  // Step back over UTF-8 continuation bytes to the start of the character in front.
  size_t start = p - 1;
  for (size_t back = 0; back < 3 && start > 0 &&
                        (static_cast<unsigned char>(command[start]) & 0xC0) == 0x80;
       ++back)
    --start;
  // Ending on a byte below 0xC0 after stepping back means the bytes form no UTF-8 character; then
  // just the one byte before the placeholder goes.
  if (static_cast<unsigned char>(command[start]) < 0xC0 && start != p - 1) start = p - 1;
  command.erase(start, p + length - start);
  return command;
}

std::string ApplyPlaceholder(std::string command, const std::string& target) {
  return StripPlaceholder(std::move(command)) + " " + target;
}

std::vector<std::string> BuildLinkArgv(const std::string& associationCommand,
                                       const std::string& target) {
  std::vector<std::string> argv = fw::SplitCommandLine(StripPlaceholder(associationCommand));
  if (argv.empty() || argv[0].empty()) return {};
  argv.push_back(target);
  return argv;
}

}  // namespace htlabel
