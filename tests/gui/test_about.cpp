// The About window and its two links, driven as a person would: opened from the clock's
// menu, looked at, hovered, clicked, copied from, moved and closed. The program runs with
// a home folder of its own whose desktop handlers for web pages and mail are a script that
// writes down how it was started.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "clock_helpers.h"
#include "harness.h"
#include "paused_wm.h"

// After the project's headers: Xlib's macros clash with ordinary code.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>
#include <dlfcn.h>

namespace {

using namespace gui;
namespace fs = std::filesystem;

constexpr std::string_view kAboutTitle = "バージョン情報";
constexpr int kAboutWidth = 325, kAboutHeight = 124;
constexpr Point kClockDragSurface{60, 150};
// Client points of the About window.
constexpr Point kWebLink{138, 78};
constexpr Point kMailLink{130, 94};
constexpr Point kCloseButton{286, 110};
constexpr Rect kCloseButtonArea{256, 100, 61, 21};
constexpr Rect kWebLinkArea{108, 72, 200, 16};
constexpr Rect kMailLinkArea{108, 88, 140, 16};
const std::string kWebAddress = "http://www.example.com/neko/";
const std::string kMailAddress = "neko@example.com";
const std::string kMailUrl = "mailto:" + kMailAddress;

constexpr Rgb kBlue{0, 0, 255}, kRed{255, 0, 0};

// A home folder with XDG handlers for web pages and mail that record their arguments.
class TestHome {
 public:
  TestHome() {
    std::string pattern = (fs::temp_directory_path() / "porumin-about-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    fs::create_directories(config());
    fs::create_directories(data() / "applications");
    const fs::path script = root_ / "record-open";
    Write(script,
          "#!/bin/sh\n"
          "# One line per start: the handler's name, then each argument in brackets.\n"
          "{ printf '%s' \"$1\"; shift; for a in \"$@\"; do printf ' [%s]' \"$a\"; done; echo; } >> '" +
              Log().string() + "'\n"
          "# Runs on while the test holds it, as a browser does (a minute at most).\n"
          "n=0; while [ -e '" + HoldFile().string() + "' ] && [ $n -lt 1200 ]; do sleep 0.05; n=$((n+1)); done\n");
    fs::permissions(script, fs::perms::owner_all);
    for (const char* name : {"browser", "mail"}) {
      Write(data() / "applications" / ("record-" + std::string(name) + ".desktop"),
            "[Desktop Entry]\nType=Application\nName=Record " + std::string(name) +
                "\nExec=" + script.string() + " " + name + " %u\n");
    }
    Write(config() / "mimeapps.list",
          "[Default Applications]\n"
          "x-scheme-handler/http=record-browser.desktop\n"
          "x-scheme-handler/https=record-browser.desktop\n"
          "text/html=record-browser.desktop\n"
          "x-scheme-handler/mailto=record-mail.desktop\n");
    fallback_ = script.string() + " fallback-browser";
  }
  ~TestHome() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  fs::path config() const { return root_ / "config"; }
  fs::path data() const { return root_ / "data"; }
  fs::path Log() const { return root_ / "opened.log"; }
  // While this file exists, a started handler keeps running.
  fs::path HoldFile() const { return root_ / "hold"; }
  fs::path RegistryFile() const { return config() / "porumin-clock" / "registry.reg"; }

  // Link settings for the program's registry file.
  void UseSettings(const std::string& values) {
    UseRegistry("[HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\Settings]\n" +
                values);
  }
  void UseRegistry(const std::string& keys) {
    fs::create_directories(RegistryFile().parent_path());
    Write(RegistryFile(), "Windows Registry Editor Version 5.00\n\n" + keys);
  }
  // A command line that records its start under `name`, for a registry value.
  std::string RecordCommand(const std::string& name) const {
    return (root_ / "record-open").string() + " " + name;
  }

  std::vector<std::string> Opened() const {
    std::vector<std::string> lines;
    std::ifstream in(Log());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  LaunchOptions Options() const {
    LaunchOptions o;
    o.env = {{"HOME", root_.string()},
             {"XDG_CONFIG_HOME", config().string()},
             {"XDG_DATA_HOME", data().string()},
             {"XDG_CURRENT_DESKTOP", ""},
             // Used by xdg-open only when the handlers above are not found.
             {"BROWSER", fallback_}};
    return o;
  }

  static void Write(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
  }

 private:
  fs::path root_;
  std::string fallback_;
};

std::string ReadClipboard() {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(
      popen("timeout 5 xclip -o -selection clipboard 2>/dev/null", "r"), pclose);
  if (!pipe) return "(xclip could not be started)";
  std::string text;
  char buffer[256];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe.get())) text.append(buffer, n);
  return text;
}

// Pixels of nearly this colour: text is smoothed, so only the cores of its strokes
// come close, but they do in every word.
int CountInk(const Image& image, Rgb colour) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const Rgb p = image.at(x, y);
      n += std::abs(p.r - colour.r) + std::abs(p.g - colour.g) + std::abs(p.b - colour.b) <= 90;
    }
  return n;
}

