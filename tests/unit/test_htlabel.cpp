// The hyperlink label in process: link settings from the registry, painting by state,
// opening and copying, and its own menu, on a display system in memory. The registry is a
// store file on POSIX, with the desktop's handlers behind its classes root; on Windows it
// is the real one, with both roots turned to scratch keys (RedirectedRoots).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "about/Unit2.h"
#include "components/HTLabel.h"
#include "components/Register.h"
#include "fake_platform.h"
#include "framework/core/errors.h"
#include "framework/core/registry.h"
#include "framework/core/shellapi.h"
#include "test_util.h"
#ifdef _WIN32
#include "registry_sandbox.h"
#else
#include "framework/posix/registry_store.h"
#endif

using namespace fw;

namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// A painted colour holds 0x02 in its top byte, then blue, green and red, the reverse of the order
// in the setting: "1,2,3" paints as 0x02030201.
constexpr uint32_t kBlue = 0x02FF0000;    // "0,0,255"
constexpr uint32_t kRed = 0x020000FF;     // "255,0,0"
constexpr uint32_t kPurple = 0x02FF00FF;  // "255,0,255"

// UseRegistry puts this in front of the lines when it writes the store file; its Windows branch
// hands the lines to Import without it.
const char* const kHeader = "Windows Registry Editor Version 5.00\n\n";
// Ends with a line break so that value lines can be appended directly.
const char* const kSettingsKey =
    "[HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\Settings]\n";

// Records what the label asks of the desktop.
class LinkPlatform : public testing_fw::FakePlatform {
 public:
  // The shell calls report success with a value above 32, so 42 means opened; tests set 2 to make
  // the label take its fallback.
  int shellResult = 42;
  // Null means no log. A test points it at its own vector, which its OnClick handler also writes
  // to, so that the order of handler and desktop calls can be compared. The vector must outlive
  // the calls that log.
  std::vector<std::string>* log = nullptr;
  std::vector<std::string> shellOpened;
  std::vector<Words> started;
  struct Popup {
    TPopupMenu* menu;
    int32_t x, y;
  };
  std::vector<Popup> popups;
  // Lies outside the 325 x 124 window, so a menu placed by label or window coordinates cannot be
  // mistaken for one placed at the pointer.
  TPoint cursor{700, 400};

  int ShellOpen(const std::string& target) override {
    shellOpened.push_back(target);
    if (log) log->push_back("open " + target);
    return shellResult;
  }
  // 33 is the smallest result that counts as success. With a log set, argv must not be empty
  // because its first word is read.
  int StartProgram(const Words& argv) override {
    started.push_back(argv);
    if (log) log->push_back("start " + argv.front());
    return 33;
  }
  // Returning null means no item was chosen. Tests click the items themselves through the recorded
  // menu pointer, which is not owned here.
  TMenuItem* PopupMenu(TPopupMenu& menu, int32_t x, int32_t y) override {
    popups.push_back({&menu, x, y});
    return nullptr;
  }
  TPoint CursorPos() override { return cursor; }
};

#ifndef _WIN32
// Answers for the classes root from a table, counting the questions.
class FakeAssociations : public DesktopAssociations {
 public:
  std::map<std::string, std::string> commands;
  // Mutable because CommandFor is const. Tests set it to zero before a click to learn whether that
  // click asked at all.
  mutable int asked = 0;
  std::optional<std::string> CommandFor(const std::string& mime) const override {
    ++asked;
    auto it = commands.find(mime);
    if (it == commands.end()) return std::nullopt;
    return it->second;
  }
};
#endif

// What one paint did: the fills and texts in order, and the font of each text.
class RecordingSurface : public TPaintSurface {
 public:
  // Order matters here: a fill recorded after a text would mean that the caption was painted over.
  // Rectangles and positions are dropped.
  std::vector<std::string> ops;
  std::vector<TFont> fonts;
  void FillRect(const TRect&, TColor) override { ops.push_back("fill"); }
  void DrawBitmap(const Bitmap&, const TRect&, int32_t, int32_t) override { ops.push_back("bitmap"); }
  void TextOut(int32_t, int32_t, const std::string& text, const TFont& font) override {
    ops.push_back("text " + text);
    fonts.push_back(font);
  }
};

// Gives each test a desktop, a registry and a temporary folder of its own. The helpers change the
// registry and the handlers, MakeLabel builds the window on first use, and TearDown takes
// everything apart and checks that no registry key stayed open.
class HTLabelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterClockClasses();
    // Counted after the classes are registered and before anything else is set up, so the
    // comparison in TearDown covers the whole life of the fixture.
    openKeys = win::OpenKeyCount();
    dir = test_util::MakeTempDir("porumin-htlabel");
    // Only the path is formed here. The subfolder and the file do not exist until UseRegistry is
    // given lines, or the label writes a key.
    file = (dir / "porumin-clock" / "registry.reg").string();
    auto p = std::make_unique<LinkPlatform>();
    // The raw pointer is kept because SetPlatform takes the ownership; it may be used until
    // SetPlatform(nullptr).
    platform = p.get();
    SetPlatform(std::move(p));
#ifdef _WIN32
    roots = std::make_unique<test_util::RedirectedRoots>();
#else
    win::SetDesktopAssociations(&desktop);
