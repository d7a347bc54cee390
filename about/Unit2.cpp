/*
 * Ties the About window to its stored design: the constructor registers the fields and the click
 * handler under text names, and DesignData and DesignSize hand out the design's bytes.
 */
#include "about/Unit2.h"

extern const unsigned char Unit2_dfm[];
extern const unsigned long Unit2_dfm_size;

namespace Unit2 {
TfrmABUT* frmABUT = nullptr;
}

const uint8_t* TfrmABUT::DesignData() { return Unit2_dfm; }
size_t TfrmABUT::DesignSize() { return Unit2_dfm_size; }

TfrmABUT::TfrmABUT(fw::TComponent* AOwner) : fw::TForm(AOwner) {
  Field("Label2", Label2);
  Field("Label3", Label3);
  Field("Label4", Label4);
  Field("Shape1", Shape1);
  Field("Shape2", Shape2);
  Field("Shape3", Shape3);
  Field("Label5", Label5);
  Field("Label6", Label6);
  Field("Button1", Button1);
  Field("Label1", Label1);
  Field("Label9", Label9);
  Field("HTLabel1", HTLabel1);
  Field("HTLabel2", HTLabel2);
  Method("Button1Click", fw::TNotifyEvent([this](fw::TObject* s) { Button1Click(s); }));
}

// Hides the window without destroying it, so the clock's About command can show the same instance
// again.
void TfrmABUT::Button1Click(fw::TObject*) { SetVisible(false); }
