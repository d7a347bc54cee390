#include "app/Unit1.h"

#include "about/Unit2.h"
#include "framework/core/convert.h"
#include "framework/core/errors.h"
#include "framework/core/textfile.h"

extern const unsigned char Unit1_dfm[];
extern const unsigned long Unit1_dfm_size;

namespace Unit1 {
TfrmMMCLK* frmMMCLK = nullptr;
int32_t DragStartX = 0, DragStartY = 0;
bool StayOnTop = false;
}  // namespace Unit1

using namespace Unit1;

const uint8_t* TfrmMMCLK::DesignData() { return Unit1_dfm; }
size_t TfrmMMCLK::DesignSize() { return Unit1_dfm_size; }

TfrmMMCLK::TfrmMMCLK(fw::TComponent* AOwner) : fw::TForm(AOwner) {
  Field("Timer1", Timer1);
  Field("Image1", Image1);
  Field("PopupMenu1", PopupMenu1);
  Field("Exit1", Exit1);
  Field("N1", N1);
  Field("N2", N2);
  Field("ViewTop", ViewTop);
  Field("S1", S1);
  Field("N3", N3);
  Field("A1", A1);
  Field("FormRgn1", FormRgn1);
  Field("img1", img1);
  Field("img2", img2);
  Field("img3", img3);
  Field("img4", img4);
  Field("img5", img5);
  Field("imgme1", imgme1);
  Field("imgme2", imgme2);
  Field("fileIN1", fileIN1);
  Field("fileIN2", fileIN2);
  Field("fileIN3", fileIN3);
  Field("fileIN4", fileIN4);
  Field("fileIN5", fileIN5);
  Method("Timer1Timer", fw::TNotifyEvent([this](fw::TObject* s) { Timer1Timer(s); }));
  Method("FormCreate", fw::TNotifyEvent([this](fw::TObject* s) { FormCreate(s); }));
  Method("FormMouseMove", fw::TMouseMoveEvent([this](fw::TObject* s, fw::TShiftState sh, int32_t x,
                                                     int32_t y) { FormMouseMove(s, sh, x, y); }));
  Method("FormMouseDown",
         fw::TMouseEvent([this](fw::TObject* s, fw::TMouseButton b, fw::TShiftState sh, int32_t x,
                                int32_t y) { FormMouseDown(s, b, sh, x, y); }));
  Method("Exit1Click", fw::TNotifyEvent([this](fw::TObject* s) { Exit1Click(s); }));
  Method("ViewTopClick", fw::TNotifyEvent([this](fw::TObject* s) { ViewTopClick(s); }));
  Method("SaveNowClock", fw::TNotifyEvent([this](fw::TObject* s) { SaveNowClock(s); }));
  Method("A1Click", fw::TNotifyEvent([this](fw::TObject* s) { A1Click(s); }));
}

void TfrmMMCLK::FormCreate(fw::TObject*) {
  PoseStep = 0;
  BlinkStep = 0;
  SetClientWidth(229);
  SetClientHeight(256);
  DoubleBuffered = true;

  // A state file that cannot be read is reported once the window is fully set up and
  // shows, so that the clock still works and ticks behind the message (no tick can run
  // into a half-made window); what the file had set before the bad line stays set.
  std::string stateError;
  try {
    ReadState();
  } catch (const std::exception& e) {
    stateError = e.what();
  }

  Image1->SetBounds(Image1->Left, Image1->Top, ClientWidth(), ClientHeight());
  ClockCenterX = 150;
  ClockCenterY = 198;
  ClockRadius = 43;
  EyeRect = fw::Rect(16, 32, imgme1->ClientWidth(), imgme1->ClientHeight());
  FrameRect = fw::Rect(0, 0, 229, 256);
  Canvas().CopyMode = fw::TCopyMode::SrcCopy;
  SetFormStyle(StayOnTop ? fw::TFormStyle::fsStayOnTop : fw::TFormStyle::fsNormal);
  Image1->Canvas().Pen.Width = 3;  // first use: Image1 receives its 229 x 256 picture here

  ClockParts = {{img1, img2, img3, img4, img5},
                {imgme1, imgme2},
                {fileIN1, fileIN2, fileIN3, fileIN4, fileIN5},
                FormRgn1};
  FormRgn1->SetBounds(FormRgn1->Left, FormRgn1->Top, 180, 180);
  // The clock is dragged by the block and body under the figure: it is kept where a
  // person can take hold of them.
  GrabArea = FormRgn1->BoundsRect();
  FormRgn1->LoadRegionAt(*fileIN1->Stream, 1, 3);
  FormRgn1->ApplyRegion();

  // No taskbar button: the application window becomes a tool window.
  using namespace fw::win;
  ShowWindow(ApplicationHandle(), SW_HIDE);
  SetWindowLongA(ApplicationHandle(), GWL_EXSTYLE,
                 GetWindowLongA(ApplicationHandle(), GWL_EXSTYLE) | WS_EX_TOOLWINDOW);
  ShowWindow(ApplicationHandle(), SW_SHOW);

  if (!stateError.empty()) fw::Application->ShowStartupException(stateError);
}

