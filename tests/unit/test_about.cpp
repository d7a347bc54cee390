// The About window in process, loaded from its stored design on a display system in
// memory, with no registry at all (every link setting takes its default).
#include <gtest/gtest.h>

#include <string>

#include "about/Unit2.h"
#include "components/Register.h"
#include "fake_platform.h"
#include "framework/core/registry.h"
#ifndef _WIN32
#include "framework/posix/registry_store.h"
#endif

using namespace fw;

namespace {

// Gives each test a fresh fake platform, application and About form. The form is built by
// CreateForm but not yet shown, so tests that need it on screen call SetVisible themselves.
class AboutWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterClockClasses();
#ifndef _WIN32
    win::SetRegistryStore(nullptr);
#endif
    auto p = std::make_unique<testing_fw::FakePlatform>();
    // SetPlatform takes the ownership, so a plain pointer is kept for the tests to reach the
    // fake's own members.
    platform = p.get();
    SetPlatform(std::move(p));
    app = std::make_unique<TApplication>();
    Application = app.get();
    app->Title = "ぽるみん時計";
    // A main window first, as at start-up, so that closing the About window is not
    // taken for closing the program.
    app->MainForm = new TForm(app.get());
    // Fills the global variable it is given, from which the next line takes the form.
    app->CreateForm(Unit2::frmABUT);
    form = Unit2::frmABUT;
    // FakePlatform::CreateWindow enters each window under its form; at() throws if none was made
    // for this one.
    window = platform->windows.at(form);
  }
  void TearDown() override {
    // The application goes first, while the platform still exists: a FakeWindow erases itself from
    // the platform's map when it is destroyed.
    app.reset();
    Application = nullptr;
    // Cleared so that the global doesn't carry this test's form into the next test.
    Unit2::frmABUT = nullptr;
    SetPlatform(nullptr);
  }

  testing_fw::FakePlatform* platform = nullptr;
  testing_fw::FakeWindow* window = nullptr;
  std::unique_ptr<TApplication> app;
  TfrmABUT* form = nullptr;
};

}  // namespace

TEST_F(AboutWindow, IsAHiddenFixedToolWindowWithoutTitleBarButtons) {
  EXPECT_EQ(form->Caption, "バージョン情報");
  // The caption is checked twice, on the form and on the native window, to show that it was passed
  // on.
  EXPECT_EQ(window->caption, "バージョン情報");
  EXPECT_EQ(form->BorderStyle, TBorderStyle::bsToolWindow);
  EXPECT_TRUE(form->BorderIcons.empty());
  EXPECT_EQ(form->Position, TPosition::poDesktopCenter);
  EXPECT_EQ(form->ClientWidth(), 325);
  EXPECT_EQ(form->ClientHeight(), 124);
  EXPECT_EQ(form->Color, clBtnFace);
  EXPECT_EQ(form->Font.Name, "ＭＳ Ｐゴシック");
  EXPECT_EQ(form->Font.Height, -12);
  EXPECT_FALSE(form->Visible());
  EXPECT_FALSE(window->visible);
}

TEST_F(AboutWindow, HasEveryControlOfTheDesignInDrawingOrder) {
  struct Expect {
    TControl* control;
    const char* name;
    int32_t left, top;
    std::string text;      // labels and the button
    const char* face;      // labels
    int32_t fontHeight;
    bool transparent, wordWrap;
  };
  const char* const gothic = "ＭＳ ゴシック";
  const char* const pgothic = "ＭＳ Ｐゴシック";
  // The order of the rows matters: row i is compared with Controls()[i]. The columns from text on
  // are read only for labels, and text also for the button.
  const Expect expected[] = {
      {form->Label2, "Label2", 140, 32, "version.2.0.5   2001", gothic, -15, false, false},
      {form->Label3, "Label3", 28, 48, "ねむり猫", gothic, -15, false, true},
      {form->Label4, "Label4", 56, 68, "工作所", gothic, -11, true, true},
      {form->Shape1, "Shape1", 8, 48, "", nullptr, 0, false, false},
      {form->Shape2, "Shape2", 28, 80, "", nullptr, 0, false, false},
      {form->Shape3, "Shape3", 28, 96, "", nullptr, 0, false, false},
      {form->Label5, "Label5", 28, 108, "sinze 1997", gothic, -11, true, true},
      {form->Label6, "Label6", 100, 52, "眠猫", gothic, -16, false, false},
      {form->Button1, "Button1", 256, 100, "Close", nullptr, 0, false, false},
      {form->Label1, "Label1", 120, 20, "2", gothic, -15, false, false},
      {form->Label9, "Label9", 8, 12, "ぽるみん時計", gothic, -19, true, false},
      {form->HTLabel1, "HTLabel1", 108, 72, "http://www.example.com/neko/", pgothic, -12, false,
       false},
      {form->HTLabel2, "HTLabel2", 108, 88, "neko@example.com", pgothic, -12, false, false},
  };
  // Stops the test on a different count, since the loop indexes both lists with the same i.
  ASSERT_EQ(form->Controls().size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const Expect& e = expected[i];
    SCOPED_TRACE(e.name);
    // An assertion rather than an expectation, because the lines below go through the pointer.
    ASSERT_NE(e.control, nullptr) << "field not bound";
    EXPECT_EQ(form->Controls()[i], e.control) << "drawing order";
    EXPECT_EQ(e.control->Name, e.name);
    EXPECT_EQ(e.control->Left, e.left);
    EXPECT_EQ(e.control->Top, e.top);
    // The shapes match neither branch here; their size and colours are checked after the loop.
    if (auto* label = dynamic_cast<TLabel*>(e.control)) {
      EXPECT_EQ(label->Caption, e.text);
      EXPECT_FALSE(label->Caption.empty());
      EXPECT_EQ(label->Font.Name, e.face);
      EXPECT_EQ(label->Font.Height, e.fontHeight);
      EXPECT_EQ(label->Font.Charset, 128);
      EXPECT_EQ(label->Transparent, e.transparent);
      EXPECT_EQ(label->WordWrap, e.wordWrap);
      EXPECT_TRUE(label->AutoSize);
    } else if (auto* button = dynamic_cast<TButton*>(e.control)) {
      EXPECT_EQ(button->Caption, e.text);
      EXPECT_EQ(button->TabOrder, 0);
      EXPECT_EQ(button->Width(), 61);
      EXPECT_EQ(button->Height(), 21);
    }
  }
  // The maker's mark: red bars without outline.
  const TRect bars[] = {Rect(8, 48, 25, 109), Rect(28, 80, 81, 93), Rect(28, 96, 81, 109)};
  // Same order as bars. The rectangles repeat the left and top of the table and add the size:
  // Shape1 is 17 wide and 61 high.
  const TShape* shapes[] = {form->Shape1, form->Shape2, form->Shape3};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(shapes[i]->BoundsRect(), bars[i]) << "Shape" << i + 1;
    EXPECT_EQ(shapes[i]->BrushColor, clRed);
    EXPECT_FALSE(shapes[i]->PenVisible);
  }
}