// An underline: a row with a long unbroken run of the colour; glyphs never make one.
bool Underlined(const Image& image, Rgb colour) {
  for (int y = 0; y < image.height(); ++y) {
    int run = 0;
    for (int x = 0; x < image.width(); ++x) {
      run = image.at(x, y) == colour ? run + 1 : 0;
      if (run >= 40) return true;
    }
  }
  return false;
}

// The pointer's cursor as the server shows it (XFixes, looked up at run time): width,
// height, then the pixels. Empty when the server cannot tell.
std::vector<unsigned long> CursorShown(XSession& x) {
  using GetImage = XFixesCursorImage* (*)(Display*);
  static const GetImage get = [] {
    void* lib = dlopen("libXfixes.so.3", RTLD_NOW);
    return lib ? reinterpret_cast<GetImage>(dlsym(lib, "XFixesGetCursorImage")) : nullptr;
  }();
  if (!get) return {};
  XFixesCursorImage* image = get(x.display());
  if (!image) return {};
  std::vector<unsigned long> shown{image->width, image->height};
  shown.insert(shown.end(), image->pixels, image->pixels + size_t(image->width) * image->height);
  XFree(image);
  return shown;
}

Rect Offset(const Rect& r, const Rect& by) { return {r.x + by.x, r.y + by.y, r.width, r.height}; }

class AboutWindow : public ::testing::Test {
 protected:
  void Launch() {
    program_ = std::make_unique<Program>(home_.Options());
    ASSERT_TRUE(WaitUntil([&] { return FindClock().has_value(); }))
        << "no clock window appeared";
    clock_ = *FindClock();
  }

  // The program's windows by their size: the clock is 229 x 256.
  std::optional<WindowId> FindClock() {
    for (const auto& w : program_->Windows(x_))
      if (w.title == kClockTitle && w.geometry.width == 229 && w.geometry.height == 256)
        return w.id;
    return std::nullopt;
  }
  std::optional<WindowId> FindAbout() {
    for (const auto& w : program_->Windows(x_))
      if (w.title == kAboutTitle) return w.id;
    return std::nullopt;
  }
  std::optional<WindowId> FindErrorBox() {
    for (const auto& w : program_->Windows(x_))
      if (w.title == kClockTitle && w.geometry.width != 229) return w.id;
    return std::nullopt;
  }

  size_t PopupCount() { return MenuCount(x_); }
  void OpenMenuAt(Point p) { gui::OpenMenuAt(x_, p); }

  // Types an item's letter in the open menu, once, as a person does.
  void ChooseInMenu(const char* letter) {
    x_.Type(letter);
    if (!WaitUntil([&] { return PopupCount() == 0; }))
      ADD_FAILURE() << "the menu did not take '" << letter << "'";
  }

  Point ClientToScreen(WindowId w, Point p) {
    const auto g = x_.Geometry(w);
    return g ? Point{g->x + p.x, g->y + p.y} : Point{};
  }

  // The About command of the clock's menu, chosen by its underlined letter.
  void ChooseAbout() {
    ASSERT_NO_FATAL_FAILURE(OpenMenuAt(ClientToScreen(clock_, kClockDragSurface)));
    ChooseInMenu("a");
  }

