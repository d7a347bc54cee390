// ぽるみん時計: program entry.
#include <cstdio>
#include <exception>

#include "about/Unit2.h"
#include "app/Identity.h"
#include "app/Unit1.h"
#include "components/Register.h"
#include "framework/core/desktop.h"

int main() {
  RegisterClockClasses();
  if (!fw::OpenDesktop(ClockIdentity())) return 1;  // says why on stderr

  fw::TApplication app;
  fw::Application = &app;
  app.Initialize();
  app.Title = "ぽるみん時計";
  app.CreateForm(Unit1::frmMMCLK);
  // A link setting of the wrong type in the registry file keeps the About window from
  // loading. The clock still runs; without the window its About command does nothing.
  try {
    app.CreateForm(Unit2::frmABUT);
  } catch (const std::exception& e) {
    delete Unit2::frmABUT;  // what was loaded of it
    Unit2::frmABUT = nullptr;
    fw::Application->ShowStartupException(e.what());
  }
  app.Run();
  return 0;
}
