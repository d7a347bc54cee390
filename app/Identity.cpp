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
  return id;
}
