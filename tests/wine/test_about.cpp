// The About window from the clock's menu and its two links: the web page opens through
// the desktop (Wine hands it to xdg-open), the address goes to the mail program that the
// registry's mailto command names, as one argument of its own. On a desktop of twice the
// DPI the window is twice as large and the links are where they show.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "wine_clock.h"

namespace {

using namespace wine;
namespace fs = std::filesystem;

constexpr std::string_view kAboutTitle = "バージョン情報";
constexpr Point kAboutClient{325, 124};  // the size of its client area
// The red marks left of the name: filled rectangles around (8, 48)-(81, 109).
constexpr Rect kRedMarks{8, 48, 73, 61};
// Client points of the About window: on the web link's text and on the address's.
constexpr Point kWebLink{138, 78};
constexpr Point kMailLink{130, 94};
const std::string kWebAddress = "http://www.example.com/neko/";
const std::string kMailAddress = "neko@example.com";

std::vector<std::string> Lines(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Where the pixels of one colour are, within the image; nothing when none is.
std::optional<Rect> Bounds(const Image& image, Rgb colour) {
  int left = image.width(), top = image.height(), right = -1, bottom = -1;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.at(x, y) != colour) continue;
      left = std::min(left, x);
      top = std::min(top, y);
      right = std::max(right, x);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return std::nullopt;
  return Rect{left, top, right - left + 1, bottom - top + 1};
}

// The parameter: the desktop's DPI.
class AboutTest : public WineClock, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WineClock::SetUp());
    if (GetParam() != 96) {
      ASSERT_NO_FATAL_FAILURE(SetDesktopDpi(GetParam()));
    }
    // Desktop openers first on the search path: each writes how it was started.
    fs::create_directory(dir_ / "bin");
    for (const char* name : {"xdg-open", "xdg-email"}) {
      const fs::path script = dir_ / "bin" / name;
      WriteBytes(script, "#!/bin/sh\n{ printf '%s' \"$(basename \"$0\")\"; "
                         "for a in \"$@\"; do printf ' [%s]' \"$a\"; done; echo; } >> '" +
                             (dir_ / "opened.log").string() + "'\n");
      fs::permissions(script, fs::perms::owner_all);
    }
    // The mail program: a Windows program inside the prefix, so that its start does not
    // depend on how Wine starts programs of the host.
    const fs::path recorder_dir = GetSetup().prefix / "drive_c" / "porumin-test";
    fs::create_directories(recorder_dir);
    // Of the prefix's own architecture.
    const char* arch = std::getenv("WINEARCH");
    const std::string built = arch && std::string_view(arch) == "win64" ? "x86_64" : "i686";
    fs::copy_file(fs::path(PORUMIN_RECORD_ARGS_DIR) / ("record-args-" + built + ".exe"),
                  recorder_dir / "record-args.exe",
                  fs::copy_options::overwrite_existing);
    mail_log_ = recorder_dir / "args.log";
    fs::remove(mail_log_);
    ASSERT_NO_FATAL_FAILURE(RunInPrefix({"reg", "add", "HKCR\\mailto\\shell\\open\\command", "/ve",
                                         "/t", "REG_SZ", "/d",
                                         "\"C:\\porumin-test\\record-args.exe\" \"%1\"", "/f"}));
  }

  std::vector<std::pair<std::string, std::string>> Env() const {
    const char* path = std::getenv("PATH");
    return {{"PATH", (dir_ / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")}};
  }

  // A client point, in design pixels, on the screen.
  Point OnAbout(Point p) { return {client_.x + p.x * scale_, client_.y + p.y * scale_}; }

  fs::path mail_log_;
  WindowId about_ = 0;
  Point client_;  // the client area's top-left corner on the screen
};

TEST_P(AboutTest, OpensFromTheMenuAndItsLinksOpenThePageAndTheMailProgram) {
  ASSERT_NO_FATAL_FAILURE(Launch(dir_, std::nullopt, Env()));
  ASSERT_NO_FATAL_FAILURE(ChooseFromMenu("a"));
  const auto about = x_.WaitForTitle(kAboutTitle);
  ASSERT_TRUE(about) << "A showed no window titled " << kAboutTitle;
  about_ = *about;
  EXPECT_FALSE(ReadBytes(dir_ / kStateFile)) << "the About command wrote a state file";
  const auto g = x_.Geometry(about_);
  ASSERT_TRUE(g);
  // Its text as it shows, once two looks agree.
  const Image shot = GrabSettled(*g);
  Screenshot(shot, "about");

  // The client area, found by the red marks on it. Wine draws a tool window's frame
  // itself, inside the X window: equal borders left, right and below, the title bar above.
  const auto marks = Bounds(shot, {255, 0, 0});
  ASSERT_TRUE(marks) << "no red marks on the About window";
  const int k = scale_;
  EXPECT_EQ((Point{marks->width, marks->height}),
            (Point{kRedMarks.width * k, kRedMarks.height * k}));
  const int border = marks->x - kRedMarks.x * k, top = marks->y - kRedMarks.y * k;
  EXPECT_EQ((Point{g->width - 2 * border, g->height - top - border}),
            (Point{kAboutClient.x * k, kAboutClient.y * k}))
      << "the window is " << g->width << " x " << g->height << " with its frame";
  client_ = {g->x + border, g->y + top};

  const Point web = OnAbout(kWebLink);
  x_.Click(web.x, web.y);
  const fs::path opened = dir_ / "opened.log";
  EXPECT_TRUE(WaitUntil([&] { return !Lines(opened).empty(); }))
      << "clicking the web link opened nothing";
  EXPECT_EQ(Lines(opened), std::vector<std::string>{"xdg-open [" + kWebAddress + "]"});

  const Point mail = OnAbout(kMailLink);
  x_.Click(mail.x, mail.y);
  EXPECT_TRUE(WaitUntil([&] { return !Lines(mail_log_).empty(); }))
      << "clicking the address started no mail program; desktop openers saw:"
      << ::testing::PrintToString(Lines(opened));
  EXPECT_EQ(Lines(mail_log_), std::vector<std::string>{"[" + kMailAddress + "]"});
  EXPECT_EQ(Lines(opened).size(), 1u) << "the address went to the desktop's opener as well";
  EXPECT_TRUE(program_->Running());
}

INSTANTIATE_TEST_SUITE_P(Desktop, AboutTest, ::testing::Values(96, 192),
                         [](const auto& info) { return std::to_string(info.param) + "Dpi"; });

}  // namespace
