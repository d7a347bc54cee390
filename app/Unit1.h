// The clock window.
#pragma once
#include <cstdint>

#include "components/FormRgn.h"
#include "components/fileIN.h"
#include "framework/core/forms.h"
#include "render/ClockFace.h"

class TfrmMMCLK : public fw::TForm {
 public:
  explicit TfrmMMCLK(fw::TComponent* AOwner);

  fw::TTimer* Timer1 = nullptr;
  fw::TImage* Image1 = nullptr;
  fw::TPopupMenu* PopupMenu1 = nullptr;
  fw::TMenuItem* Exit1 = nullptr;
  fw::TMenuItem* N1 = nullptr;
  fw::TMenuItem* N2 = nullptr;
  fw::TMenuItem* ViewTop = nullptr;
  fw::TMenuItem* S1 = nullptr;
  fw::TMenuItem* N3 = nullptr;
  fw::TMenuItem* A1 = nullptr;
  TFormRgn* FormRgn1 = nullptr;
  fw::TImage* img1 = nullptr;
  fw::TImage* img2 = nullptr;
  fw::TImage* img3 = nullptr;
  fw::TImage* img4 = nullptr;
  fw::TImage* img5 = nullptr;
  fw::TImage* imgme1 = nullptr;
  fw::TImage* imgme2 = nullptr;
  TfileIN* fileIN1 = nullptr;
  TfileIN* fileIN2 = nullptr;
  TfileIN* fileIN3 = nullptr;
  TfileIN* fileIN4 = nullptr;
  TfileIN* fileIN5 = nullptr;

  // Composes the face into Image1, applies the region, then copies the picture to the window;
  // messages are processed between these steps, so other handlers can run in mid-tick.
  void Timer1Timer(fw::TObject* Sender);
  void FormCreate(fw::TObject* Sender);
  void FormMouseMove(fw::TObject* Sender, fw::TShiftState Shift, int32_t X, int32_t Y);
  void FormMouseDown(fw::TObject* Sender, fw::TMouseButton Button, fw::TShiftState Shift,
                     int32_t X, int32_t Y);
  void Exit1Click(fw::TObject* Sender);
  void ViewTopClick(fw::TObject* Sender);
  void SaveNowClock(fw::TObject* Sender);
  void A1Click(fw::TObject* Sender);

  // Restores the stay-on-top state and the position from the state file, when there is one.
  void ReadState();

  static const uint8_t* DesignData();
  static size_t DesignSize();
};

// The state file, in the current working directory.
inline constexpr const char* StateFileName = "Clock.in";
// Tests by opening and closing the file, so one that exists but fails to open with EInOutError
// counts as missing; an empty name gives false.
bool StateFileExists(const std::string& name);

namespace Unit1 {
extern TfrmMMCLK* frmMMCLK;
// Pointer position at the last press, in design pixels. A drag moves the window by the difference
// times the display scale: pressed at 50, now at 53, scale 2 gives 6 screen pixels.
extern int32_t DragStartX, DragStartY;
extern bool StayOnTop;
}  // namespace Unit1
