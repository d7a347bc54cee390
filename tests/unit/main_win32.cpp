// The Windows test program's entry (gtest_main's part on Linux). GoogleTest hands every
// failure to OutputDebugStringA as well as to stdout; under Wine (as run here, the 32-bit
// Wine under user-mode emulation) that call takes the whole process down at the first
// failing check, so a failure ended the run instead of being reported. The default printer
// stays, but its failure reports are printed here, to stdout only.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

class StdoutOnlyFailures : public ::testing::TestEventListener {
 public:
  explicit StdoutOnlyFailures(::testing::TestEventListener* printer) : printer_(printer) {}

  void OnTestPartResult(const ::testing::TestPartResult& r) override {
    if (r.type() == ::testing::TestPartResult::kSuccess) return;
    const char* kind = r.type() == ::testing::TestPartResult::kSkip ? "Skipped\n" : "Failure\n";
    const std::string where =
        ::testing::internal::FormatFileLocation(r.file_name(), r.line_number());
    std::printf("%s %s%s\n", where.c_str(), kind, r.message());
    std::fflush(stdout);
  }

  void OnTestProgramStart(const ::testing::UnitTest& u) override { printer_->OnTestProgramStart(u); }
  void OnTestIterationStart(const ::testing::UnitTest& u, int i) override {
    printer_->OnTestIterationStart(u, i);
  }
  void OnEnvironmentsSetUpStart(const ::testing::UnitTest& u) override {
    printer_->OnEnvironmentsSetUpStart(u);
  }
  void OnEnvironmentsSetUpEnd(const ::testing::UnitTest& u) override {
    printer_->OnEnvironmentsSetUpEnd(u);
  }
  void OnTestSuiteStart(const ::testing::TestSuite& s) override { printer_->OnTestSuiteStart(s); }
  void OnTestStart(const ::testing::TestInfo& t) override { printer_->OnTestStart(t); }
  void OnTestEnd(const ::testing::TestInfo& t) override { printer_->OnTestEnd(t); }
  void OnTestSuiteEnd(const ::testing::TestSuite& s) override { printer_->OnTestSuiteEnd(s); }
  void OnEnvironmentsTearDownStart(const ::testing::UnitTest& u) override {
    printer_->OnEnvironmentsTearDownStart(u);
  }
  void OnEnvironmentsTearDownEnd(const ::testing::UnitTest& u) override {
    printer_->OnEnvironmentsTearDownEnd(u);
  }
  void OnTestIterationEnd(const ::testing::UnitTest& u, int i) override {
    printer_->OnTestIterationEnd(u, i);
  }
  void OnTestProgramEnd(const ::testing::UnitTest& u) override { printer_->OnTestProgramEnd(u); }

 private:
  std::unique_ptr<::testing::TestEventListener> printer_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
  if (::testing::TestEventListener* printer = listeners.default_result_printer())
    listeners.Append(new StdoutOnlyFailures(listeners.Release(printer)));
  return RUN_ALL_TESTS();
}
#endif
