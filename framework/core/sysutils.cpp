/*
 * Now() asks one replaceable source shared by the whole process, and falls back to the operating
 * system's local time while that source is empty.
 */
#include "framework/core/sysutils.h"

#include "framework/core/os.h"

namespace fw {

namespace {
TTimeSource& Source() {
  // Built on first use, so Now() also works when called during another file's static
  // initialisation.
  static TTimeSource s;
  return s;
}

TDateTime SystemNow() {
  const os::LocalTime local = os::LocalTimeNow();
  TDateTime t;
  t.Year = local.year;
  t.Month = uint16_t(local.month);
  t.Day = uint16_t(local.day);
  t.Hour = uint16_t(local.hour);
  t.Min = uint16_t(local.minute);
  t.Sec = uint16_t(local.second);
  t.MSec = uint16_t(local.millisecond);
  return t;
}
}  // namespace

TDateTime Now() { return Source() ? Source()() : SystemNow(); }

void DecodeTime(const TDateTime& t, uint16_t& Hour, uint16_t& Min, uint16_t& Sec, uint16_t& MSec) {
  Hour = t.Hour;
  Min = t.Min;
  Sec = t.Sec;
  MSec = t.MSec;
}

void SetTimeSource(TTimeSource source) { Source() = std::move(source); }

}  // namespace fw