  void OpenAbout() {
    ASSERT_NO_FATAL_FAILURE(ChooseAbout());
    std::optional<WindowId> about;
    ASSERT_TRUE(WaitUntil([&] {
      about = FindAbout();
      return about && x_.Geometry(*about) && x_.Geometry(*about)->width == kAboutWidth;
    })) << "the About window did not show";
    about_ = *about;
  }

  Image Grab(Rect clientArea) {
    const auto g = x_.Geometry(about_);
    return g ? x_.Grab(Offset(clientArea, *g)) : Image();
  }

  // Waits until the link area shows `colour` and no pixel of `other`.
  bool LinkShows(Rect area, Rgb colour, Rgb other) {
    return WaitUntil([&] {
      const Image shot = Grab(area);
      return CountInk(shot, colour) >= 10 && CountInk(shot, other) == 0;
    });
  }

  void Screenshot(std::string_view suffix) {
    if (about_ && x_.Geometry(about_)) {
      const Rect frame = x_.Geometry(x_.FrameOf(about_)).value_or(Rect{});
      std::cerr << "screenshot: " << SaveScreenshot(x_.Grab(frame), suffix).string() << "\n";
    }
  }

  bool OpenedIncludes(const std::string& line) {
    return WaitUntil([&] {
      for (const auto& l : home_.Opened())
        if (l == line) return true;
      return false;
    });
  }

  std::string Diagnostics() {
    std::ostringstream out;
    out << "top-level windows:\n" << x_.DescribeTopLevels();
    out << "handlers started:\n";
    for (const auto& l : home_.Opened()) out << "  " << l << "\n";
    if (program_) out << program_->DescribeEnd();
    return out.str();
  }

  void TearDown() override {
    if (HasFailure()) std::cerr << Diagnostics();
  }

  // Centred on the work area by its outer frame, title bar included (once framed).
  void ExpectCentredByItsFrame() {
    const Rect area = x_.WorkArea();
    const auto frame = [&] { return x_.Geometry(x_.FrameOf(about_)).value_or(Rect{}); };
    const auto centred = [&] {
      const Rect f = frame();
      return Rect{area.x + (area.width - f.width) / 2, area.y + (area.height - f.height) / 2,
                  f.width, f.height};
    };
    EXPECT_TRUE(WaitUntil([&] { return frame().height > kAboutHeight && frame() == centred(); }))
        << "frame at " << frame() << ", centred is " << centred();
  }

  // The window manager's active window (_NET_ACTIVE_WINDOW), and the keyboard with it.
  bool Active(WindowId w) {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    WindowId active = 0;
    if (XGetWindowProperty(x_.display(), x_.root(), x_.Intern("_NET_ACTIVE_WINDOW"), 0, 1, False,
                           XA_WINDOW, &type, &format, &n, &after, &data) == Success &&
        data && n == 1)
      active = *reinterpret_cast<const unsigned long*>(data);
    if (data) XFree(data);
    return active == w && FocusedWindow(x_) == w;
  }

  // Processes the program started that have ended and not been reaped.
  std::vector<long> Zombies() {
    std::vector<long> zombies;
    for (long pid : program_->Pids()) {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      const size_t close = text.rfind(')');
      if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z')
        zombies.push_back(pid);
    }
    return zombies;
  }

  XSession x_;
  TestHome home_;
  std::unique_ptr<Program> program_;
  WindowId clock_ = 0, about_ = 0;
};

