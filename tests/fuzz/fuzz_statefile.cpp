// The state file as the clock reads it at start-up: any bytes in "Clock.in", read by the
// real window's ReadState on the in-memory display system. The lines and numbers it
// takes are checked against a separate reading of the documented rules, and a state
// that was read saves and reads back the same.
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../unit/fake_platform.h"
#include "app/Unit1.h"
#include "components/Register.h"
#include "framework/core/convert.h"
#include "framework/core/errors.h"
#include "fuzz_util.h"

namespace {

// The first `n` lines of a text file: a line ends at CR (an LF right after it goes with
// it), Ctrl+Z or the end ends the text, lines after that are empty, 255 bytes are kept.
std::vector<std::string> ReferenceLines(const std::string& bytes, size_t n) {
  std::vector<std::string> lines;
  size_t i = 0;
  bool ended = false;
  while (lines.size() < n) {
    std::string line;
    while (!ended) {
      if (i >= bytes.size() || bytes[i] == 26) {
        ended = true;
        break;
      }
      const char c = bytes[i++];
      if (c == '\r') {
        if (i < bytes.size() && bytes[i] == '\n') ++i;
        break;
      }
      if (line.size() < 255) line += c;
    }
    lines.push_back(line);
  }
  return lines;
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The integer rules, worked out on digit strings rather than by accumulating.
std::optional<int32_t> ReferenceStrToInt(const std::string& s) {
  size_t i = s.find_first_not_of(' ');
  if (i == std::string::npos) return std::nullopt;
  bool negative = false;
  if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
  std::string rest = s.substr(i);
  bool hex = false;
  if (!rest.empty() && (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X')) {
    hex = true;
    rest.erase(0, 1);
  } else if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
    hex = true;
    rest.erase(0, 2);
  }
  if (rest.empty()) return std::nullopt;
  for (char c : rest)
    if (hex ? !IsHex(c) : (c < '0' || c > '9')) return std::nullopt;
  const size_t firstNonZero = rest.find_first_not_of('0');
  const std::string digits = firstNonZero == std::string::npos ? "0" : rest.substr(firstNonZero);
  if (hex) {
    if (digits.size() > 8) return std::nullopt;
    uint32_t bits = uint32_t(std::stoul(digits, nullptr, 16));
    if (negative) bits = ~bits + 1;
    return int32_t(bits);
  }
  const std::string limit = negative ? "2147483648" : "2147483647";
  if (digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit))
    return std::nullopt;
  const int64_t v = std::stoll(digits);
  return int32_t(negative ? -v : v);
}

struct World {
  testing_fw::FakePlatform* platform = nullptr;
  std::unique_ptr<fw::TApplication> app;
  TfrmMMCLK* form = nullptr;
  testing_fw::FakeWindow* window = nullptr;
  std::vector<std::string> boxes;

  World() {
    RegisterClockClasses();
    auto p = std::make_unique<testing_fw::FakePlatform>();
    platform = p.get();
    fw::SetPlatform(std::move(p));
    app = std::make_unique<fw::TApplication>();
    fw::Application = app.get();
    app->MessageBoxSink = [this](const std::string&, const std::string& t) { boxes.push_back(t); };
    // The window without its design: reading the state needs only the menu item whose
    // caption it sets, and the window it moves.
    form = new TfrmMMCLK(app.get());
    Unit1::frmMMCLK = form;
    form->ViewTop = new fw::TMenuItem(form);
    form->Handle();
    window = platform->windows.at(form);
  }
};

World& TheWorld() {
  static World w;
  return w;
}

void CheckState(World& w, bool onTop, int32_t left, int32_t top) {
  FUZZ_CHECK(Unit1::StayOnTop == onTop);
  FUZZ_CHECK(w.form->ViewTop->Caption == (onTop ? "最前面表示解除" : "最前面表示設定"));
  FUZZ_CHECK(w.form->Left() == left && w.form->Top() == top);
  FUZZ_CHECK(w.window->bounds.Left == left && w.window->bounds.Top == top);
}

}  // namespace

namespace {

// The state file lives in the working folder: the input runs in the scratch folder and
// returns to where it was (libFuzzer's own paths may be relative).
struct InScratch {
  std::string old;
  InScratch() {
    char* cwd = getcwd(nullptr, 0);
    FUZZ_CHECK(cwd != nullptr);
    old = cwd;
    free(cwd);
    FUZZ_CHECK(chdir(fuzz::ScratchDir().c_str()) == 0);
  }
  ~InScratch() { FUZZ_CHECK(chdir(old.c_str()) == 0); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InScratch scratch;
  World& w = TheWorld();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  fuzz::WriteWholeFile(StateFileName, data, size);

  // Something else than any file can give, so every field the reading sets is seen.
  constexpr int32_t kLeft = -77777, kTop = 88888;
  w.form->SetLeft(kLeft);
  w.form->SetTop(kTop);
  Unit1::StayOnTop = false;
  w.form->ViewTop->Caption = "?";

  const std::vector<std::string> lines = ReferenceLines(bytes, 3);
  const bool onTop = lines[0] == "1";
  const std::optional<int32_t> left = ReferenceStrToInt(lines[1]);
  const std::optional<int32_t> top = ReferenceStrToInt(lines[2]);

  // The message is a C string: a NUL byte in the line ends the text shown there.
  const auto message = [](const std::string& line) {
    return std::string(fw::SInvalidInteger(line).c_str());
  };
  std::string error;
  try {
    w.form->ReadState();
  } catch (const fw::EConvertError& e) {
    error = e.what();
  }
  // The first line always counts; a bad number stops the reading there.
  if (!left) {
    FUZZ_CHECK(error == message(lines[1]));
    CheckState(w, onTop, kLeft, kTop);
    return 0;
  }
  if (!top) {
    FUZZ_CHECK(error == message(lines[2]));
    CheckState(w, onTop, *left, kTop);
    return 0;
  }
  FUZZ_CHECK(error.empty());
  CheckState(w, onTop, *left, *top);
  FUZZ_CHECK(fw::StrToInt(fw::IntToStr(*left)) == *left);

  // What was read saves as three plain lines and reads back the same.
  w.form->SaveNowClock(nullptr);
  const std::string saved = fuzz::ReadWholeFile(StateFileName);
  FUZZ_CHECK(saved == std::string(onTop ? "1" : "0") + "\r\n" + fw::IntToStr(*left) + "\r\n" +
                          fw::IntToStr(*top) + "\r\n");
  w.form->SetLeft(kLeft);
  w.form->ReadState();
  CheckState(w, onTop, *left, *top);
  FUZZ_CHECK(w.boxes.empty());
  return 0;
}
