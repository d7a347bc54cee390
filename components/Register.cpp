/*
 * Registers the standard classes, then the program's own three, under the names by which stored
 * designs create them.
 */
#include "components/Register.h"

#include "components/FormRgn.h"
#include "components/HTLabel.h"
#include "components/fileIN.h"
#include "framework/core/controls.h"

void RegisterClockClasses() {
  fw::RegisterStandardClasses();
  fw::RegisterClass<TFormRgn>("TFormRgn");
  fw::RegisterClass<TfileIN>("TfileIN");
  fw::RegisterClass<THTLabel>("THTLabel");
}
