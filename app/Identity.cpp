#include "app/Identity.h"

fw::ProgramIdentity ClockIdentity() {
  fw::ProgramIdentity id;
  id.name = "porumin-clock";
  id.xClass = "Porumin-clock";
  id.windowsClass = "PoruminClock";
  // The designs' Japanese faces, drawn with metric-compatible ones where the desktop has
  // no faces of those names (IPA Gothic).
  id.faces = {
      {"ＭＳ Ｐゴシック", "IPAPGothic"},
      {"MS PGothic", "IPAPGothic"},
      {"ＭＳ ゴシック", "IPAGothic"},
      {"MS Gothic", "IPAGothic"},
  };
  // Every text of the program is Japanese, the menus' and boxes' too.
  id.toolkitFace = "IPAPGothic";
  // What the About window's links read: their colours, and the programs for web pages and
  // mail when the desktop has none to open them.
  id.registryKeys = {
      "HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer",
      "HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\Settings",
      "HKEY_CLASSES_ROOT\\.htm",
      "HKEY_CLASSES_ROOT\\mailto\\shell\\open\\command",
  };
  return id;
}
