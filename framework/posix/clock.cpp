// The POSIX half of the operating-system layer: local time (framework/core/os.h).
#include <sys/time.h>

#include <ctime>

#include "framework/core/os.h"

namespace fw::os {

LocalTime LocalTimeNow() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  tm local{};
  time_t secs = tv.tv_sec;
  localtime_r(&secs, &local);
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
