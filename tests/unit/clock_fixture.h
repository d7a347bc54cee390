// The real clock window built from its stored design, in process, on a display system
// in memory, in a temporary working directory, at a pinned local time.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "about/Unit2.h"
#include "app/Unit1.h"
#include "components/Register.h"
#include "fake_platform.h"
#include "framework/core/sysutils.h"
#include "test_util.h"

class ClockFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test_util::MakeTempDir("clock-test");
    oldDir = std::filesystem::current_path().string();
    std::error_code ec;
    std::filesystem::current_path(dir, ec);
    ASSERT_FALSE(ec) << "cannot work in " << dir;
    RegisterClockClasses();
    auto p = std::make_unique<testing_fw::FakePlatform>();
    platform = p.get();
    fw::SetPlatform(std::move(p));
    fw::SetTimeSource([this] { return now; });
  }
  void TearDown() override {
    app.reset();
    fw::Application = nullptr;
    Unit1::frmMMCLK = nullptr;
    Unit2::frmABUT = nullptr;
    fw::SetPlatform(nullptr);
    fw::SetTimeSource(nullptr);
    fw::win::testing::ResetFaults();
    std::error_code ec;
    std::filesystem::current_path(oldDir, ec);
    if (ec) ADD_FAILURE() << "cannot return to " << oldDir;
    test_util::RemoveTree(dir);
  }

  // Creates the application and the clock window as the program's entry does, and shows it.
  void Start() {
    app = std::make_unique<fw::TApplication>();
    fw::Application = app.get();
    app->Title = "ぽるみん時計";
    app->MessageBoxSink = [this](const std::string& c, const std::string& t) {
      boxes.emplace_back(c, t);
      clockShownAtBox.push_back(window && window->visible);
    };
    window = nullptr;  // an earlier start's window is gone with its application
    app->CreateForm(Unit1::frmMMCLK);
    form = Unit1::frmMMCLK;
    window = platform->windows.at(form);
    app->Run();  // shows the clock; the in-memory display's loop returns at once
  }
  void Tick() { platform->FireTimers(); }
  // A menu command, as the display system delivers it: through the framework's guard.
  void Choose(fw::TMenuItem* item) { app->Guard([item] { item->Click(); }); }

  void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
  }
  std::string ReadFile(const std::string& name) {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string dir, oldDir;
  testing_fw::FakePlatform* platform = nullptr;
  testing_fw::FakeWindow* window = nullptr;
  std::unique_ptr<fw::TApplication> app;
  TfrmMMCLK* form = nullptr;
  fw::TDateTime now{2026, 12, 17, 3, 0, 0, 0};
  std::vector<std::pair<std::string, std::string>> boxes;
  std::vector<bool> clockShownAtBox;  // for each box: whether the clock window showed then
};