TEST_F(AboutWindow, OpensCentredFromTheClockMenuAndCreatesTheBrowserKey) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  EXPECT_FALSE(FindAbout()) << "the About window shows at start-up";
  ASSERT_NO_FATAL_FAILURE(OpenAbout());
  x_.MovePointer(5, 5);
  ASSERT_TRUE(LinkShows(kWebLinkArea, kBlue, kRed));
  Screenshot("");

  // Centred on the work area by its outer frame, title bar included.
  ExpectCentredByItsFrame();
  EXPECT_TRUE(x_.HasWmState(about_, "_NET_WM_STATE_SKIP_TASKBAR"));
  EXPECT_FALSE(x_.Frameless(about_)) << "a tool window keeps its title bar";

  // The maker's mark: the tall red bar at the left and the two under the name.
  const Image window = Grab({0, 0, kAboutWidth, kAboutHeight});
  for (Point p : {Point{10, 50}, Point{23, 107}, Point{30, 82}, Point{79, 91}, Point{50, 98}})
    EXPECT_EQ(window.at(p.x, p.y), kRed) << "maker's mark at " << p;
  EXPECT_EQ(window.at(5, 60), (Rgb{212, 208, 200})) << "button face beside the mark";

  // Reading the link settings created the browser's key, and nothing else.
  std::ifstream in(home_.RegistryFile());
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("[HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer]"),
            std::string::npos)
      << text.str();
  EXPECT_EQ(text.str().find("Settings"), std::string::npos) << text.str();
}

// A window manager that answers the request for the frame's size only after the program
// has stopped waiting for it (kwin never answers it, and sets the size only as it frames the
// window): the About window is centred by its frame all the same, once the size is known.
TEST_F(AboutWindow, CentredByItsFrameWhenTheWindowManagerTellsItsSizeLate) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  // The program asks the window manager to activate the window once it has been shown:
  // by then it has given up waiting for the frame's size.
  Display* watch = XOpenDisplay(nullptr);
  ASSERT_TRUE(watch);
  XSelectInput(watch, DefaultRootWindow(watch), SubstructureNotifyMask);
  XSync(watch, False);
  const Atom activate = XInternAtom(watch, "_NET_ACTIVE_WINDOW", False);
  // The menu opens first: a window manager that is held holds clicks on windows too.
  ASSERT_NO_FATAL_FAILURE(OpenMenuAt(ClientToScreen(clock_, kClockDragSurface)));
  PausedWindowManager wm;
  ASSERT_TRUE(wm.found()) << "no window manager of this display to hold";
  ChooseInMenu("a");
  const bool shown = WaitUntil([&] {
    while (XPending(watch)) {
      XEvent ev;
      XNextEvent(watch, &ev);
      if (ev.type == ClientMessage && ev.xclient.message_type == activate &&
          x_.Title(ev.xclient.window) == kAboutTitle)
        return true;
    }
    return false;
  });
  XCloseDisplay(watch);
  wm.Resume();
  ASSERT_TRUE(shown) << "the About window was not shown while the window manager was held";
  ASSERT_NO_FATAL_FAILURE(OpenAbout());

  ExpectCentredByItsFrame();
  Screenshot("");
}

// Under a compositor only the clock's shaped window takes an alpha channel: the About
// window keeps the screen's depth, and its button, which FLTK draws, shows.
TEST_F(AboutWindow, UnderACompositorItKeepsTheScreensDepthAndShowsItsCloseButton) {
  const ScratchDir dir;
  const auto picom = StartPicom(dir.path());
  ASSERT_TRUE(WaitUntil([&] { return CompositorRuns(x_); }, kStartTimeout))
      << "picom did not start\n" << picom->DescribeEnd();
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_NO_FATAL_FAILURE(OpenAbout());
  XWindowAttributes a{};
  ASSERT_TRUE(XGetWindowAttributes(x_.display(), about_, &a));
  EXPECT_EQ(a.depth, DefaultDepth(x_.display(), DefaultScreen(x_.display())));
  x_.MovePointer(5, 5);
  // The caption's letters are black on the button's light grey face (where nothing is
  // drawn, the black desktop behind shows through).
  Image button;
  EXPECT_TRUE(WaitUntil([&] {
    button = Grab(kCloseButtonArea);
    return CountInk(button, {0, 0, 0}) >= 10 && CountInk(button, {212, 208, 200}) >= 600;
  })) << "the Close button does not show: " << CountInk(button, {0, 0, 0})
      << " dark pixels where it lies, " << CountInk(button, {212, 208, 200}) << " of its face";
  Screenshot("picom");
}

