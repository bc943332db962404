// Entry names that no update may hold are refused before anything is
// written: the temporary suffix, the forms Windows reads otherwise than
// stored, and device names.
#include <string>
#include <vector>

#include "archive_fixture.h"

namespace {

class FaultExtractTest : public ExtractionTest {
 protected:
  void Reset() {
    tree_.clear();
    NewProcess();
    job_ = std::make_unique<UpdateJob>();
  }
};


// Found by the extraction fuzzer's check of every reported success: an
// entry "x.vhpart" installed before an entry "x" was written over by x's
// temporary file and then moved away, and the run still reported success.
// Names that end in the temporary suffix are refused before anything is
// written.
TEST_F(FaultExtractTest, AnArchiveNamingATemporaryFileIsRefusedBeforeWriting) {
  const std::vector<std::vector<FixtureEntry>> archives = {
      {File("x.vhpart", "first"), File("x", "second")},
      {File("x", "second"), File("x.vhpart", "first")},
      {Folder("Data"), File("Data\\Map.VHPart", "m"), File("a.txt", "a")},
      {Folder("d.vhpart"), File("d", "d")},
  };
  for (const auto& entries : archives) {
    SCOPED_TRACE(entries[0].name + ", " + entries[1].name);
    Reset();
    Extract(BuildArchive(entries));
    EXPECT_EQ(Result(), ExtractResult::kDamaged);
    EXPECT_EQ(Line1(), "Error Decompressing Files!");
    EXPECT_EQ(Line2(), "The update file is damaged.");
    EXPECT_TRUE(DestTree().empty());
  }
  Reset();
  Extract(BuildArchive({File("x.vhpart.txt", "kept"), File("vhpart", "v")}));
  EXPECT_EQ(Result(), ExtractResult::kComplete) << "only the suffix is reserved";
}

// Windows drops a final full stop or space from a name, so "x.vhpart."
// would be written as "x.vhpart", the temporary file of a later entry "x",
// and x's contents would be lost under a report of success. Such names, and
// the other forms Windows reads otherwise than stored, are refused before
// anything is written, as is a file whose temporary name would not fit a
// 255-byte component.
TEST_F(FaultExtractTest, NamesWindowsReadsOtherwiseAreRefusedBeforeWriting) {
  for (const std::string name : {"x.vhpart.", "x.vhpart ", "x.VHPART..", "Data.\\x", "a\nb",
                                 "a<b", "a|b", "a?b", "a*b", "a\"b", "COM0", "Data\\com\xB2.x",
                                 "a\\\\b", "x.vhpart\\x"}) {
    SCOPED_TRACE(name);
    Reset();
    Extract(BuildArchive({File("a.txt", "a"), File(name, "odd"), File("x", "x")}));
    EXPECT_EQ(Result(), ExtractResult::kDamaged);
    EXPECT_EQ(Line2(), "The update file is damaged.");
    EXPECT_TRUE(DestTree().empty());
  }
  // The boundary of the name length, both ways: 248 bytes and ".vhpart"
  // fill the 255-byte component limit.
  for (const std::string& name : {std::string(248, 'n'), "Data\\" + std::string(248, 'n')}) {
    Reset();
    Extract(BuildArchive({File(name, "longest")}));
    EXPECT_EQ(Result(), ExtractResult::kComplete) << name.size();
    EXPECT_EQ(ReadDest(name), "longest");
    Reset();
    Extract(BuildArchive({File(name + "n", "too long")}));
    EXPECT_EQ(Result(), ExtractResult::kDamaged) << name.size() + 1;
    EXPECT_TRUE(DestTree().empty());
  }
}

// Windows opens a device for names such as NUL or COM1.txt (Wine does as
// well: the updater's temporary file "COM1.vhpart" opened the serial port),
// so the bytes of such an entry would go to the device, outside the folder.
// Such names are refused before anything is written; names that only look
// alike install as usual.
TEST_F(FaultExtractTest, NamesThatWindowsTakesForDevicesAreRefused) {
  for (const char* name : {"NUL", "nul.txt", "Data\\CON", "COM1", "com9.log", "LPT1.dat",
                           "Aux .ini", "prn", "CONOUT$", "Data\\conin$.x", "lpt\xB9",
                           "Sub\\NUL\\file.txt"}) {
    SCOPED_TRACE(name);
    Reset();
    Extract(BuildArchive({File("a.txt", "a"), File(name, "device")}));
    EXPECT_EQ(Result(), ExtractResult::kDamaged);
    EXPECT_EQ(Line2(), "The update file is damaged.");
    EXPECT_TRUE(DestTree().empty());
  }
  for (const char* name : {"console.txt", "com10", "nullify", "Data\\auxiliary", "lpt", "COMA",
                           "con_fig", "x.nul"}) {
    SCOPED_TRACE(name);
    Reset();
    Extract(BuildArchive({File(name, "file")}));
    EXPECT_EQ(Result(), ExtractResult::kComplete);
  }
}

// A file that another program holds for a moment: the open or the replace
// is tried again after growing pauses, about a second in all, and only then

}  // namespace
