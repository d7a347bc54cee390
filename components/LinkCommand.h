// The hyperlink label's link colours and the command line that opens a link with its
// association. Kept apart from the label so they can be tested without a window.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace htlabel {

// A link colour from "red,green,blue": 0x02000000 | red | green << 8 | blue << 16,
// ORed without masking, so a number outside 0..255 spills into its neighbours
// ("256,0,0" gives 0x02000100). Red is the text before the first comma, green the text
// before the next one, blue all the rest; each converts with fw::StrToInt (leading
// spaces, a sign, "$"/"x"/"0x" hex). A part that does not convert raises
// fw::EConvertError "'<part>' は整数ではありません" naming just that part; a missing
// comma leaves an empty part (''), and a third comma stays in blue's part.
uint32_t ColorFromText(const std::string& text);

// Removes the target placeholder from an association's command line:
// 1. the first "\"%1\"" (quoted) found at position p loses it and the one character
//    in front of it (normally the separating blank);
// 2. only when there is no quoted one, the first "%1" loses it and the one character
//    in front of it, whatever that is ("mail.exe /m:%1" gives "mail.exe /m");
// 3. a placeholder at the very start has nothing in front and nothing is removed.
// Only the first one is handled; text after it stays. "One character" is one UTF-8
// character, so a multi-byte sign in front of the placeholder goes as a whole.
std::string StripPlaceholder(std::string command);

// The command line to run: StripPlaceholder(command) + " " + target.
std::string ApplyPlaceholder(std::string command, const std::string& target);

// The same command as words for starting the program directly: the stripped command
// split with fw::SplitCommandLine, then the target as one more word of its own. This is
// the safe form of appending " " + target to the command line: the target is never
// split, quoted or interpreted, whatever blanks, quotes, ";" or "$( )" it holds. Empty
// when the command leaves no program to start (the target is never run as a program).
std::vector<std::string> BuildLinkArgv(const std::string& associationCommand,
                                       const std::string& target);

}  // namespace htlabel
