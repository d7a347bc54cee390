// The About window.
#pragma once
#include "framework/core/forms.h"

class TfrmABUT : public fw::TForm {
 public:
  explicit TfrmABUT(fw::TComponent* AOwner);
  fw::TButton* Button1 = nullptr;
  void Button1Click(fw::TObject* Sender);
  static const uint8_t* DesignData();
  static size_t DesignSize();
};

namespace Unit2 {
extern TfrmABUT* frmABUT;
}
