#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "components/LinkCommand.h"
#include "framework/core/cmdline.h"
#include "framework/core/errors.h"

namespace {

using Words = std::vector<std::string>;

TEST(LinkColor, FromText) {
  struct Case {
    std::string text;
    std::optional<uint32_t> color;  // nullopt: conversion error
    std::string failingPart;
  } cases[] = {
      // the defaults
      {"0,0,255", 0x02FF0000u, ""},
      {"255,0,0", 0x020000FFu, ""},
      {"255,0,255", 0x02FF00FFu, ""},
      {"0,0,0", 0x02000000u, ""},
      // blanks in front of a number are fine, after it they are not
      {"0, 0, 255", 0x02FF0000u, ""},
      {"  255,  0,  0", 0x020000FFu, ""},
      {"0,0,255 ", std::nullopt, "255 "},
      {"255 ,0,0", std::nullopt, "255 "},
      {"0,0,\t255", std::nullopt, "\t255"},
      // wrong separators or count
      {"0;0;255", std::nullopt, ""},
      {"0,255", std::nullopt, ""},
      {"255", std::nullopt, ""},
      {"", std::nullopt, ""},
      {",,", std::nullopt, ""},
      {"1,2,3,4", std::nullopt, "3,4"},
      {"1,,3", std::nullopt, ""},
      {"red,0,0", std::nullopt, "red"},
      // spilling: ORed without masking
      {"256,0,0", 0x02000100u, ""},
      {"0,256,0", 0x02010000u, ""},
      {"0,0,256", 0x03000000u, ""},
      {"-1,0,0", 0xFFFFFFFFu, ""},
      {"0,-1,0", 0xFFFFFF00u, ""},
      // the integer conversion's other forms
      {"$FF,0,0", 0x020000FFu, ""},
      {"0x10,x20,X30", 0x02302010u, ""},
      {"+1,+2,+3", 0x02030201u, ""},
      {"$,0,0", std::nullopt, "$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text: '" + c.text + "'");
    if (c.color) {
      EXPECT_EQ(htlabel::ColorFromText(c.text), *c.color);
      continue;
    }
    try {
      htlabel::ColorFromText(c.text);
      ADD_FAILURE() << "no error";
    } catch (const fw::EConvertError& e) {
      EXPECT_EQ(e.Message(), "'" + c.failingPart + "' は整数ではありません");
    }
  }
  EXPECT_EQ(htlabel::ColorFromText("0,0,255"), 50266112u);
}

TEST(LinkCommand, Placeholder) {
  struct Case {
    const char* command;
    const char* result;  // with the target "T" appended
  } cases[] = {
      {"browser.exe \"%1\"", "browser.exe T"},          // quoted at the end
      {"mail.exe /m:%1", "mail.exe /m T"},              // unquoted after a colon
      {"mail.exe", "mail.exe T"},                       // none
      {"%1 x", "%1 x T"},                               // at position 1
      {"\"%1\" x", "\"%1\" x T"},                       // quoted at position 1
      {"app %1 \"%1\"", "app %1 T"},                    // quoted wins over unquoted
      {"app \"%1\" \"%1\"", "app \"%1\" T"},            // only the first quoted one
      {"app \"%1\" --new", "app --new T"},              // text after it stays
      {"app -x%1y", "app -y T"},                        // any character in front goes
      {"app\t\"%1\"", "app T"},
      {"app \"%1", "app  T"},                          // no closing quote: the quote goes
      {"app %%1", "app  T"},
      {"", " T"},
      {"メール：%1", "メール T"},                       // a whole UTF-8 character in front
      {"a\x80%1", "a T"},                               // a stray byte counts as one
  };
  for (const Case& c : cases) {
    EXPECT_EQ(htlabel::ApplyPlaceholder(c.command, "T"), c.result) << c.command;
    std::string stripped = c.result;
    stripped.resize(stripped.size() - 2);
    EXPECT_EQ(htlabel::StripPlaceholder(c.command), stripped) << c.command;
  }
}

TEST(CommandLine, Split) {
  struct Case {
    const char* line;
    Words words;
  } cases[] = {
      {"", {}},
      {" \t ", {}},
      {"a", {"a"}},
      {"  a  b\tc  ", {"a", "b", "c"}},
      {"\"C:\\Program Files\\App\\app.exe\" -x", {"C:\\Program Files\\App\\app.exe", "-x"}},
      {"a\"b c\"d e", {"ab cd", "e"}},
      {"\"\"", {""}},
      {"a \"\" b", {"a", "", "b"}},
      {"\"unclosed quote", {"unclosed quote"}},
      {"\\\"x\\\"", {"\"x\""}},                   // \" is a literal quote
      {"a\\\\\"b c\"", {"a\\b c"}},               // \\" : one backslash, the quote groups
      {"a\\\\\\\"b", {"a\\\"b"}},                 // \\\" : one backslash and a quote
      {"a\\b c\\\\d", {"a\\b", "c\\\\d"}},         // backslashes elsewhere are literal
      {"tail\\", {"tail\\"}},
      // nothing a shell would do
      {"echo $HOME ~ * `id` $(rm -rf x) a;b|c&d >f", {"echo", "$HOME", "~", "*", "`id`", "$(rm",
                                                       "-rf", "x)", "a;b|c&d", ">f"}},
      {"'single quotes' group nothing", {"'single", "quotes'", "group", "nothing"}},
  };
  for (const Case& c : cases) EXPECT_EQ(fw::SplitCommandLine(c.line), c.words) << c.line;
}

TEST(CommandLine, QuotedWordsComeBackUnchanged) {
  const std::string words[] = {
      "plain", "", "two words", "say \"hi\"", "C:\\dir\\", "\\\"", "tab\there", "a\\\\\"b",
      "ends in backslash \\", "$(x)", "\"", "\\", "new\nline",
  };
  for (const std::string& w : words) {
    std::string line = "prog " + fw::QuoteCommandWord(w) + " next";
    EXPECT_EQ(fw::SplitCommandLine(line), (Words{"prog", w, "next"})) << line;
  }
  EXPECT_EQ(fw::QuoteCommandWord("plain"), "plain");
}

TEST(LinkCommand, TargetStaysOneWord) {
  const std::string targets[] = {
      "http://example.com/",
      "someone@example.com",
      "http://example.com/a b",
      "x\"; rm -rf ~; \"",
      "$(touch /tmp/owned)",
      "`id`",
      "a;b&&c|d",
      "\"quoted\"",
      "back\\slash\\",
      "-not-an-option",
      "",
  };
  for (const std::string& t : targets) {
    EXPECT_EQ(htlabel::BuildLinkArgv("mailer -compose \"%1\"", t), (Words{"mailer", "-compose", t}))
        << t;
    EXPECT_EQ(htlabel::BuildLinkArgv("\"/opt/My Browser/browser\" --new-tab %1", t),
              (Words{"/opt/My Browser/browser", "--new-tab", t}))
        << t;
    // The desktop's tools on Linux (xdg-utils).
    EXPECT_EQ(htlabel::BuildLinkArgv("xdg-open \"%1\"", t), (Words{"xdg-open", t})) << t;
    EXPECT_EQ(htlabel::BuildLinkArgv("xdg-email \"%1\"", t), (Words{"xdg-email", t})) << t;
  }
}

TEST(LinkCommand, ArgvMatchesTheCommandLineForPlainTargets) {
  // For a target without blanks or quotes, the words equal the split of the appended line.
  const char* commands[] = {
      "browser.exe \"%1\"", "mail.exe /m:%1", "mail.exe", "%1 x", "app %1 \"%1\"",
      "app \"%1\" --new",   "\"C:\\Program Files\\Mail\\mail.exe\" \"%1\"",
  };
  for (const char* c : commands)
    EXPECT_EQ(htlabel::BuildLinkArgv(c, "someone@example.com"),
              fw::SplitCommandLine(htlabel::ApplyPlaceholder(c, "someone@example.com")))
        << c;
}

TEST(LinkCommand, NoProgramMeansNothingToRun) {
  for (const char* c : {"", "   ", "\"\"", " %1", "\"\" x"})
    EXPECT_TRUE(htlabel::BuildLinkArgv(c, "http://example.com/").empty()) << c;
}

}  // namespace
