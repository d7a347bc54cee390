#include "about/Unit2.h"

extern const unsigned char Unit2_dfm[];
extern const unsigned long Unit2_dfm_size;

namespace Unit2 {
TfrmABUT* frmABUT = nullptr;
}

const uint8_t* TfrmABUT::DesignData() { return Unit2_dfm; }
size_t TfrmABUT::DesignSize() { return Unit2_dfm_size; }

TfrmABUT::TfrmABUT(fw::TComponent* AOwner) : fw::TForm(AOwner) {
  Field("Button1", Button1);
  Method("Button1Click", fw::TNotifyEvent([this](fw::TObject* s) { Button1Click(s); }));
}

void TfrmABUT::Button1Click(fw::TObject*) { SetVisible(false); }
