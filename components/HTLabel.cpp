/*
 * Draws a label's caption as a link in colours read from the registry, and opens it on a click or
 * from a right-button menu. Each constructor refreshes the one LinkSettings that all labels share;
 * Paint turns its texts into colours according to FHover, which MouseEnter and MouseLeave set
 * before they ask for a repaint. Click passes the caption to OpenLink, which tries the desktop
 * first for web pages and otherwise starts a command looked up under HKEY_CLASSES_ROOT.
 */
#include "components/HTLabel.h"

#include <cstring>

#include "components/LinkCommand.h"
#include "framework/core/forms.h"
#include "framework/core/shellapi.h"

namespace htlabel {

TSettings LinkSettings;

void ReadSettings() {
  fw::TRegIniFile ini("Software\\Microsoft\\Internet Explorer");
  LinkSettings.AnchorColor = ini.ReadString("Settings", "Anchor Color", "0,0,255");
  LinkSettings.AnchorColorHover = ini.ReadString("Settings", "Anchor Color Hover", "255,0,0");
  LinkSettings.AnchorColorVisited =
      ini.ReadString("Settings", "Anchor Color Visited", "255,0,255");
  LinkSettings.UseAnchorHoverColor = ini.ReadString("Settings", "Use Anchor Hover Color", "no");
}

bool ReadDefaultValue(fw::win::HKEY root, const std::string& keyPath, std::string& value) {
  using namespace fw::win;
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, keyPath.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return false;
  char buffer[260];
  int32_t size = sizeof buffer;
  // A failed read leaves the buffer untouched; its text must not become a command line.
  if (RegQueryValueA(key, nullptr, buffer, &size) == ERROR_SUCCESS)
    value.assign(buffer, strnlen(buffer, sizeof buffer));
  else
    value.clear();
  RegCloseKey(key);
  return true;
}

void OpenLink(const std::string& target, bool mail) {
  using namespace fw::win;
  std::string command;
  if (!mail) {
    // ShellExecute reports success with a value above 32; a smaller one is an error code, and only
    // then does the lookup below run.
    if (ShellExecuteA(HWND{}, "open", target.c_str(), nullptr, nullptr, SW_SHOW) > 32) return;
    // The desktop could not open it: start the program that opens web pages.
    std::string htmlClass;
    // The extension's default value names a file class, and the class holds the command:
    // "htmlfile" leads to "htmlfile\shell\open\command".
    if (!ReadDefaultValue(HKEY_CLASSES_ROOT, ".htm", htmlClass)) return;
    if (!ReadDefaultValue(HKEY_CLASSES_ROOT, htmlClass + "\\shell\\open\\command", command))
      return;
  } else {
    if (!ReadDefaultValue(HKEY_CLASSES_ROOT, "mailto\\shell\\open\\command", command)) return;
  }
  WinExec(BuildLinkArgv(command, target), SW_SHOW);
}

}  // namespace htlabel

THTLabel::THTLabel(fw::TComponent* AOwner) : fw::TLabel(AOwner) {
  htlabel::ReadSettings();
  Cursor = fw::TCursor::crHandPoint;
  FHover = false;
  // The menu lives as long as the window that holds the label; a label made on its own
  // (as the design compiler does) keeps it itself.
  fw::TComponent* owner = AOwner ? AOwner : this;
  FLinkMenu = new fw::TPopupMenu(owner);
  auto* open = new fw::TMenuItem(owner);
  open->Caption = "開く(&O)";
  open->Default = true;
  open->OnClick = [this](fw::TObject* Sender) { OpenClick(Sender); };
  FLinkMenu->Add(open);
  auto* copy = new fw::TMenuItem(owner);
  copy->Caption = "コピー(&C)";
  copy->OnClick = [this](fw::TObject* Sender) { CopyClick(Sender); };
  FLinkMenu->Add(copy);
}

void THTLabel::Paint(fw::TPaintSurface& surface) {
  using htlabel::LinkSettings;
  // Exactly "yes" moves the underline to the hover state: plain at rest, underlined under the
  // pointer. With any other text the label is underlined at rest.
  const bool hoverUnderlines = LinkSettings.UseAnchorHoverColor == "yes";
  if (!FHover) {
    Font.Color = htlabel::ColorFromText(LinkSettings.AnchorColor);
    Font.Style = hoverUnderlines ? 0 : fw::TFontStyles(fw::fsUnderline);
  } else {
    Font.Color = htlabel::ColorFromText(LinkSettings.AnchorColorHover);
    // Otherwise the style stays as the last paint outside the hover left it.
    if (hoverUnderlines) Font.Style = fw::fsUnderline;
  }
  fw::TLabel::Paint(surface);
}

void THTLabel::MouseEnter() {
  FHover = true;
  Repaint();
}

void THTLabel::MouseLeave() {
  FHover = false;
  Repaint();
}

void THTLabel::Click() {
  Font.Color = htlabel::ColorFromText(htlabel::LinkSettings.AnchorColorVisited);
  fw::TLabel::Click();
  // compare clamps to the caption's length, so a short or empty caption is simply no match.
  // Whatever lacks the exact prefix goes to the mail command.
  const bool web = Caption.compare(0, 7, "http://") == 0;
  htlabel::OpenLink(Caption, !web);
}

void THTLabel::MouseDown(fw::TMouseButton Button, fw::TShiftState Shift, int32_t X, int32_t Y) {
  fw::TLabel::MouseDown(Button, Shift, X, Y);
  if (Button != fw::TMouseButton::mbRight) return;
  const fw::TPoint p = fw::Platform().CursorPos();
  FLinkMenu->Popup(p.X, p.Y);
}

// The menu entry takes the same path as a click on the label, visited colour included.
void THTLabel::OpenClick(fw::TObject*) { Click(); }

void THTLabel::CopyClick(fw::TObject*) { fw::Platform().SetClipboardText(Caption); }
