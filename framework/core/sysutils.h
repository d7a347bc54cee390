// Local time as the run time offers it.
#pragma once
#include <cstdint>
#include <functional>

namespace fw {

// Local date and time broken into parts.
struct TDateTime {
  int32_t Year = 0;
  uint16_t Month = 0, Day = 0, Hour = 0, Min = 0, Sec = 0, MSec = 0;
};

// Current local date and time.
TDateTime Now();
void DecodeTime(const TDateTime& t, uint16_t& Hour, uint16_t& Min, uint16_t& Sec, uint16_t& MSec);

// The source of Now(): the system clock unless a test replaces it.
using TTimeSource = std::function<TDateTime()>;
void SetTimeSource(TTimeSource source);  // empty: back to the system clock

}  // namespace fw
