// The POSIX half of the operating-system layer: local time (framework/core/os.h).
#include <sys/time.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "framework/core/os.h"

namespace fw::os {

LocalTime LocalTimeNow() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  // The conversion works through the zone's rules at every call, and the clock asks five
  // times a second: one conversion serves a whole second, unless the zone named changed.
  static time_t lastSecs = -1;
  static std::string lastZone;
  static tm local{};
  const time_t secs = tv.tv_sec;
  const char* zone = std::getenv("TZ");
  if (secs != lastSecs || lastZone != (zone ? zone : "\n")) {
    localtime_r(&secs, &local);
    lastSecs = secs;
    lastZone = zone ? zone : "\n";  // no TZ at all: a value TZ cannot hold
  }
  LocalTime t;
  t.year = local.tm_year + 1900;
  t.month = local.tm_mon + 1;
  t.day = local.tm_mday;
  t.hour = local.tm_hour;
  t.minute = local.tm_min;
  t.second = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second shows as :59
  t.millisecond = int(tv.tv_usec / 1000);
  return t;
}

}  // namespace fw::os
