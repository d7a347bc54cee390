// Command lines as Windows programs write them, split into words for starting a
// program directly: no shell, so nothing in a word is ever expanded or interpreted.
#pragma once
#include <string>
#include <vector>

namespace fw {

// Splits a command line into words:
// - blanks (space, tab, CR, LF) separate words; runs of them count once;
// - double quotes group: blanks between them belong to the word, and a quoted part may
//   sit inside a word (a"b c"d is one word, ab cd); "" alone is an empty word; an
//   unclosed quote runs to the end;
// - backslashes are literal, except in front of a double quote: 2n backslashes and a
//   quote give n backslashes and the quote groups; 2n+1 give n backslashes and a
//   literal quote.
// Nothing else is special: no variables, globbing, ~, ;, |, $( ) or backticks.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// Quotes a word, when it needs it, so that SplitCommandLine gives it back unchanged.
std::string QuoteCommandWord(const std::string& word);

}  // namespace fw
