// A program that carries code the clock must never ship: the shipped-code check is run on
// it and must refuse it, naming what it found. Built twice, once with the test library's
// failure injection (CARRIES_FAULTS), once with the design text reader (CARRIES_DESIGN_TEXT).
#include "framework/core/formdata.h"
#if defined(CARRIES_FAULTS)
#include "framework/core/textfile.h"
#elif defined(CARRIES_DESIGN_TEXT)
#include "tools/dfmc/designtext.h"
#endif

int main(int argc, char**) {
  // Never run: only the symbols matter, and the runtime reader's name is what the check
  // knows an unstripped program by.
  if (argc > 99) {
    volatile auto reader = &fw::ReadFormData;
    (void)reader;
#if defined(CARRIES_FAULTS)
    fw::testing::FailWritesWith(0);
#elif defined(CARRIES_DESIGN_TEXT)
    volatile auto parser = &fw::ParseDesignText;
    (void)parser;
#endif
  }
  return 0;
}
