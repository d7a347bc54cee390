// Desktop services: the display's scale, the pointer, the work area, the clipboard, the
// shell and starting programs.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/core/forms.h"
#include "framework/core/os.h"
#include "framework/posix/registry_store.h"
#include "framework/x11/x11_backend.h"

#include <X11/Xresource.h>

namespace fw::x11 {

namespace {

int scale = 1;  // screen pixels per design pixel
const DesktopAssociations* associations = nullptr;


// The desktop's scale: GDK_SCALE where the user or the desktop set it to a whole number,
// else the desktop's font resolution (Xft.dpi), as X programs of every toolkit read it.
int DesktopScale(Display* d) {
  if (const int k = ScaleForGdkScaleText(std::getenv("GDK_SCALE"))) return k;
  const char* resources = XResourceManagerString(d);
  if (!resources) return 1;
  XrmInitialize();
  XrmDatabase db = XrmGetStringDatabase(resources);
  if (!db) return 1;
  char* type = nullptr;
  XrmValue value{};
  int k = 1;
  if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr)
    k = ScaleForDpiText(std::string(value.addr, strnlen(value.addr, value.size)).c_str());
  XrmDestroyDatabase(db);
  return k;
}

}  // namespace

void ChooseScale(Display* d) { scale = DesktopScale(d); }
int Scale() { return scale; }

TPoint CursorPos() {
  int x = 0, y = 0;
  Fl::get_mouse(x, y);
  return {x, y};
}

void SetClipboardText(const std::string& text) {
  Fl::copy(text.c_str(), int(text.size()), 1);
}

void SetAssociations(const DesktopAssociations* desktop) { associations = desktop; }

// The desktop opens what it has a handler for; the opener is not waited for, since it
// may run as long as the program it starts, and the clock must keep ticking meanwhile.
int ShellOpen(const std::string& target) {
  const size_t colon = target.find(':');
  if (colon != std::string::npos && associations &&
      !associations->CommandFor("x-scheme-handler/" + target.substr(0, colon)))
    return 31;  // SE_ERR_NOASSOC
  WatchEndedPrograms();
  return os::StartProcess({"xdg-open", target}) == 0 ? 42 : 2;
}

int StartProgram(const std::vector<std::string>& argv) {
  WatchEndedPrograms();
  return os::StartProcess(argv) == 0 ? 33 : 2;
}

}  // namespace fw::x11