#endif
    // Comes after the redirected roots are made, since the Windows branch of UseRegistry works
    // through them. Each test thus starts without any setting.
    UseRegistry("");
  }
  void TearDown() override {
    // The window and its labels go first, while the platform and the registry they were made with
    // are still in place.
    form.reset();
#ifdef _WIN32
    roots.reset();
#else
    // The registry must let go of the store here, because the fixture destroys the store object
    // only later.
    win::SetRegistryStore(nullptr);
    win::SetDesktopAssociations(nullptr);
#endif
    SetPlatform(nullptr);
    test_util::RemoveTree(dir.string());
    // Checked last, after the window and the redirected roots are gone, so that keys held by those
    // do not count as left open.
    EXPECT_EQ(win::OpenKeyCount(), openKeys) << "a registry key was left open";
  }

  // A registry with the keys and values of these lines; "" leaves it empty (no file at
  // all on POSIX).
  void UseRegistry(const std::string& lines) {
#ifdef _WIN32
    // Kept so that ClearHandlers can import the same lines again without the handlers.
    imported = lines;
    roots->Import(lines);
    // Handlers follow the import because PutHandler fills in only the keys that the imported lines
    // did not make.
    for (const auto& [mime, command] : handlers) PutHandler(mime, command);
#else
    // The old file goes with its folder, so no value from an earlier call survives into the next
    // registry.
    fs::remove_all(dir / "porumin-clock");
    if (!lines.empty()) {
      fs::create_directories(fs::path(file).parent_path());
      std::ofstream(file, std::ios::binary) << kHeader << lines;
    }
    // The assignment destroys the store in use until now, so the registry has to be pointed to the
    // new one before anything reads it again.
    store = std::make_unique<RegistryStore>(file);
    win::SetRegistryStore(store.get());
#endif
  }
  // Replaces the registry rather than adding to it: classes-root keys given earlier have to be
  // given again.
  void UseSettings(const std::string& values) { UseRegistry(std::string(kSettingsKey) + values); }

  // The desktop's default handler of a MIME type ("text/html", "x-scheme-handler/mailto"),
  // for the classes-root keys the registry itself does not have: on POSIX the desktop
  // associations answer; on Windows it is written where Windows keeps it, unless the
  // registry has that key already.
  void SetHandler(const std::string& mime, const std::string& command) {
#ifdef _WIN32
    handlers[mime] = command;
    PutHandler(mime, command);
#else
    desktop.commands[mime] = command;
#endif
  }
  void ClearHandlers() {
#ifdef _WIN32
    handlers.clear();
    UseRegistry(imported);
#else
    desktop.commands.clear();
#endif
  }
#ifdef _WIN32
  void PutHandler(const std::string& mime, const std::string& command) {
    const std::string classesRoot = "HKEY_CLASSES_ROOT\\";
    // Every type other than "text/html" is written as the mailto handler, so this helper serves
    // just these two.
    if (mime == "text/html") {
      // An existing .htm key keeps the class it names. If the test set it to "htmlfile", the
      // command below still goes under porumin.htmlfile, where that association does not lead, and
      // so a class without a command stays without one.
      if (!roots->KeyExists(classesRoot + ".htm")) roots->SetDefault(classesRoot + ".htm", "porumin.htmlfile");
      if (!roots->KeyExists(classesRoot + "porumin.htmlfile\\shell\\open\\command"))
        roots->SetDefault(classesRoot + "porumin.htmlfile\\shell\\open\\command", command);
    } else if (!roots->KeyExists(classesRoot + "mailto\\shell\\open\\command")) {
      roots->SetDefault(classesRoot + "mailto\\shell\\open\\command", command);
    }
  }
#endif

  // A shown window of 325 x 124 holding a label with this caption at (100, 70).
  THTLabel* MakeLabel(const std::string& caption, int32_t left = 100, int32_t top = 70) {
    // The first call makes the window and later calls add labels to the same one, until a test
    // replaces the form.
    if (!form) {
      form = std::make_unique<TForm>(nullptr);
      form->SetClientWidth(325);
      form->SetClientHeight(124);
      form->Show();
    }
    // The form is passed as the owner, so tests keep the plain pointer and never delete the label.
    // It is valid as long as the form.
    auto* label = new THTLabel(form.get());
    label->SetParent(form.get());
    label->Caption = caption;
    label->Left = left;
    label->Top = top;
    label->AdjustBounds();
    return label;
  }

  // Paints the label on its own; the font of its text.
  TFont PaintedFont(THTLabel& label) {
    // Painting is not a mere look: it also sets the label's own Font to the colour and style of
    // its state, which later steps of a test may see.
    RecordingSurface s;
    label.Paint(s);
    EXPECT_EQ(s.fonts.size(), 1u);
    // The check above does not end the function, so an empty list must be handled here before
    // front() is called.
    return s.fonts.empty() ? TFont{} : s.fonts.front();
  }

  size_t openKeys = 0;
  fs::path dir;
  std::string file;
#ifdef _WIN32
  std::unique_ptr<test_util::RedirectedRoots> roots;
  std::map<std::string, std::string> handlers;
  std::string imported;
#else
  std::unique_ptr<RegistryStore> store;
  FakeAssociations desktop;
#endif
  // Not owned; SetPlatform holds the object.
  LinkPlatform* platform = nullptr;
  std::unique_ptr<TForm> form;
};

// ---- settings --------------------------------------------------------------------------