bool StateFileExists(const std::string& name) {
  fw::TextFile f;
  try {
    f.Assign(name);
    f.Reset();
    f.Close();
  } catch (const fw::EInOutError&) {
    return false;
  }
  return !name.empty();
}

void TfrmMMCLK::ReadState() {
  if (!StateFileExists(StateFileName)) {
    StayOnTop = false;
    ViewTop->Caption = "最前面表示設定";
    return;
  }
  fw::TextFile f;
  f.Assign(StateFileName);
  f.Reset();
  if (f.ReadLn() == "1") {
    ViewTop->Caption = "最前面表示解除";
    StayOnTop = true;
  } else {
    ViewTop->Caption = "最前面表示設定";
    StayOnTop = false;
  }
  SetLeft(fw::StrToInt(f.ReadLn()));
  SetTop(fw::StrToInt(f.ReadLn()));
  f.Close();
}

void TfrmMMCLK::Timer1Timer(fw::TObject*) {
  DrawClockFace(Image1);
  fw::Application->ProcessMessages();
  FormRgn1->ApplyRegion();
  fw::Application->ProcessMessages();
  Canvas().CopyRect(FrameRect, Image1->Canvas(), FrameRect);
  fw::Application->ProcessMessages();
}

void TfrmMMCLK::FormMouseDown(fw::TObject*, fw::TMouseButton, fw::TShiftState, int32_t X,
                              int32_t Y) {
  DragStartX = X;
  DragStartY = Y;
}

void TfrmMMCLK::FormMouseMove(fw::TObject*, fw::TShiftState Shift, int32_t X, int32_t Y) {
  if (!(Shift & fw::ssLeft)) return;
  // The pointer is in design pixels, the window's place in screen pixels.
  const int32_t k = fw::DisplayScale();
  SetTop(Top() + (Y - DragStartY) * k);
  SetLeft(Left() + (X - DragStartX) * k);
}

void TfrmMMCLK::Exit1Click(fw::TObject*) { Close(); }

void TfrmMMCLK::ViewTopClick(fw::TObject*) {
  if (!StayOnTop) {
    SetFormStyle(fw::TFormStyle::fsStayOnTop);
    ViewTop->Caption = "最前面表示解除";
    StayOnTop = true;
  } else {
    SetFormStyle(fw::TFormStyle::fsNormal);
    ViewTop->Caption = "最前面表示設定";
    StayOnTop = false;
  }
  FormRgn1->ApplyRegion();
  fw::Application->ProcessMessages();
}

void TfrmMMCLK::SaveNowClock(fw::TObject*) {
  // Written to a temporary file and renamed over the old one, so a failed save never
  // leaves a partly written state file behind; a file shared through other links or
  // owned by someone else is written in place instead, so that it stays the same file.
  fw::TextFile f;
  f.Assign(StateFileName);
  f.RewriteAtomic();
  f.WriteLn(StayOnTop ? "1" : "0");
  f.WriteLn(fw::IntToStr(Left()));
  f.WriteLn(fw::IntToStr(Top()));
  f.Close();
}

void TfrmMMCLK::A1Click(fw::TObject*) {
  if (Unit2::frmABUT) Unit2::frmABUT->SetVisible(true);
}
