// ぽるみん時計: program entry.
#include <cstdio>

#include "about/Unit2.h"
#include "app/Unit1.h"
#include "components/Register.h"
#include "framework/core/desktop.h"

int main() {
  RegisterClockClasses();
  if (!fw::OpenDesktop()) return 1;  // says why on stderr

  fw::TApplication app;
  fw::Application = &app;
  app.Initialize();
  app.Title = "ぽるみん時計";
  app.CreateForm(Unit1::frmMMCLK);
  app.CreateForm(Unit2::frmABUT);
  app.Run();
  return 0;
}
