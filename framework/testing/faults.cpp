// Failure injection for reliability tests: arms the framework's fault points
// (framework/core/faults.h) for the next calls of an operation.
#include "framework/core/faults.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string_view>

#include "framework/core/region.h"
#include "framework/core/textfile.h"

namespace fw {

namespace {

constexpr size_t kPoints = size_t(FaultPoint::FileSync) + 1;

// Per point: how many of the next calls fail, and with what code.
class ArmedFaults final : public FaultInjector {
 public:
  ArmedFaults() { SetFaultInjector(this); }
  ~ArmedFaults() override { SetFaultInjector(nullptr); }

  void Arm(FaultPoint point, int times, int code) {
    entries_[size_t(point)] = Entry{std::max(times, 0), code};
  }
  int Fail(FaultPoint point) override {
    Entry& e = entries_[size_t(point)];
    if (e.times <= 0) return 0;
    --e.times;
    return e.code;
  }

 private:
  struct Entry {
    int times = 0;
    int code = 0;
  };
  std::array<Entry, kPoints> entries_{};
};

// Installed with the first fault a test arms.
ArmedFaults& Faults() {
  static ArmedFaults faults;
  return faults;
}

struct RegionOperation {
  std::string_view name;
  FaultPoint point;
};
constexpr RegionOperation kRegionOperations[] = {{"CreateRectRgn", FaultPoint::CreateRectRgn},
                                                 {"CombineRgn", FaultPoint::CombineRgn},
                                                 {"ExtCreateRegion", FaultPoint::ExtCreateRegion},
                                                 {"GetRgnBox", FaultPoint::GetRgnBox},
                                                 {"OffsetRgn", FaultPoint::OffsetRgn}};

}  // namespace

namespace win::testing {

void FailNext(const char* operation, int count) {
  const std::string_view name = operation ? operation : "";
  for (const RegionOperation& op : kRegionOperations) {
    if (op.name == name) {
      Faults().Arm(op.point, count, 1);  // region calls report no code, only failure
      return;
    }
  }
  throw std::invalid_argument("FailNext: unknown region operation");
}

void ResetFaults() {
  for (const RegionOperation& op : kRegionOperations) Faults().Arm(op.point, 0, 0);
}

}  // namespace win::testing

namespace testing {

// A code of 0 arms nothing: the next write or flush goes ahead.
void FailWritesWith(int system_error) {
  Faults().Arm(FaultPoint::FileWrite, system_error ? 1 : 0, system_error);
}
void FailSyncWith(int system_error) {
  Faults().Arm(FaultPoint::FileSync, system_error ? 1 : 0, system_error);
}
void ResetFileFaults() {
  Faults().Arm(FaultPoint::FileWrite, 0, 0);
  Faults().Arm(FaultPoint::FileSync, 0, 0);
}

}  // namespace testing

}  // namespace fw
