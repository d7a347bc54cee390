#include "framework/core/sysutils.h"

#include <ctime>
#include <sys/time.h>

namespace fw {

namespace {
TTimeSource& Source() {
  static TTimeSource s;
  return s;
}

TDateTime SystemNow() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  tm local{};
  time_t secs = tv.tv_sec;
  localtime_r(&secs, &local);
  TDateTime t;
  t.Year = local.tm_year + 1900;
  t.Month = uint16_t(local.tm_mon + 1);
  t.Day = uint16_t(local.tm_mday);
  t.Hour = uint16_t(local.tm_hour);
  t.Min = uint16_t(local.tm_min);
  t.Sec = uint16_t(local.tm_sec > 59 ? 59 : local.tm_sec);  // a leap second shows as :59
  t.MSec = uint16_t(tv.tv_usec / 1000);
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
