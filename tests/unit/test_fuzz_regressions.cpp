// Inputs the fuzz targets (tests/fuzz) found going wrong, each kept with what must
// happen now. They run in the sanitizer build too, where the old faults were caught.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "components/FormRgn.h"
#include "framework/core/errors.h"
#include "framework/core/region.h"
#include "framework/core/registry.h"
#ifndef _WIN32
#include "framework/posix/registry_store.h"
#endif
#include "framework/core/stream.h"

using namespace fw;
using fw::win::LiveRegionCount;
using fw::win::RegionRects;

namespace {

TMemoryStream RegionStream(const TRect& r) {
  std::vector<uint8_t> b;
  for (uint32_t v : {32u, 1u, 1u, 16u, 0u, 0u, 0u, 0u}) PutLE32(b, v);
  for (int32_t v : {r.Left, r.Top, r.Right, r.Bottom}) PutLE32(b, uint32_t(v));
  TMemoryStream s;
  s.Write(b.data(), int64_t(b.size()));
  return s;
}

#ifndef _WIN32
std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
#endif

}  // namespace

// An embedded region whose box lies at the far edge of the 32-bit plane: moving its
// corner to (1, 3) is a move by more than 32 bits can hold, which overflowed while
// being worked out. Such a move is refused like any move off the plane; one that fits
// is made.
TEST(FuzzRegressions, ARegionAtTheEdgeOfThePlaneIsMovedOrRefusedWithoutOverflow) {
  struct Case {
    TRect box;
    bool moves;
  };
  const Case cases[] = {
      {Rect(INT32_MIN, 0, INT32_MIN + 10, 5), false},
      {Rect(0, INT32_MIN, 10, INT32_MIN + 5), false},
      {Rect(INT32_MIN + 2, 0, INT32_MIN + 12, 5), true},  // a move by INT32_MAX
      {Rect(INT32_MAX - 10, INT32_MAX - 5, INT32_MAX, INT32_MAX), true},
  };
  const size_t baseline = LiveRegionCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.box.Left << "," << c.box.Top);
    TMemoryStream s = RegionStream(c.box);
    {
      TFormRgn holder(nullptr);
      if (c.moves) {
        holder.LoadRegionAt(s, 1, 3);
        EXPECT_EQ(RegionRects(holder.Region()),
                  std::vector<TRect>{Rect(1, 3, 1 + c.box.Width(), 3 + c.box.Height())});
      } else {
        try {
          holder.LoadRegionAt(s, 1, 3);
          ADD_FAILURE() << "moved";
        } catch (const Exception& e) {
          EXPECT_STREQ(e.what(), "リージョンの移動に失敗しました");
        }
      }
      EXPECT_EQ(s.Position(), 0);
    }
    EXPECT_EQ(LiveRegionCount(), baseline);
  }
}

#ifndef _WIN32  // the registry file is the POSIX half's
// A registry file whose last value line ends in "\\": the reader once took its trailing
// "\" for hex data continued on the next line, and the continuation ran on through the
// blank line that creating a key puts before the key's section, swallowing the section.
// The key was lost at the next reading and appended again at every start.
TEST(FuzzRegressions, AKeyAppendedAfterABrokenHexLineIsFoundAgain) {
  char tmpl[] = "/tmp/clock-fuzzreg-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::filesystem::path dir = tmpl;
  const std::string key = "HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer";
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"LF", "REGEDIT4\n[HKEY_USERS\\x]\n\"a\"=hex:01\\\\\n"},
      {"CR LF, continued once", "REGEDIT4\r\n[HKEY_USERS\\x]\r\n\"a\"=hex:01,\\\r\n  02\\\\\r\n"},
      {"no line end", "REGEDIT4\n[HKEY_USERS\\x]\n\"a\"=hex:01\\\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path file = dir / "registry.reg";
    std::ofstream(file, std::ios::binary) << c.text;
    {
      RegistryStore store(file.string());
      bool created = false;
      ASSERT_TRUE(store.CreateKey(key, true, &created));
      EXPECT_TRUE(created);
    }
    const std::string after = ReadAll(file);
    EXPECT_EQ(after.compare(0, c.text.size(), c.text), 0);
    RegistryStore again(file.string());
    EXPECT_TRUE(again.KeyExists(key));
    bool created = true;
    ASSERT_TRUE(again.CreateKey(key, true, &created));
    EXPECT_FALSE(created);
    EXPECT_EQ(ReadAll(file), after);  // not appended a second time
  }
  std::filesystem::remove_all(dir);
}
#endif