TEST_F(AboutWindow, LinksTakeTheBrowserColoursAndReactToThePointer) {
  struct Case {
    std::string settings;
    Rgb normal, hover;
    bool underlinedNormally;
  } cases[] = {
      {"", kBlue, kRed, true},
      {"\"Anchor Color\"=\"0, 128, 0\"\n\"Anchor Color Hover\"=\"128,0,128\"\n"
       "\"Use Anchor Hover Color\"=\"yes\"\n",
       {0, 128, 0}, {128, 0, 128}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("settings: " + c.settings);
    home_.UseSettings(c.settings);
    ASSERT_NO_FATAL_FAILURE(Launch());
    ASSERT_NO_FATAL_FAILURE(OpenAbout());

    x_.MovePointer(5, 5);
    EXPECT_TRUE(LinkShows(kWebLinkArea, c.normal, c.hover)) << "web link before hovering";
    EXPECT_TRUE(LinkShows(kMailLinkArea, c.normal, c.hover)) << "mail link";
    EXPECT_EQ(Underlined(Grab(kWebLinkArea), c.normal), c.underlinedNormally);
    Screenshot(c.settings.empty() ? "default" : "custom");

    const Point web = ClientToScreen(about_, kWebLink);
    x_.MovePointer(web.x, web.y);
    EXPECT_TRUE(LinkShows(kWebLinkArea, c.hover, c.normal)) << "web link while hovered";
    EXPECT_TRUE(Underlined(Grab(kWebLinkArea), c.hover));
    EXPECT_TRUE(LinkShows(kMailLinkArea, c.normal, c.hover)) << "the other link stays";
    Screenshot(c.settings.empty() ? "default-hover" : "custom-hover");

    x_.MovePointer(web.x, web.y + 200);  // out of the window
    EXPECT_TRUE(LinkShows(kWebLinkArea, c.normal, c.hover)) << "web link after leaving";
    program_.reset();
  }
}

TEST_F(AboutWindow, ClicksOpenTheWebPageAndTheMailProgram) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_NO_FATAL_FAILURE(OpenAbout());
  const Point web = ClientToScreen(about_, kWebLink);
  x_.Click(web.x, web.y);
  EXPECT_TRUE(OpenedIncludes("browser [" + kWebAddress + "]"));

  // The desktop's mail program takes a URL (%u), so it gets a "mailto:" one.
  const Point mail = ClientToScreen(about_, kMailLink);
  x_.Click(mail.x, mail.y);
  EXPECT_TRUE(OpenedIncludes("mail [" + kMailUrl + "]"));
  EXPECT_EQ(home_.Opened().size(), 2u);
}

TEST_F(AboutWindow, MailCommandFromTheRegistryFileGetsTheBareAddress) {
  home_.UseRegistry("[HKEY_CLASSES_ROOT\\mailto\\shell\\open\\command]\n@=\"" +
                    home_.RecordCommand("regmail") + " /compose \\\"%1\\\"\"\n");
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_NO_FATAL_FAILURE(OpenAbout());
  const Point mail = ClientToScreen(about_, kMailLink);
  x_.Click(mail.x, mail.y);
  EXPECT_TRUE(OpenedIncludes("regmail [/compose] [" + kMailAddress + "]"));
  EXPECT_EQ(home_.Opened().size(), 1u);
}

TEST_F(AboutWindow, LinkMenuCopiesTheAddressAndOpens) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_NO_FATAL_FAILURE(OpenAbout());

  ASSERT_NO_FATAL_FAILURE(OpenMenuAt(ClientToScreen(about_, kWebLink)));
  x_.Sync();
  {
    const Rect frame = x_.Geometry(x_.FrameOf(about_)).value_or(Rect{});
    std::cerr << "screenshot: "
              << SaveScreenshot(x_.Grab({frame.x, frame.y, frame.width + 60, frame.height + 60}),
                                "menu")
                     .string()
              << "\n";
  }
  ChooseInMenu("c");
  std::string clipboard;
  EXPECT_TRUE(WaitUntil([&] { return (clipboard = ReadClipboard()) == kWebAddress; }))
      << "clipboard: '" << clipboard << "'";
  EXPECT_TRUE(home_.Opened().empty()) << "copying opened something";

  // The menu took the button's release; the window must not stay bound to that label.
  const Point mail = ClientToScreen(about_, kMailLink);
  x_.Click(mail.x, mail.y);
  EXPECT_TRUE(OpenedIncludes("mail [" + kMailUrl + "]")) << "a left click after the menu";

  // "開く(&O)" on the mail label's own menu does what a click does.
  ASSERT_NO_FATAL_FAILURE(OpenMenuAt(mail));
  ChooseInMenu("o");
  EXPECT_TRUE(WaitUntil([&] { return home_.Opened().size() == 2; }));
  EXPECT_EQ(home_.Opened(), (std::vector<std::string>{"mail [" + kMailUrl + "]",
                                                      "mail [" + kMailUrl + "]"}));
  EXPECT_EQ(ReadClipboard(), kWebAddress) << "the clipboard keeps the copy";
}

