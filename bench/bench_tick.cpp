// The pieces of the clock's 200 ms tick, in process.
#include <benchmark/benchmark.h>

#include "../tests/unit/fake_platform.h"
#include "app/Unit1.h"
#include "components/Register.h"
#include "framework/core/sysutils.h"

namespace {

// The real clock window, built from its stored design on a display system in memory.
struct Clock {
  Clock() {
    RegisterClockClasses();
    auto p = std::make_unique<testing_fw::FakePlatform>();
    platform = p.get();
    fw::SetPlatform(std::move(p));
    fw::SetTimeSource([] { return fw::TDateTime{2026, 12, 17, 10, 8, 30, 0}; });
    app = std::make_unique<fw::TApplication>();
    fw::Application = app.get();
    app->MessageBoxSink = [](const std::string&, const std::string&) {};
    app->CreateForm(Unit1::frmMMCLK);
    Unit1::frmMMCLK->Show();
  }
  ~Clock() {
    app.reset();
    fw::SetPlatform(nullptr);
    fw::SetTimeSource(nullptr);
  }
  testing_fw::FakePlatform* platform;
  std::unique_ptr<fw::TApplication> app;
};

void BM_ComposeFrame(benchmark::State& state) {
  Clock clock;  // one second: the hands drawn once, then stamped
  for (auto _ : state) {
    Unit1::DrawClockFace(Unit1::frmMMCLK->Image1);
    benchmark::DoNotOptimize(Unit1::frmMMCLK->Image1->Picture().Data());
  }
}
BENCHMARK(BM_ComposeFrame);

// The first frame of each second, which draws that second's hands; the other four frames
// of the second reuse them.
void BM_ComposeFrameOfANewSecond(benchmark::State& state) {
  Clock clock;
  uint16_t second = 0;
  fw::SetTimeSource([&] { return fw::TDateTime{2026, 12, 17, 10, 8, second, 0}; });
  for (auto _ : state) {
    second = uint16_t((second + 1) % 60);
    Unit1::DrawClockFace(Unit1::frmMMCLK->Image1);
    benchmark::DoNotOptimize(Unit1::frmMMCLK->Image1->Picture().Data());
  }
}
BENCHMARK(BM_ComposeFrameOfANewSecond);

void BM_LoadPoseRegion(benchmark::State& state) {
  Clock clock;
  int pose = 0;
  for (auto _ : state) {
    Unit1::frmMMCLK->FormRgn1->LoadRegionAt(*Unit1::ClockParts.fileIN[pose]->Stream, 1, 3);
    pose = (pose + 1) % 5;
  }
}
BENCHMARK(BM_LoadPoseRegion);

void BM_ApplyRegionInProcess(benchmark::State& state) {
  Clock clock;
  for (auto _ : state) Unit1::frmMMCLK->FormRgn1->ApplyRegion();
}
BENCHMARK(BM_ApplyRegionInProcess);

// A whole tick's own work (the display system here is memory: no X requests).
void BM_WholeTickInProcess(benchmark::State& state) {
  Clock clock;
  for (auto _ : state) Unit1::frmMMCLK->Timer1Timer(nullptr);
}
BENCHMARK(BM_WholeTickInProcess);

}  // namespace
