// Where a reliability test makes an operation fail as the system would (a region call
// refused, a disk that fills up). The operations ask here before they act; the test
// library (framework/testing) installs what answers, and with nothing installed, as in
// the program, nothing ever fails here.
#pragma once

namespace fw {

enum class FaultPoint {
  CreateRectRgn,
  CombineRgn,
  ExtCreateRegion,
  GetRgnBox,
  OffsetRgn,
  FileWrite,  // a write to a text file
  FileSync,   // the flush to disk before a text file's atomic replace or in-place close
};

class FaultInjector {
 public:
  virtual ~FaultInjector() = default;
  // 0: the call goes ahead. Otherwise it fails, with this system error code where the
  // operation reports one (any non-zero value where it does not).
  virtual int Fail(FaultPoint point) = 0;
};

// Not owned; null removes it.
void SetFaultInjector(FaultInjector* injector);
// What the installed injector says for this call; 0 without one.
int InjectedFault(FaultPoint point);

}  // namespace fw