TEST_F(AboutWindow, LinksStartBlueAndUnderlinedWithTheHandCursor) {
  // A search backwards from position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(form->HTLabel1->Caption.rfind("http://", 0), 0u);
  EXPECT_NE(form->HTLabel2->Caption.find("@example.com"), std::string::npos);
  EXPECT_EQ(form->HTLabel1->Caption.find("example.com/"), 11u);
  for (THTLabel* link : {form->HTLabel1, form->HTLabel2}) {
    SCOPED_TRACE(link->Name);
    // The same value as 0x02FF0000 in the painting test; the blue part of a TColor is its third
    // byte from the low end.
    EXPECT_EQ(link->Font.Color, 50266112u);
    EXPECT_EQ(link->Font.Style, TFontStyles(fsUnderline));
    EXPECT_EQ(link->Cursor, TCursor::crHandPoint);
  }
}

TEST_F(AboutWindow, FirstShowingCentresLaterOnesKeepThePlaceWhereItWasLeft) {
  form->SetVisible(true);
  EXPECT_TRUE(window->visible);
  // 1280 x 1024 desktop: ((1280 - 325) / 2, (1024 - 124) / 2).
  EXPECT_EQ(window->bounds, Rect(477, 450, 477 + 325, 450 + 124));
  EXPECT_EQ(form->Left(), 477);
  EXPECT_EQ(form->Top(), 450);

  // Tells only the form about the move. The fake window's bounds stay at 477, which lets the check
  // after the second showing notice a new placement.
  form->WindowMoved(100, 200);  // the user moves it
  // Calls the handler directly; the next test goes through the button's Click.
  form->Button1Click(form->Button1);
  EXPECT_FALSE(form->Visible());
  EXPECT_FALSE(window->visible);
  EXPECT_EQ(Unit2::frmABUT, form) << "hidden, not freed";

  form->SetVisible(true);
  EXPECT_TRUE(window->visible);
  EXPECT_EQ(form->Left(), 100);
  EXPECT_EQ(form->Top(), 200);
  // A second centring would also leave 477 here, but the form's Left and Top above would then no
  // longer be 100 and 200.
  EXPECT_EQ(window->bounds.Left, 477) << "not placed again";

  // Showing it while it shows changes nothing.
  window->visible = false;
  // The form still counts as visible although the fake's flag was cleared by hand. A call passed
  // on to the window would set that flag again.
  form->SetVisible(true);
  EXPECT_FALSE(window->visible);
}

TEST_F(AboutWindow, CloseButtonAndCloseRequestHideIt) {
  form->SetVisible(true);
  form->Button1->Click();
  EXPECT_FALSE(form->Visible());

  form->SetVisible(true);
  // The second way to close, as if asked for by the window system; it has to hide the form just as
  // the button does.
  form->WindowCloseRequest();
  EXPECT_FALSE(form->Visible());
  EXPECT_FALSE(window->visible);
  // Holds because SetUp made another form the main form.
  EXPECT_FALSE(app->Terminated()) << "closing the About window ended the program";
}

TEST_F(AboutWindow, PaintsBackgroundThenControlsWithTheLinksInTheirColours) {
  form->SetVisible(true);
  // Showing marked the fake window invalid; it is painted only here, over its whole client area.
  platform->ProcessMessages();
  // The red bars are drawn over the background; the links have been painted.
  EXPECT_EQ(window->screen.Pixel(10, 60), RGB(255, 0, 0));
  // Inside Shape3, which covers 28 to 81 across and 96 to 109 down.
  EXPECT_EQ(window->screen.Pixel(30, 100), RGB(255, 0, 0));
  // No control starts above row 12, so this point shows the bare background.
  EXPECT_EQ(window->screen.Pixel(200, 10), ColorToRGB(clBtnFace));
  // Painting has left the link in its starting colour.
  EXPECT_EQ(form->HTLabel1->Font.Color, 0x02FF0000u);
  // No error box was shown along the way.
  EXPECT_TRUE(platform->boxes.empty());
}