TEST_F(HTLabelTest, SettingsFromTheRegistryWithDefaultsForMissingValues) {
  UseSettings(
      "\"Anchor Color\"=\"0, 128, 0\"\n"
      "\"Anchor Color Visited\"=hex(2):31,00,2c,00,32,00,2c,00,33,00,00,00,39,00,00,00\n");
  MakeLabel("http://www.example.com/");
  // LinkSettings is shared by all labels and filled when one is created. The two values absent
  // from the key come out as their defaults, "255,0,0" and "no".
  EXPECT_EQ(htlabel::LinkSettings.AnchorColor, "0, 128, 0");
  EXPECT_EQ(htlabel::LinkSettings.AnchorColorHover, "255,0,0");
  EXPECT_EQ(htlabel::LinkSettings.AnchorColorVisited, "1,2,3");  // up to the NUL, not expanded
  EXPECT_EQ(htlabel::LinkSettings.UseAnchorHoverColor, "no");

  // A later label reads them again; earlier ones paint with what is there now.
  THTLabel* first = MakeLabel("a@example.com");
  UseSettings("\"Anchor Color\"=\"1,2,3\"\n");
  MakeLabel("b@example.com");
  EXPECT_EQ(htlabel::LinkSettings.AnchorColor, "1,2,3");
  // This label was created while the setting was "0, 128, 0", yet it paints with the value that
  // the later label read.
  EXPECT_EQ(PaintedFont(*first).Color, 0x02030201u);
}

TEST_F(HTLabelTest, MissingBrowserKeyIsCreatedInTheRegistryFile) {
#ifdef _WIN32
  const std::string key = "HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer";
  ASSERT_FALSE(roots->KeyExists(key));
  MakeLabel("http://www.example.com/");
  EXPECT_TRUE(roots->KeyExists(key));
  EXPECT_FALSE(roots->KeyExists(key + "\\Settings")) << "only the key itself is created";
#else
  // SetUp left the registry without a file, so a file found afterwards was written by creating the
  // label.
  ASSERT_FALSE(fs::exists(file));
  MakeLabel("http://www.example.com/");
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The closing bracket is part of the search text, so the line of a key further down would not
  // match.
  EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer]"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("Settings"), std::string::npos) << "only the key itself is created";
#endif
}

// Creating a label fails with the name of the offending value, and the half-built label must take
// its menu and items with it. Settings read before the failure stay in LinkSettings.
TEST_F(HTLabelTest, NonStringSettingKeepsTheLabelFromBeingCreated) {
  struct Case {
    std::string value;
    std::string message;  // empty: no error
  } cases[] = {
      {"\"Anchor Color Hover\"=dword:00000001", "'Anchor Color Hover' のデータ型が不正です"},
      {"\"Use Anchor Hover Color\"=hex:79,65,73", "'Use Anchor Hover Color' のデータ型が不正です"},
      {"\"Anchor Color\"=hex(7):61,00,00,00,00,00", "'Anchor Color' のデータ型が不正です"},
      {"\"Anchor Color Visited\"=hex:", ""},  // no data: read as an empty text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    UseSettings(c.value + "\n");
    // A new form for each case makes the component count that of a single label.
    form = std::make_unique<TForm>(nullptr);
    // Cleared so that no case starts with the settings read by the one before.
    htlabel::LinkSettings = {};
    try {
      new THTLabel(form.get());
      // Reached only when the constructor raised nothing, so a case that expects a message fails
      // here.
      EXPECT_EQ(c.message, "") << "no error";
      EXPECT_EQ(form->Components().size(), 4u) << "the label, its menu and two items";
    } catch (const ERegistryException& e) {
      EXPECT_EQ(e.Message(), c.message);
      EXPECT_TRUE(form->Components().empty()) << "nothing of the label is left";
    }
  }
  // The values read before the bad one are kept.
  UseSettings("\"Anchor Color\"=\"9,9,9\"\n\"Anchor Color Visited\"=dword:00000001\n");
  // The last case above left the defaults in LinkSettings, so "9,9,9" can only come from this
  // failed attempt, which read it before the visited colour raised the error.
  EXPECT_THROW(THTLabel(nullptr), ERegistryException);
  EXPECT_EQ(htlabel::LinkSettings.AnchorColor, "9,9,9");
  EXPECT_EQ(htlabel::LinkSettings.AnchorColorHover, "255,0,0");
}

TEST_F(HTLabelTest, NonStringSettingKeepsTheAboutWindowFromLoading) {
  UseSettings("\"Anchor Color\"=dword:000000ff\n");
  TApplication app;
  // Application points to a local object and must be cleared before the test returns. EXPECT_THROW
  // also catches other exceptions, so the clearing below is reached whatever CreateForm raises.
  Application = &app;
  TfrmABUT* about = nullptr;
  EXPECT_THROW(app.CreateForm(about), ERegistryException);
  Application = nullptr;
}

// ---- painting --------------------------------------------------------------------------