TEST_F(AboutWindow, CloseHidesItAndItComesBackWhereItWasLeft) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_NO_FATAL_FAILURE(OpenAbout());
  const Rect first = *x_.Geometry(about_);

  // Move it by its title bar.
  const Point grip{first.x + 150, first.y - 8};
  x_.Drag(grip, {grip.x - 300, grip.y - 200});
  std::optional<Rect> moved;
  ASSERT_TRUE(WaitUntil([&] {
    moved = x_.Geometry(about_);
    return moved && moved->x != first.x && moved->y != first.y;
  })) << "the window did not move";
  ASSERT_TRUE(WaitUntil([&] {
    const auto now = x_.Geometry(about_);
    const bool settled = now == moved;
    moved = now;
    return settled;
  }));
  EXPECT_EQ(moved->x, first.x - 300);
  EXPECT_EQ(moved->y, first.y - 200);

  const Point close = ClientToScreen(about_, kCloseButton);
  x_.Click(close.x, close.y);
  EXPECT_TRUE(WaitUntil([&] { return !FindAbout(); })) << "Close did not hide it";
  EXPECT_TRUE(program_->Running());

  ASSERT_NO_FATAL_FAILURE(OpenAbout());
  EXPECT_TRUE(WaitUntil([&] { return x_.Geometry(about_) == moved; }))
      << "back at " << x_.Geometry(about_).value_or(Rect{}) << ", left at " << *moved;
  Screenshot("moved");
  // Off the taskbar and the pager again: a window manager forgets a window's state when
  // it is hidden.
  for (const char* state : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
    EXPECT_TRUE(x_.HasWmState(about_, state)) << "shown again without " << state;

  // A close request from the window manager hides it the same way.
  x_.RequestClose(about_);
  EXPECT_TRUE(WaitUntil([&] { return !FindAbout(); })) << "the close request did not hide it";
  EXPECT_TRUE(program_->Running()) << "closing the About window ended the program";
  ASSERT_NO_FATAL_FAILURE(OpenAbout());
  EXPECT_TRUE(WaitUntil([&] { return x_.Geometry(about_) == moved; }));
}

// Neither window has a minimise button, and the clock has no taskbar button to come back
// from. A window manager that minimises them all the same (a pager, a key binding; openbox
// takes a window's whole family along) gets them shown again at once.
TEST_F(AboutWindow, MinimisedWindowsComeBackAtOnce) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_NO_FATAL_FAILURE(OpenAbout());
  // Watch for the window manager's unmapping, the proof that it did minimise.
  XSession watcher;
  XSelectInput(watcher.display(), about_, StructureNotifyMask);
  XSelectInput(watcher.display(), clock_, StructureNotifyMask);
  watcher.Sync();
  auto unmapped = [&](WindowId w) {
    return WaitUntil([&] {
      XEvent e;
      return XCheckTypedWindowEvent(watcher.display(), w, UnmapNotify, &e) == True;
    });
  };
  auto bothShown = [&] {
    return WaitUntil([&] { return x_.Viewable(about_) && x_.Viewable(clock_); });
  };

  for (const WindowId target : {about_, clock_}) {
    SCOPED_TRACE(target == about_ ? "minimising the About window" : "minimising the clock");
    x_.RequestMinimise(target);
    ASSERT_TRUE(unmapped(target)) << "the window manager did not minimise it";
    EXPECT_TRUE(bothShown()) << x_.DescribeTopLevels();
    EXPECT_NO_FATAL_FAILURE(WaitForTicks(x_, clock_, 2)) << "the clock stopped";
  }

  // Still the same About window: Close hides it, the menu shows it again, with the keyboard.
  const Point close = ClientToScreen(about_, kCloseButton);
  x_.Click(close.x, close.y);
  ASSERT_TRUE(WaitUntil([&] { return !FindAbout(); })) << "Close did not hide it";
  ASSERT_NO_FATAL_FAILURE(OpenAbout());
  EXPECT_TRUE(WaitUntil([&] { return Active(about_); })) << "the About window is not active";
}

