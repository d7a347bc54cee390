// The POSIX local time: a change of the zone shows in the very next reading, even within
// the same second as the reading before it.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "framework/core/os.h"

namespace {

class ZoneScope {
 public:
  ZoneScope() {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
  }
  ~ZoneScope() {
    if (saved_) setenv("TZ", saved_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  static void Set(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

int MinuteOfDay(const fw::os::LocalTime& t) { return t.hour * 60 + t.minute; }

TEST(PosixClock, AChangedZoneShowsInTheNextReading) {
  ZoneScope scope;
  struct Case {
    const char* zone;
    int minutesAheadOfUtc;
  };
  for (const Case& c : {Case{"<+0530>-5:30", 330}, Case{"<-08>8", -480}, Case{"<+0945>-9:45", 585}}) {
    ZoneScope::Set("UTC");
    const fw::os::LocalTime utc = fw::os::LocalTimeNow();
    ZoneScope::Set(c.zone);
    const fw::os::LocalTime local = fw::os::LocalTimeNow();
    // The two readings are microseconds apart; a minute may turn between them.
    const int ahead = ((MinuteOfDay(local) - MinuteOfDay(utc)) % 1440 + 1440) % 1440;
    const int want = (c.minutesAheadOfUtc % 1440 + 1440) % 1440;
    EXPECT_TRUE(ahead == want || ahead == (want + 1) % 1440)
        << c.zone << ": " << ahead << " minutes ahead of UTC, want " << want;
  }
}

}  // namespace
#endif