TEST_F(HTLabelTest, PaintsByHoverStateAndTheUnderlineSetting) {
  struct Step {
    bool hover;
    uint32_t color;
    TFontStyles style;
  };
  struct Case {
    std::string setting;  // value of "Use Anchor Hover Color"; empty: not set
    TFontStyles designStyle;
    // The steps of a case run on one label, so the style left by one paint is the starting point
    // of the next. In the last case italic survives the first hover paint, leaving makes it
    // underlined, and the second hover paint keeps that.
    std::vector<Step> steps;
  } cases[] = {
      // Not set: underlined in both states, red while hovered.
      {"", fsUnderline, {{false, kBlue, fsUnderline}, {true, kRed, fsUnderline},
                         {false, kBlue, fsUnderline}}},
      // "yes": plain until hovered, then underlined.
      {"yes", fsUnderline, {{false, kBlue, 0}, {true, kRed, fsUnderline}, {false, kBlue, 0}}},
      {"yes", fsBold | fsItalic, {{false, kBlue, 0}}},
      // Anything else is "no", capitals included.
      {"Yes", fsUnderline, {{false, kBlue, fsUnderline}, {true, kRed, fsUnderline}}},
      {"no", fsBold | fsStrikeOut, {{false, kBlue, fsUnderline}}},
      // "no" leaves the style alone while hovered: a first paint in the hover state keeps
      // the design's style.
      {"no", fsItalic, {{true, kRed, fsItalic}, {false, kBlue, fsUnderline},
                        {true, kRed, fsUnderline}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("Use Anchor Hover Color: '" + c.setting + "'");
    // An empty setting means that the value is absent from the registry, not that it is there with
    // an empty text.
    UseSettings(c.setting.empty() ? "" : "\"Use Anchor Hover Color\"=\"" + c.setting + "\"\n");
    THTLabel* label = MakeLabel("http://www.example.com/");
    label->Font.Style = c.designStyle;
    for (const Step& s : c.steps) {
      if (s.hover) label->MouseEnter();
      else label->MouseLeave();
      TFont f = PaintedFont(*label);
      EXPECT_EQ(f.Color, s.color) << "hover " << s.hover;
      EXPECT_EQ(f.Style, s.style) << "hover " << s.hover;
    }
  }
}

// The colour text is parsed at each paint, so a change in LinkSettings shows without making a new
// label. Blanks before a number are accepted.
TEST_F(HTLabelTest, ColoursComeFromTheSettingsAtEveryPaint) {
  UseSettings("\"Anchor Color\"=\"0, 128, 0\"\n\"Anchor Color Hover\"=\"256,0,0\"\n");
  THTLabel* label = MakeLabel("http://www.example.com/");
  // Green 128 is 0x80 and lands in the second-lowest byte, giving 0x02008000.
  EXPECT_EQ(PaintedFont(*label).Color, 0x02008000u);
  label->MouseEnter();
  EXPECT_EQ(PaintedFont(*label).Color, 0x02000100u);  // red 256 spills into green
  // A leading "$" marks a hexadecimal number: "$10" is 16, hence 0x10 in the red byte below.
  htlabel::LinkSettings.AnchorColor = "$10,0,0";
  label->MouseLeave();
  EXPECT_EQ(PaintedFont(*label).Color, 0x02000010u);
}

// A colour text that cannot be parsed raises EConvertError naming the part that failed. A blank
// after a number is refused, and "255,0" fails on its empty third part.
TEST_F(HTLabelTest, MalformedColourFailsThePaintBeforeAnythingIsDrawn) {
  struct Case {
    std::string values;
    bool hover;
    std::string message;
  } cases[] = {
      {"\"Anchor Color\"=\"0;0;255\"\n", false, "'' は整数ではありません"},
      {"\"Anchor Color\"=\"0,0,255 \"\n", false, "'255 ' は整数ではありません"},
      {"\"Anchor Color Hover\"=\"255,0\"\n", true, "'' は整数ではありません"},
      {"\"Anchor Color Visited\"=hex:\n", false, ""},  // used only by a click
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values);
    UseSettings(c.values);
    THTLabel label(nullptr);  // on no window: nothing repaints it but the test
    label.Caption = "http://www.example.com/";
    // The hover colour is parsed only in the hover state, so that case has to enter it first.
    if (c.hover) label.MouseEnter();
    RecordingSurface s;
    if (c.message.empty()) {
      EXPECT_NO_THROW(label.Paint(s));
      continue;
    }
    // Painting a second time shows that the label itself raises the error at each paint; only the
    // handling in a window keeps it from being reported repeatedly.
    for (int again = 0; again < 2; ++again) {
      try {
        label.Paint(s);
        ADD_FAILURE() << "no error";
      } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), c.message);
      }
    }
    // The label is opaque, so painting that began before the colour was parsed would have left a
    // "fill" here.
    EXPECT_TRUE(s.ops.empty());
  }
}

