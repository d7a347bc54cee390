// The error box and popup menus.
#include "framework/core/controls.h"
#include "framework/core/forms.h"
#include "framework/win32/win32_backend.h"

namespace fw::w32 {

namespace {

// The Windows menu for the items; each command's id is its place in `commands`, plus
// one (TrackPopupMenu's 0 means that nothing was chosen).
HMENU BuildMenu(const std::vector<TMenuItem*>& items, std::vector<TMenuItem*>& commands) {
  HMENU menu = ::CreatePopupMenu();
  if (!menu) return nullptr;
  for (TMenuItem* item : items) {
    if (item->IsSeparator()) {
      ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    // The caption keeps its "&" for the underlined letter; the shortcut goes after a tab.
    std::string label = item->Caption;
    if (item->ShortCut) label += "\t" + ShortCutToText(item->ShortCut);
    const std::wstring text = Widen(label);
    if (!item->Items.empty()) {
      HMENU sub = BuildMenu(item->Items, commands);
      if (sub)
        ::AppendMenuW(menu, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(sub), text.c_str());
      continue;
    }
    commands.push_back(item);
    const UINT id = UINT(commands.size());
    ::AppendMenuW(menu, MF_STRING, id, text.c_str());
    if (item->Default) ::SetMenuDefaultItem(menu, id, FALSE);  // shown in bold
  }
  return menu;
}

}  // namespace

void ShowErrorBox(const std::string& caption, const std::string& text) {
  const std::wstring c = Widen(caption), t = Widen(text);
  // Its own modal loop goes on dispatching the timers' messages: the clock keeps ticking.
  SystemModalLoop modal;
  ::MessageBoxW(CurrentOwnerWindow(), t.c_str(), c.c_str(),
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

TMenuItem* ShowPopupMenu(TPopupMenu& menu, int32_t x, int32_t y) {
  std::vector<TMenuItem*> commands;
  HMENU h = BuildMenu(menu.Items, commands);
  if (!h) return nullptr;
  HWND owner = MenuOwnerWindow();
  UINT chosen = 0;
  {
    SystemModalLoop modal;
    // As documented for TrackPopupMenu: the menu closes on a click elsewhere only when
    // its owner is the foreground window, and a message posted after it lets the next
    // menu open at the first click.
    ::SetForegroundWindow(owner);
    chosen =
        UINT(::TrackPopupMenu(h, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN, x,
                              y, 0, owner, nullptr));
    ::PostMessageW(owner, WM_NULL, 0, 0);
  }
  ::DestroyMenu(h);  // with its submenus
  return chosen >= 1 && chosen <= commands.size() ? commands[chosen - 1] : nullptr;
}

}  // namespace fw::w32
