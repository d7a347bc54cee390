// A label that shows a link: a web address ("http://...") or an e-mail address, in the
// browser's link colours, opened on a click and offered on a menu of its own.
#pragma once
#include <string>

#include "framework/core/controls.h"
#include "framework/core/registry.h"

class THTLabel : public fw::TLabel {
 public:
  explicit THTLabel(fw::TComponent* AOwner);

  void Paint(fw::TPaintSurface& surface) override;
  void MouseEnter() override;
  void MouseLeave() override;
  void Click() override;
  void MouseDown(fw::TMouseButton Button, fw::TShiftState Shift, int32_t X, int32_t Y) override;

  void OpenClick(fw::TObject* Sender);
  void CopyClick(fw::TObject* Sender);

 private:
  bool FHover = false;
  fw::TPopupMenu* FLinkMenu = nullptr;  // owned by the label's owner
};

namespace htlabel {

// The browser's link settings, as texts; colours are worked out at each use.
struct TSettings {
  std::string AnchorColor;
  std::string AnchorColorHover;
  std::string AnchorColorVisited;
  std::string UseAnchorHoverColor;
};

// The routines below belong to the label; they are declared here for the tests.

// Shared by every label; each label's construction reads it afresh.
extern TSettings LinkSettings;

// Fills LinkSettings from "Software\Microsoft\Internet Explorer\Settings" of the current
// user (the key is created when missing), each missing value taking its default. A value
// of a non-string type raises fw::ERegistryException; the fields read before it keep
// their new texts.
void ReadSettings();

// Opens `target` as a web page (mail false) or as a mail address. Reports nothing.
void OpenLink(const std::string& target, bool mail);

// The default value of `root`\`keyPath` into `value`. False, leaving `value` as it was,
// when the key cannot be opened; true otherwise, with `value` empty when the default
// value cannot be read (not set, not text, or longer than 259 bytes).
bool ReadDefaultValue(fw::win::HKEY root, const std::string& keyPath, std::string& value);

}  // namespace htlabel