TEST_F(AboutWindow, ClockKeepsTickingAndItsMenuWorksWhileItIsOpen) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_NO_FATAL_FAILURE(OpenAbout());
  x_.MovePointer(5, 5);

  // Five frames a second: the clock goes on showing different pictures.
  std::vector<Image> frames;
  const bool redrawn = WaitUntil([&] {
    Image shot = x_.GrabWindow(clock_);
    bool fresh = true;
    for (const Image& f : frames) {
      bool same = true;
      for (int y = 0; same && y < f.height(); y += 2)
        for (int x = 0; same && x < f.width(); x += 2) same = f.at(x, y) == shot.at(x, y);
      if (same) fresh = false;
    }
    if (fresh) frames.push_back(std::move(shot));
    return frames.size() >= 4;
  });
  EXPECT_TRUE(redrawn) << "the clock stopped redrawing while the About window is open: "
                       << frames.size() << " different pictures";

  // Its own menu still opens and closes; the About window stays.
  ASSERT_NO_FATAL_FAILURE(OpenMenuAt(ClientToScreen(clock_, kClockDragSurface)));
  x_.Key("Escape");
  EXPECT_TRUE(WaitUntil([&] { return PopupCount() == 0; }));
  EXPECT_TRUE(FindAbout());
  EXPECT_TRUE(program_->Running());
}

TEST_F(AboutWindow, TakesTheKeyboardEachTimeItShowsAndSpacePressesClose) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  for (int showing = 1; showing <= 2; ++showing) {
    SCOPED_TRACE("showing " + std::to_string(showing));
    ASSERT_NO_FATAL_FAILURE(OpenAbout());
    EXPECT_TRUE(WaitUntil([&] { return Active(about_); })) << "the About window is not active";
    Screenshot("active");
    x_.Key("space");
    EXPECT_TRUE(WaitUntil([&] { return !FindAbout(); })) << "Space did not press Close";
  }

}

TEST_F(AboutWindow, KeysTypedInItNeverReachTheClock) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_NO_FATAL_FAILURE(OpenAbout());
  if (!Active(about_)) {  // a person clicks a window before typing into it
    const Point blank = ClientToScreen(about_, {250, 60});
    x_.Click(blank.x, blank.y);
  }
  ASSERT_TRUE(WaitUntil([&] { return Active(about_); })) << "the About window has no keyboard";

  // The pointer rests on the clock, the keyboard is the About window's.
  const Point surface = ClientToScreen(clock_, kClockDragSurface);
  x_.MovePointer(surface.x, surface.y);
  for (const char* key : {"z", "s", "q"}) x_.Key(key, kCtrl);
  // Keys are handled in order, and the program's requests by the window manager: once
  // Space has pressed Close and the window manager has let go of the About window, what
  // the others did is done and on the screen.
  x_.Key("space");
  const WindowId about = about_;
  ASSERT_TRUE(WaitUntil([&] {
    const auto listed = x_.ClientList();
    return std::find(listed.begin(), listed.end(), about) == listed.end();
  })) << "Space did not press Close";
  EXPECT_NO_FATAL_FAILURE(WaitForTicks(x_, clock_, 2))
      << "Ctrl+Q in the About window stopped the clock";
  EXPECT_TRUE(program_->Running()) << "Ctrl+Q in the About window ended the clock";
  EXPECT_FALSE(x_.HasWmState(clock_, "_NET_WM_STATE_ABOVE")) << "Ctrl+Z reached the clock";
  EXPECT_EQ(program_->WorkingDirEntries(), std::vector<std::string>{}) << "Ctrl+S reached the clock";
}