// A box over the window makes the window repaint as the box goes away: a failure that
// were said at every repaint would follow itself for ever.
TEST_F(HTLabelTest, PaintFailureIsReportedOnceUntilTheTextTheSettingOrTheShowingChanges) {
  UseSettings("\"Anchor Color\"=\"1,2,x\"\n");
  TApplication app;
  Application = &app;
  // Clears Application on every way out of the test. It is declared after app, so it is destroyed
  // first and the pointer never outlasts the object.
  struct Unset {
    ~Unset() { Application = nullptr; }
  } unset;
  app.Title = "ぽるみん時計";
  std::vector<std::string> boxes;
  std::function<void()> duringBox;  // what happens while a box shows
  app.MessageBoxSink = [&](const std::string&, const std::string& text) {
    boxes.push_back(text);
    // The action is taken out before it runs, so a further box that appears while it runs cannot
    // start it again.
    if (duringBox) std::exchange(duringBox, nullptr)();
  };
  // Both labels fail with the same words at each repaint, yet the first step expects a single box
  // for the two.
  THTLabel* web = MakeLabel("http://www.example.com/", 100, 70);
  MakeLabel("neko@example.com", 100, 90);
  testing_fw::FakeWindow* window = platform->windows.at(form.get());
  // Every event reaches the window through the framework's guard, as the display's do.
  auto repaint = [&] {
    // Marking the window invalid only asks for a repaint; ProcessMessages carries it out, and
    // Guard turns an error that escapes into a message box.
    window->invalid = true;
    app.Guard([&] { platform->ProcessMessages(); });
  };
  // A box adds a full stop to the text of the error, which the exception's own message does not
  // have.
  const std::string badX = "'x' は整数ではありません.", badEmpty = "'' は整数ではありません.";

  struct Step {
    std::string what;
    std::function<void()> act;
    // All boxes since the start of the test, not only those of this step, so the steps depend on
    // their order.
    Words boxesAfter;
  };
  const Step steps[] = {
      {"first paint, repainted while its box shows",
       [&] {
         // Armed before the repaint, so the window is painted again while the first box is still
         // open.
         duringBox = repaint;
         repaint();
       },
       {badX}},
      {"repainted after the box", repaint, {badX}},
      // The web link paints in the hover colour, and the mail link, which fails with the
      // same words, is painted: nothing new to say.
      {"pointer over the web link", [&] { app.Guard([&] { form->WindowMouseMove(0, 105, 75); }); },
       {badX}},
      {"pointer gone", [&] { app.Guard([&] { form->WindowMouseLeave(); }); }, {badX}},
      {"the web link's text changed",
       [&] {
         // The new caption makes the failure news again although its words are the same, hence
         // badX a second time.
         web->Caption = "http://www.example.org/";
         repaint();
       },
       {badX, badX}},
      {"another setting that fails",
       [&] {
         // Written straight into the shared settings, so no label is created and both captions
         // stay as they are.
         htlabel::LinkSettings.AnchorColor = "0;0;255";
         repaint();
       },
       {badX, badX, badEmpty}},
      {"repainted again", repaint, {badX, badX, badEmpty}},
      {"hidden and shown again",
       [&] {
         // Nothing about the text or the setting changes here; showing the window again is enough
         // for the same failure to be reported once more.
         form->Hide();
         form->Show();
         app.Guard([&] { platform->ProcessMessages(); });
       },
       {badX, badX, badEmpty, badEmpty}},
      {"repainted again", repaint, {badX, badX, badEmpty, badEmpty}},
      // A failure while another box shows cannot be said then: a later repaint says it.
      {"hidden and shown again while another box shows",
       [&] {
         // Runs from within ShowException below, while that box counts as open.
         duringBox = [&] {
           form->Hide();
           form->Show();
           app.Guard([&] { platform->ProcessMessages(); });
         };
         app.ShowException("ほかのエラー");
       },
       {badX, badX, badEmpty, badEmpty, "ほかのエラー."}},
      {"repainted after that box", repaint, {badX, badX, badEmpty, badEmpty, "ほかのエラー.", badEmpty}},
      {"repainted again", repaint, {badX, badX, badEmpty, badEmpty, "ほかのエラー.", badEmpty}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    EXPECT_EQ(boxes, s.boxesAfter);
  }
}

// The background has to come before the caption or it would cover it. A transparent label skips
// the fill and draws only its text.
TEST_F(HTLabelTest, OpaqueLabelFillsThenDrawsItsCaption) {
  THTLabel* label = MakeLabel("a@example.com");
  RecordingSurface s;
  label->Paint(s);
  EXPECT_EQ(s.ops, (Words{"fill", "text a@example.com"}));
  label->Transparent = true;
  RecordingSurface t;
  label->Paint(t);
  EXPECT_EQ(t.ops, (Words{"text a@example.com"}));
}

// Hovering has to repaint inside the mouse event itself. No messages are processed after the first
// move, so a repaint that was merely requested would not be counted.
TEST_F(HTLabelTest, PointerEnteringAndLeavingRepaintsAtOnce) {
  THTLabel* label = MakeLabel("http://www.example.com/", 100, 70);
  testing_fw::FakeWindow* window = platform->windows.at(form.get());
  EXPECT_EQ(label->Cursor, TCursor::crHandPoint);
  // Carries out the paint still waiting from showing the window, so that it is not counted as a
  // hover repaint.
  platform->ProcessMessages();
  const int before = window->repaints;
  // The label starts at (100, 70), so (105, 75) is 5 pixels inside it, while (5, 5) further down
  // is outside.
  form->WindowMouseMove(0, 105, 75);
  EXPECT_EQ(window->repaints, before + 1) << "no synchronous repaint on entering";
  EXPECT_EQ(label->Font.Color, kRed);
  form->WindowMouseMove(0, 106, 75);  // still over it: nothing to do
  EXPECT_EQ(window->repaints, before + 1);
  form->WindowMouseMove(0, 5, 5);
  EXPECT_EQ(window->repaints, before + 2) << "no synchronous repaint on leaving";
  EXPECT_EQ(label->Font.Color, kBlue);
  form->WindowMouseMove(0, 105, 75);
  form->WindowMouseLeave();  // the pointer left the window over the label
  // Entering and leaving make one repaint each: two from the first visit and two from the second,
  // which ends by leaving the window.
  EXPECT_EQ(window->repaints, before + 4);
  EXPECT_EQ(label->Font.Color, kBlue);
}

// ---- opening ---------------------------------------------------------------------------

TEST_F(HTLabelTest, ClickOpensWebAddressesThroughTheShellAndTheRestAsMail) {
  // Both handlers are set so that a click taking the wrong way would start a program and show up
  // in the record.
  SetHandler("x-scheme-handler/mailto", "mailer --compose \"%1\"");
  SetHandler("text/html", "browser %1");
  struct Case {
    std::string caption;
    bool web;
  } cases[] = {
      {"http://www.example.com/", true},
      {"http://", true},
      {"someone@example.com", false},
      {"HTTP://WWW.EXAMPLE.COM/", false},
      {"https://www.example.com/", false},
      {"http:/", false},  // shorter than the prefix
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("caption: '" + c.caption + "'");
    // The platform serves all cases, so its records are emptied before each click.
    platform->shellOpened.clear();
    platform->started.clear();
#ifndef _WIN32
    desktop.asked = 0;
#endif
    MakeLabel(c.caption)->Click();
    if (c.web) {
      EXPECT_EQ(platform->shellOpened, Words{c.caption});
      EXPECT_TRUE(platform->started.empty());
#ifndef _WIN32
      EXPECT_EQ(desktop.asked, 0) << "the .htm association was read";
#endif
    } else {
      EXPECT_TRUE(platform->shellOpened.empty()) << "the shell was tried for mail";
      // The placeholder is dropped and the caption added as the last word, even when it is empty:
      // the arguments are then "--compose" and "".
      EXPECT_EQ(platform->started, (std::vector<Words>{{"mailer", "--compose", c.caption}}));
    }
  }
}

// A shell result of 2 is not above 32, so the label looks up the .htm class and starts that
// class's open command itself. The shell is still tried first in each case.
TEST_F(HTLabelTest, WebAddressFallsBackToTheHtmAssociationWhenTheShellFails) {
  platform->shellResult = 2;
  // The blank, the semicolon and the "$(x)" have to arrive inside one argument, which shows that
  // no command line is put together from the address.
  const std::string target = "http://www.example.com/a b;$(x)";
  struct Case {
    std::string registry;   // classes-root keys of the file
    std::string htmlCommand;  // the desktop's, when the file has none
    // No value means that no program may be started.
    std::optional<Words> started;
  } cases[] = {
      {"[HKEY_CLASSES_ROOT\\.htm]\n@=\"htmlfile\"\n"
       "[HKEY_CLASSES_ROOT\\htmlfile\\shell\\open\\command]\n@=\"iexplore.exe -nohome\"\n",
       "", Words{"iexplore.exe", "-nohome", target}},
      {"", "browser --new-window %1", Words{"browser", "--new-window", target}},
      // No association, or a class without a command: nothing is started, nothing said.
      {"", "", std::nullopt},
      {"[HKEY_CLASSES_ROOT\\.htm]\n@=\"htmlfile\"\n", "browser %1", std::nullopt},
      // A class name too long to read leaves an empty name, never stale bytes.
      {"[HKEY_CLASSES_ROOT\\.htm]\n@=\"" + std::string(300, 'h') + "\"\n", "browser %1",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.registry + " / " + c.htmlCommand);
    ClearHandlers();
    // The registry comes before the handler: on Windows a handler is written only where these
    // lines left a key missing.
    UseRegistry(c.registry);
    if (!c.htmlCommand.empty()) SetHandler("text/html", c.htmlCommand);
    platform->shellOpened.clear();
    platform->started.clear();
    MakeLabel(target)->Click();
    EXPECT_EQ(platform->shellOpened, Words{target});
    if (c.started) EXPECT_EQ(platform->started, std::vector<Words>{*c.started});
    else EXPECT_TRUE(platform->started.empty());
  }
}

// Before the address is added, one placeholder is cut from the command together with the character
// in front of it: "mail.exe /m:%1" becomes "mail.exe /m". With three placeholders the other two
// reach the program as plain "%1" words.
TEST_F(HTLabelTest, MailCommandLosesItsPlaceholderAndGetsTheAddressAsOneWord) {
  const std::string target = "someone@example.com";
  struct Case {
    std::string command;
    Words started;  // empty: nothing
  } cases[] = {
      {"mailer.exe \"%1\"", {"mailer.exe", target}},
      {"mail.exe /m:%1", {"mail.exe", "/m", target}},
      {"mail.exe", {"mail.exe", target}},
      {"\"C:\\Program Files\\Mail\\mail.exe\" -to \"%1\" %1 \"%1\"",
       {"C:\\Program Files\\Mail\\mail.exe", "-to", "%1", "%1", target}},
      {"%1 -x", {"%1", "-x", target}},  // at the very start nothing is removed
      {"", {}},
      {" \"%1\"", {}},  // only the placeholder: no program to start
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("command: " + c.command);
    UseRegistry("[HKEY_CLASSES_ROOT\\mailto\\shell\\open\\command]\n@=\"" +
                [&] {
                  std::string esc;
                  for (char ch : c.command) {
                    // Registry file strings need a backslash before quotes and backslashes, so
                    // mailer.exe "%1" is written as mailer.exe \"%1\" and read back unchanged.
                    if (ch == '"' || ch == '\\') esc += '\\';
                    esc += ch;
                  }
                  return esc;
                }() +
                "\"\n");
    platform->started.clear();
    MakeLabel(target)->Click();
    if (c.started.empty()) EXPECT_TRUE(platform->started.empty());
    else EXPECT_EQ(platform->started, std::vector<Words>{c.started});
  }
}

// SetUp left neither a mailto key nor a handler, so the lookup finds nothing; the click has to end
// quietly and must not turn to the shell instead.
TEST_F(HTLabelTest, MailWithoutAnAssociationDoesNothing) {
  THTLabel* label = MakeLabel("someone@example.com");
  EXPECT_NO_THROW(label->Click());
  EXPECT_TRUE(platform->started.empty());
  EXPECT_TRUE(platform->shellOpened.empty());
}

// Pins the order within a click: visited colour, then OnClick, then opening. A handler can
// therefore see the new colour, and it runs before anything is opened.
TEST_F(HTLabelTest, ClickSetsTheVisitedColourRunsOnClickThenOpens) {
  std::vector<std::string> log;
  platform->log = &log;
  THTLabel* label = MakeLabel("http://www.example.com/");
  label->OnClick = [&](TObject* sender) {
    log.push_back(sender == label ? "OnClick" : "OnClick from elsewhere");
    EXPECT_EQ(label->Font.Color, kPurple) << "visited colour before OnClick";
  };
  label->Click();
  EXPECT_EQ(log, (Words{"OnClick", "open http://www.example.com/"}));
  EXPECT_EQ(label->Font.Color, kPurple);
  // The next paint puts back the colour of the state.
  EXPECT_EQ(PaintedFont(*label).Color, kBlue);
  EXPECT_EQ(label->Font.Color, kBlue);

  // A left click through the window does the same.
  log.clear();
  // The button goes down and up over the label, since a press and release there make the click.
  form->WindowMouseDown(TMouseButton::mbLeft, ssLeft, 105, 75);
  form->WindowMouseUp(TMouseButton::mbLeft, 0, 105, 75);
  EXPECT_EQ(log, (Words{"OnClick", "open http://www.example.com/"}));
}

// The visited colour is parsed first of all, so a bad one leaves the font as it was, skips OnClick
// and opens nothing.
TEST_F(HTLabelTest, MalformedVisitedColourStopsTheClickBeforeAnything) {
  UseSettings("\"Anchor Color Visited\"=\"255,0,x\"\n");
  std::vector<std::string> log;
  platform->log = &log;
  THTLabel* label = MakeLabel("http://www.example.com/");
  label->OnClick = [&](TObject*) { log.push_back("OnClick"); };
  // A value that no setting here yields, so that any assignment to the font colour would be
  // noticed.
  label->Font.Color = 7;
  try {
    // Called directly rather than through the window, so that the error reaches the catch below.
    label->Click();
    ADD_FAILURE() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'x' は整数ではありません");
  }
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(label->Font.Color, 7u);
}

// ---- the label's menu ------------------------------------------------------------------

TEST_F(HTLabelTest, RightButtonShowsTheLabelsOwnMenuAtThePointer) {
  THTLabel* web = MakeLabel("http://www.example.com/", 100, 70);
  THTLabel* mail = MakeLabel("someone@example.com", 100, 90);
  std::vector<std::string> log;
  platform->log = &log;
  int mouseDowns = 0;
  mail->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int32_t, int32_t) {
    // Counts presses of any button. The check below holds for all three because the menu is
    // recorded only after the last of them, and the later right click goes to the other label.
    ++mouseDowns;
    EXPECT_TRUE(platform->popups.empty()) << "OnMouseDown runs first";
  };

  form->WindowMouseDown(TMouseButton::mbLeft, ssLeft, 105, 95);
  form->WindowMouseUp(TMouseButton::mbLeft, 0, 200, 5);  // released elsewhere: no click
  form->WindowMouseDown(TMouseButton::mbMiddle, ssMiddle, 105, 95);
  form->WindowMouseUp(TMouseButton::mbMiddle, 0, 105, 95);
  EXPECT_TRUE(platform->popups.empty()) << "only the right button shows the menu";
  EXPECT_TRUE(log.empty());

  form->WindowMouseDown(TMouseButton::mbRight, ssRight, 105, 95);
  form->WindowMouseUp(TMouseButton::mbRight, 0, 105, 95);
  // One press each of the left, middle and right button.
  EXPECT_EQ(mouseDowns, 3);
  ASSERT_EQ(platform->popups.size(), 1u);
  const auto& shown = platform->popups.front();
  EXPECT_EQ(shown.x, 700);  // the pointer's screen position, not the label's coordinates
  EXPECT_EQ(shown.y, 400);
  // Copied out of the record because the second right click adds to the vector, which may move its
  // elements and leave the reference above dangling.
  TPopupMenu* menu = shown.menu;
  EXPECT_EQ(menu->Owner(), form.get());
  ASSERT_EQ(menu->Items.size(), 2u);
  EXPECT_EQ(menu->Items[0]->Caption, "開く(&O)");
  EXPECT_TRUE(menu->Items[0]->Default);
  EXPECT_EQ(menu->Items[1]->Caption, "コピー(&C)");
  EXPECT_FALSE(menu->Items[1]->Default);
  EXPECT_EQ(menu->Items[1]->Owner(), form.get());

  // Its commands act on the label that showed it.
  menu->Items[1]->Click();
  EXPECT_EQ(platform->clipboard, "someone@example.com");
  // Set only after the label and its menu exist: the mail association is looked up when the
  // command runs.
  SetHandler("x-scheme-handler/mailto", "mailer %1");
  menu->Items[0]->Click();
  EXPECT_EQ(log, (Words{"start mailer"}));
  EXPECT_EQ(platform->started, (std::vector<Words>{{"mailer", "someone@example.com"}}));

  // The other label has a menu of its own.
  form->WindowMouseDown(TMouseButton::mbRight, ssRight, 105, 75);
  form->WindowMouseUp(TMouseButton::mbRight, 0, 105, 75);
  ASSERT_EQ(platform->popups.size(), 2u);
  // Menus are not shared between labels, so a command needs no way to find out which label it was
  // meant for.
  EXPECT_NE(platform->popups[1].menu, menu);
  platform->popups[1].menu->Items[1]->Click();
  EXPECT_EQ(platform->clipboard, web->Caption);
}

