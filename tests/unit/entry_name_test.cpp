// The one rule for entry names: what an archive may hold, as stored and as
// Windows will read it.
#include <gtest/gtest.h>

#include <string>

#include "archive/entry_name.h"

namespace {

struct NameCase {
  std::string name;
  bool isFile;
  bool accepted;
};

std::vector<NameCase> NameCases() {
  std::string c248(248, 'n'), c249(249, 'n');
  std::string path259 = std::string(250, 'p') + "\\" + std::string(8, 'f');
  return {
      // Good names: plain, nested, either separator, dots inside, code page
      // bytes, device-like names that are not devices.
      {"Varnholt.exe", true, true}, {"Data\\Maps\\m1.map", true, true},
      {"Data/Maps/m1.map", true, true}, {"a..b\\c..d", true, true},
      {".hidden\\x", true, true}, {"\xDC" "ber.txt", true, true},
      {"CONFIG.SYS", true, true}, {"COM10", true, true}, {"LPT", true, true},
      {"console\\nul_", true, true}, {"x.vhpartial", true, true},
      {"vhpart", true, true},
      // Empty, rooted, empty components.
      {"", true, false}, {"\\Windows\\x.dll", true, false}, {"/etc/passwd", true, false},
      {"a\\\\b", true, false}, {"a\\", false, false}, {"a/", false, false},
      // "." and "..", with either separator.
      {".", false, false}, {"..", false, false}, {"..\\x", true, false},
      {"a\\..\\..\\x", true, false}, {"a/../x", true, false}, {"a\\.\\b", true, false},
      {"a\\../b", true, false},
      // Drives, streams and the other forbidden characters.
      {"C:x", true, false}, {"C:\\x", true, false}, {"a\\b:c", true, false},
      {"a<b", true, false}, {"a>b", true, false}, {"a\"b", true, false},
      {"a|b", true, false}, {"a?b", true, false}, {"a*b", true, false},
      // Control characters: a line feed, a tab, byte 1, byte 0x1F.
      {"a\nb", true, false}, {"a\tb", true, false}, {"\x01", true, false},
      {"d\\\x1F" "x", true, false},
      // A final space or full stop, which Windows drops.
      {"x.txt ", true, false}, {"x.txt.", true, false}, {"dir.\\x", true, false},
      {"dir \\x", true, false}, {"...", false, false},
      {"x.vhpart.", true, false}, {"x.vhpart ", true, false}, {"x.VHPART.", true, false},
      // Devices, in any folder, with any extension or trailing blanks.
      {"NUL", true, false}, {"con", true, false}, {"prn.txt", true, false},
      {"Aux .dat", true, false}, {"Data\\nul.tar.gz", true, false}, {"com0", true, false},
      {"COM9.log", true, false}, {"lpt0", true, false}, {"LPT9", true, false},
      {"com\xB9", true, false}, {"LPT\xB2.x", true, false}, {"com\xB3", true, false},
      {"CONIN$", true, false}, {"conout$.txt", true, false}, {"nul\\x", true, false},
      // The temporary suffix, in any case, on any component.
      {"x.vhpart", true, false}, {"X.VhPaRt", false, false}, {"a\\b.vhpart", true, false},
      {".vhpart", true, false}, {"x.vhpart\\x", true, false},
      // Lengths: a file's last component leaves room for ".vhpart" (255
      // bytes in all); a folder's may use all 255; the whole name at most 259.
      {c248, true, true}, {c249, true, false}, {c249, false, true},
      {"d\\" + c248, true, true}, {"d\\" + c249, true, false}, {c249 + "\\f", true, true},
      {std::string(255, 'd'), false, true}, {std::string(256, 'd'), false, false},
      {path259, true, true}, {path259 + "f", true, false},
  };
}

TEST(EntryNameProblem, TableOfGoodAndBadNames) {
  for (const NameCase& c : NameCases()) {
    const char* problem = EntryNameProblem(c.name.c_str(), c.isFile);
    EXPECT_EQ(problem == nullptr, c.accepted)
        << "\"" << c.name << "\" as " << (c.isFile ? "file" : "folder") << ": "
        << (problem != nullptr ? problem : "accepted");
  }
  EXPECT_NE(EntryNameProblem(nullptr, true), nullptr);
}

TEST(EntryNameProblem, ReasonsSayWhatIsWrong) {
  EXPECT_STREQ(EntryNameProblem("x.vhpart.", true), "a component ends in a space or full stop");
  EXPECT_STREQ(EntryNameProblem("Data\\COM1.txt", true), "a name Windows takes for a device");
  EXPECT_STREQ(EntryNameProblem("a\\..\\b", true), "a . or .. component");
  EXPECT_STREQ(EntryNameProblem("/x", true), "a rooted name");
}

TEST(IsTemporaryEntryName, AnyCaseAtTheEnd) {
  EXPECT_TRUE(IsTemporaryEntryName("a\\x.VHPART"));
  EXPECT_TRUE(IsTemporaryEntryName(".vhpart"));
  EXPECT_FALSE(IsTemporaryEntryName("vhpart"));
  EXPECT_FALSE(IsTemporaryEntryName("x.vhpart."));
}

}  // namespace