TEST_F(AboutWindow, OpeningALinkNeverStopsTheClockAndLeavesNoZombie) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_NO_FATAL_FAILURE(OpenAbout());
  TestHome::Write(home_.HoldFile(), "");
  const Point web = ClientToScreen(about_, kWebLink);
  x_.Click(web.x, web.y);
  // The browser runs on (held): meanwhile the clock keeps its five frames a second.
  EXPECT_NO_FATAL_FAILURE(WaitForTicks(x_, clock_, 3))
      << "the clock stood still while the link opened";
  EXPECT_TRUE(OpenedIncludes("browser [" + kWebAddress + "]"));
  fs::remove(home_.HoldFile());
  EXPECT_TRUE(WaitUntil([&] { return program_->Pids().size() == 1; }))
      << "still running:\n" << program_->DescribeProcesses();
  EXPECT_EQ(Zombies(), std::vector<long>{});

  // The mail program ends at once; it is reaped all the same.
  const Point mail = ClientToScreen(about_, kMailLink);
  x_.Click(mail.x, mail.y);
  EXPECT_TRUE(WaitUntil([&] { return home_.Opened().size() == 2; }));
  EXPECT_TRUE(WaitUntil([&] { return program_->Pids().size() == 1; }))
      << "left behind:\n" << program_->DescribeProcesses();
}

TEST_F(AboutWindow, HandCursorGoesWhenThePointerJumpsOutOfTheWindow) {
  ASSERT_NO_FATAL_FAILURE(Launch());
  ASSERT_NO_FATAL_FAILURE(OpenAbout());
  const Point blank = ClientToScreen(about_, {250, 60});
  const Point web = ClientToScreen(about_, kWebLink);
  x_.MovePointer(blank.x, blank.y);
  std::vector<unsigned long> plain;
  ASSERT_TRUE(WaitUntil([&] { return !(plain = CursorShown(x_)).empty(); }))
      << "the server does not show its cursor";

  x_.MovePointer(web.x, web.y);
  ASSERT_TRUE(WaitUntil([&] { return CursorShown(x_) != plain; })) << "no hand over the link";
  // Straight out of the window, then straight back in beside the link.
  x_.MovePointer(web.x, web.y + 300);
  EXPECT_TRUE(LinkShows(kWebLinkArea, kBlue, kRed));
  x_.MovePointer(blank.x, blank.y);
  EXPECT_TRUE(WaitUntil([&] { return CursorShown(x_) == plain; }))
      << "the hand stayed where no link is";
}

TEST_F(AboutWindow, NonStringLinkSettingIsReportedAndTheAboutCommandDoesNothing) {
  home_.UseSettings("\"Anchor Color\"=dword:000000ff\n");
  program_ = std::make_unique<Program>(home_.Options());
  std::optional<WindowId> box;
  ASSERT_TRUE(WaitUntil([&] { return (box = FindErrorBox()).has_value(); }))
      << "no error box at start-up";
  {
    const Rect frame = x_.Geometry(x_.FrameOf(*box)).value_or(Rect{});
    std::cerr << "screenshot: " << SaveScreenshot(x_.Grab(frame), "error").string() << "\n";
  }
  const Rect g = *x_.Geometry(*box);
  x_.Click(g.x + g.width / 2, g.y + g.height - 24);  // OK
  ASSERT_TRUE(WaitUntil([&] { return !FindErrorBox() && FindClock(); }))
      << "the clock did not come up after the error";
  clock_ = *FindClock();

  for (int attempt = 0; attempt < 2; ++attempt) {
    ASSERT_NO_FATAL_FAILURE(ChooseAbout());
    // Once a key pressed after it has had its answer, the command is done, and any
    // window it asked for shows.
    ASSERT_NO_FATAL_FAILURE(ToggleStayOnTop(x_, clock_));
    EXPECT_FALSE(FindAbout().has_value() || FindErrorBox().has_value())
        << "the About command showed a window";
    EXPECT_TRUE(program_->Running()) << "the About command ended the program";
  }
  // The file was left as it was.
  std::ifstream in(home_.RegistryFile());
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("dword:000000ff"), std::string::npos);
}

}  // namespace
