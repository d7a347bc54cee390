// Connects the platform layer to this machine's display system.
#pragma once
#include <map>
#include <string>
#include <vector>

namespace fw {

// Who the program is, as the desktop knows it. The program hands it to OpenDesktop, so
// that no backend names the program, its fonts or its settings.
struct ProgramIdentity {
  // The program's name: its messages on stderr begin with it. On X it is also the
  // instance name of its windows' class hint, and the folder of its registry file in the
  // user's config folder.
  std::string name;
  // The class of its windows: on X the class hint's class name; on Windows the start of
  // its window classes' names ("<windowsClass>Form", "<windowsClass>Utility").
  std::string xClass;
  std::string windowsClass;
  // Font faces that the designs name, each with the installed face to draw it with on a
  // desktop that lacks it (X: fontconfig names). Windows has the named faces itself.
  std::map<std::string, std::string> faces;
  // The face for the texts that the toolkit draws on its own (menus, message boxes,
  // buttons) where it has a default face of its own (FLTK on X); empty: that default.
  std::string toolkitFace;
};

// Opens the display and installs the backend as the platform. On failure prints one line
// on stderr and returns false.
bool OpenDesktop(const ProgramIdentity& program);

}  // namespace fw
