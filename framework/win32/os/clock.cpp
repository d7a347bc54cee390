// The Windows half of the operating-system layer: local time (framework/core/os.h).
#include "framework/core/os.h"

#include <windows.h>

namespace fw::os {

LocalTime LocalTimeNow() {
  SYSTEMTIME st{};
  GetLocalTime(&st);
  LocalTime t;
  t.year = st.wYear;
  t.month = st.wMonth;
  t.day = st.wDay;
  t.hour = st.wHour;
  t.minute = st.wMinute;
  t.second = st.wSecond > 59 ? 59 : st.wSecond;  // a leap second shows as :59
  t.millisecond = st.wMilliseconds;
  return t;
}

}  // namespace fw::os