// The menu's open command takes the same course as a click: it sets the visited colour, runs
// OnClick a single time and then opens the address.
TEST_F(HTLabelTest, OpenCommandRunsOnClickOnceAndOpens) {
  std::vector<std::string> log;
  platform->log = &log;
  THTLabel* label = MakeLabel("http://www.example.com/");
  label->OnClick = [&](TObject*) { log.push_back("OnClick"); };
  label->MouseDown(TMouseButton::mbRight, ssRight, 0, 0);
  ASSERT_EQ(platform->popups.size(), 1u);
  platform->popups.front().menu->Items[0]->Click();
  EXPECT_EQ(log, (Words{"OnClick", "open http://www.example.com/"}));
  EXPECT_EQ(label->Font.Color, kPurple);
}

TEST_F(HTLabelTest, CopyReplacesTheClipboardWithTheCaption) {
  platform->clipboard = "earlier";
  THTLabel* label = MakeLabel("http://www.example.com/~someone/");
  // Called without a sender, so the text can only come from the label itself.
  label->CopyClick(nullptr);
  EXPECT_EQ(platform->clipboard, "http://www.example.com/~someone/");
  EXPECT_TRUE(platform->shellOpened.empty());
}

// ---- reading a key's default value -------------------------------------------------------

TEST_F(HTLabelTest, ReadDefaultValueNeverLeavesStaleText) {
  // 259 characters is the longest text that is read; the value with 260 comes back empty instead
  // of cut short.
  const std::string long259(259, 'b');
  UseRegistry(
      "[HKEY_CLASSES_ROOT\\set]\n@=\"mail.exe /m:%1\"\n"
      "[HKEY_CLASSES_ROOT\\unset]\n\"other\"=\"x\"\n"
      "[HKEY_CLASSES_ROOT\\expand]\n@=hex(2):25,00,41,00,25,00,00,00,62,00,00,00\n"
      "[HKEY_CLASSES_ROOT\\dword]\n@=dword:00000001\n"
      "[HKEY_CLASSES_ROOT\\fits]\n@=\"" + long259 + "\"\n"
      "[HKEY_CLASSES_ROOT\\toolong]\n@=\"" + std::string(260, 'a') + "\"\n");
  struct Case {
    std::string key;
    // If the key opens, the text is always replaced, with an empty one when there is no usable
    // value. If it does not open, the text is left untouched.
    bool opened;
    std::string text;
  } cases[] = {
      {"set", true, "mail.exe /m:%1"},
      {"SET\\", true, "mail.exe /m:%1"},
      {"unset", true, ""},
      {"expand", true, "%A%"},  // up to the NUL, not expanded
      {"dword", true, ""},
      {"fits", true, long259},
      {"toolong", true, ""},
      {"missing", false, "stale"},
      {"set\\missing", false, "stale"},
      {"\\set", false, "stale"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // A recognisable old value, so that "replaced by nothing" and "not touched" can be told apart.
    // Key names ignore case and may end in a backslash, but not begin with one.
    std::string text = "stale";
    EXPECT_EQ(htlabel::ReadDefaultValue(win::HKEY_CLASSES_ROOT, c.key, text), c.opened);
    EXPECT_EQ(text, c.text);
  }
  // Under the current user the classes-root keys do not exist.
  std::string text = "stale";
  EXPECT_FALSE(htlabel::ReadDefaultValue(win::HKEY_CURRENT_USER, "set", text));
  EXPECT_EQ(text, "stale");
}

// ---- the shell calls -------------------------------------------------------------------

TEST_F(HTLabelTest, ShellExecuteOpensOnlyWithTheOpenVerb) {
  using win::ShellExecuteA;
  const win::HWND none{};
  // Only success is promised, as a value above 32; the exact number comes from the platform.
  EXPECT_GT(ShellExecuteA(none, "open", "http://www.example.com/", nullptr, nullptr, win::SW_SHOW), 32);
  // A null verb counts as "open", and empty parameters count as none.
  EXPECT_GT(ShellExecuteA(none, nullptr, "http://www.example.com/x", "", nullptr, win::SW_SHOW), 32);
  EXPECT_EQ(ShellExecuteA(none, "print", "a.txt", nullptr, nullptr, win::SW_SHOW), win::SE_ERR_NOASSOC);
  // Parameters are refused even with the open verb, since the platform's ShellOpen takes nothing
  // but a target.
  EXPECT_EQ(ShellExecuteA(none, "open", "a.txt", "-x", nullptr, win::SW_SHOW), win::SE_ERR_NOASSOC);
  EXPECT_EQ(ShellExecuteA(none, "open", "", nullptr, nullptr, win::SW_SHOW), win::SE_ERR_FNF);
  // The refused calls never reached the platform: just the two successful targets are recorded.
  EXPECT_EQ(platform->shellOpened, (Words{"http://www.example.com/", "http://www.example.com/x"}));
  platform->shellResult = 2;
  // Once a call is accepted, the platform's own result is passed on unchanged, failures included.
  EXPECT_EQ(ShellExecuteA(none, "open", "http://x/", nullptr, nullptr, win::SW_SHOW), 2);
}

// Takes a list of words instead of a command line, so quotes, blanks and "$(d)" inside a word pass
// through without being interpreted.
TEST_F(HTLabelTest, WinExecStartsTheWordsAsGiven) {
  EXPECT_GT(win::WinExec({"mailer", "a b \"c\"; $(d)"}, win::SW_SHOW), 31u);
  // An empty list and an empty program name are both turned away before the platform is asked, so
  // StartProgram is not handed an empty list from here.
  EXPECT_EQ(win::WinExec({}, win::SW_SHOW), win::WINEXEC_FILE_NOT_FOUND);
  EXPECT_EQ(win::WinExec({"", "x"}, win::SW_SHOW), win::WINEXEC_FILE_NOT_FOUND);
  EXPECT_EQ(platform->started, (std::vector<Words>{{"mailer", "a b \"c\"; $(d)"}}));
}

}  // namespace
