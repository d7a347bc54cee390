// The About window: title, version, the maker's mark and two links.
#pragma once
#include "components/HTLabel.h"
#include "framework/core/forms.h"

class TfrmABUT : public fw::TForm {
 public:
  explicit TfrmABUT(fw::TComponent* AOwner);

  fw::TLabel* Label2 = nullptr;
  fw::TLabel* Label3 = nullptr;
  fw::TLabel* Label4 = nullptr;
  fw::TShape* Shape1 = nullptr;
  fw::TShape* Shape2 = nullptr;
  fw::TShape* Shape3 = nullptr;
  fw::TLabel* Label5 = nullptr;
  fw::TLabel* Label6 = nullptr;
  fw::TButton* Button1 = nullptr;
  fw::TLabel* Label1 = nullptr;
  fw::TLabel* Label9 = nullptr;
  THTLabel* HTLabel1 = nullptr;
  THTLabel* HTLabel2 = nullptr;

  void Button1Click(fw::TObject* Sender);

  static const uint8_t* DesignData();
  static size_t DesignSize();
};

namespace Unit2 {
// Null when the window could not be created.
extern TfrmABUT* frmABUT;
}
