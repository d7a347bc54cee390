// A long run of the real clock on the real display backend, in process: the windows are
// made as the program's entry makes them, then 100,000 ticks are driven by calling the
// tick handler directly (the program's own 200 ms timer is left as it is, only held
// still), with the menu's stay-on-top and About commands in between. After a warm-up of 10,000
// ticks nothing may grow any more: the process's resident memory, the live regions, and the X
// resources the client holds.
//
// Needs a display ($DISPLAY); scripts/with-desktop.sh openbox gives it a private one.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "about/Unit2.h"
#include "app/Identity.h"
#include "app/Unit1.h"
#include "components/Register.h"
#include "framework/core/desktop.h"
#include "framework/core/region.h"

// X headers last: their macros clash with ordinary names.
#include <FL/x.H>
#include <X11/extensions/XRes.h>

namespace {

constexpr int kTicks = 100000;
constexpr int kWarmUp = 10000;
// Resident memory may still move by a few pages (allocator, lazily touched pages); a leak
// of even 8 bytes a tick would add 720 KB over the measured 90,000 ticks.
constexpr long kRssMarginKb = 256;

long ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

struct XResources {
  std::map<std::string, int> byType;
  unsigned long pixmapBytes = 0;
  int Total() const {
    int n = 0;
    for (const auto& [type, count] : byType) n += count;
    return n;
  }
};

// What the server holds for this client, by resource type.
XResources ClientResources() {
  XResources r;
  // Any id of the client's own range names the client.
  const XID ours = XAllocID(fl_display);
  int n = 0;
  XResType* types = nullptr;
  if (XResQueryClientResources(fl_display, ours, &n, &types)) {
    for (int i = 0; i < n; ++i) {
      char* name = XGetAtomName(fl_display, types[i].resource_type);
      r.byType[name ? name : "?"] = int(types[i].count);
      if (name) XFree(name);
    }
    XFree(types);
  }
  XResQueryClientPixmapBytes(fl_display, ours, &r.pixmapBytes);
  return r;
}

std::string Describe(const XResources& r) {
  std::string s;
  for (const auto& [type, count] : r.byType) s += type + "=" + std::to_string(count) + " ";
  return s + "pixmap bytes=" + std::to_string(r.pixmapBytes);
}

struct Sample {
  long rssKb;
  size_t regions;
  XResources x;
};

Sample Measure() { return {ResidentKb(), fw::win::LiveRegionCount(), ClientResources()}; }

}  // namespace

TEST(Soak, AHundredThousandTicksLeaveMemoryRegionsAndXResourcesFlat) {
  // A working folder and a settings folder of the test's own: the About window's labels
  // create their registry key there.
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("clock-soak-" + std::to_string(getpid()));
  std::filesystem::create_directories(home / "config");
  ASSERT_EQ(setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1), 0);
  const std::filesystem::path oldDir = std::filesystem::current_path();
  std::filesystem::current_path(home);

  RegisterClockClasses();
  ASSERT_TRUE(fw::OpenDesktop(ClockIdentity()))
      << "no display; run through scripts/with-desktop.sh openbox";
  int xres = 0, xresError = 0;
  ASSERT_TRUE(XResQueryExtension(fl_display, &xres, &xresError)) << "the X server lacks X-Resource";

  std::vector<std::string> boxes;
  {
    fw::TApplication app;
    fw::Application = &app;
    app.Initialize();
    app.Title = "ぽるみん時計";
    // An error box would wait for a click: errors are collected instead.
    app.MessageBoxSink = [&](const std::string&, const std::string& text) {
      boxes.push_back(text);
    };
    app.CreateForm(Unit1::frmMMCLK);
    app.CreateForm(Unit2::frmABUT);
    TfrmMMCLK* form = Unit1::frmMMCLK;
    // Ticks come from here only, as fast as they go.
    form->Timer1->SetEnabled(false);
    form->Show();
    app.ProcessMessages();

    const auto start = std::chrono::steady_clock::now();
    Sample warm{};
    for (int tick = 1; tick <= kTicks; ++tick) {
      form->Timer1Timer(nullptr);
      // Now and then the menu's commands as a person would use them: stay on top on and
      // off, the About window shown for a while and closed. Both are back as they were
      // at every thousandth tick, where the measures are taken.
      if (tick % 500 == 0) form->ViewTopClick(nullptr);
      if (tick % 5000 == 2500) form->A1Click(nullptr);
      if (tick % 5000 == 2600 && Unit2::frmABUT) Unit2::frmABUT->Close();
      if (tick == kWarmUp) warm = Measure();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const Sample end = Measure();

    std::printf("%d ticks in %.1f s (%.0f us a tick)\n", kTicks, seconds, seconds * 1e6 / kTicks);
    std::printf("resident memory: %ld KB after %d ticks, %ld KB at the end\n", warm.rssKb, kWarmUp,
                end.rssKb);
    std::printf("live regions: %zu, then %zu\n", warm.regions, end.regions);
    std::printf("X resources: %s\n          then %s\n", Describe(warm.x).c_str(),
                Describe(end.x).c_str());

    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_LE(end.rssKb - warm.rssKb, kRssMarginKb);
    EXPECT_EQ(end.regions, warm.regions);
    EXPECT_GT(warm.x.Total(), 0);
    EXPECT_EQ(end.x.byType, warm.x.byType);
    EXPECT_LE(end.x.pixmapBytes, warm.x.pixmapBytes);
    fw::Application = nullptr;
  }
  Unit1::frmMMCLK = nullptr;
  Unit2::frmABUT = nullptr;
  std::filesystem::current_path(oldDir);
  std::filesystem::remove_all(home);
}
