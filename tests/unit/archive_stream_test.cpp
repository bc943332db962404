// The extraction with an archive that the resources hand over piece by
// piece (as vhpack reads it from a file) instead of whole in memory: the
// same outcome for every piece size, and a source that fails part way is
// a stream cut short.
#include <algorithm>

#include "archive/bzip2/decoder.h"
#include "archive_fixture.h"

namespace {

// The archive's header, then its stream in pieces of `piece` bytes; the
// source fails once `failAt` bytes of the archive have been handed over.
class PieceResources : public platform::Resources, public DecoderInput {
 public:
  PieceResources(const std::vector<unsigned char>& archive, size_t piece, size_t failAt)
      : archive_(archive), piece_(piece), failAt_(std::min(failAt, archive.size())) {}

  bool FindArchive(const unsigned char**, uint32_t*) override { return false; }
  bool OpenArchiveStream(unsigned char* header, uint32_t capacity, uint32_t* headerSize,
                         DecoderInput** stream) override {
    *headerSize = static_cast<uint32_t>(std::min<size_t>(capacity, failAt_));
    std::copy(archive_.begin(), archive_.begin() + *headerSize, header);
    next_ = *headerSize;
    *stream = this;
    return true;
  }
  bool Next(const unsigned char** data, uint32_t* size) override {
    if (next_ >= archive_.size()) return false;
    failed_ = next_ >= failAt_;
    if (failed_) return false;
    size_t count = std::min({piece_, archive_.size() - next_, failAt_ - next_});
    *data = archive_.data() + next_;
    *size = static_cast<uint32_t>(count);
    next_ += count;
    return true;
  }
  bool Failed() const override { return failed_; }

 private:
  const std::vector<unsigned char>& archive_;
  size_t piece_, failAt_;
  size_t next_ = 0;
  bool failed_ = false;
};

using ArchiveStreamTest = ExtractionTest;

// Bytes that do not compress, more than one bzip2 block of them: the table
// and the file's start decode from the first block, its end from the second.
const std::vector<FixtureEntry>& Entries() {
  static const std::vector<FixtureEntry> entries = {
      Folder("Data"), File("Data\\noise.bin", NoiseBytes(1200000, 3)), File("last.txt", "end")};
  return entries;
}

TEST_F(ArchiveStreamTest, EveryPieceSizeInstallsTheSame) {
  std::vector<unsigned char> archive = BuildArchive(Entries());
  for (size_t piece : {size_t{1}, size_t{7}, size_t{65536}, archive.size()}) {
    tree_.clear();
    PieceResources resources(archive, piece, archive.size());
    platform::Os().resources = &resources;
    job_ = std::make_unique<UpdateJob>();
    ExtractFromResources();
    EXPECT_EQ(Result(), ExtractResult::kComplete) << piece;
    EXPECT_EQ(Line1(), "Decompression Complete") << piece;
    EXPECT_EQ(ReadDest("Data\\noise.bin"), Entries()[1].contents) << piece;
    EXPECT_EQ(ReadDest("last.txt"), "end") << piece;
    EXPECT_FALSE(resources.Failed());
  }
}

// Input that fails in the header or before the table's block is whole is a
// damaged archive, with nothing written; input that fails inside a file
// fails that file, and nothing staged is left.
TEST_F(ArchiveStreamTest, ASourceFailingPartWayIsAStreamCutShort) {
  std::vector<unsigned char> archive = BuildArchive(Entries());
  struct Case {
    size_t failAt;
    ExtractResult outcome;
    const char* line2;
  } cases[] = {
      {0, ExtractResult::kDamaged, "The update file is damaged."},
      {10, ExtractResult::kDamaged, "The update file is damaged."},
      {20, ExtractResult::kDamaged, "The update file is damaged."},
      {40, ExtractResult::kDamaged, "The update file is damaged."},  // in the table's block
      {archive.size() / 4, ExtractResult::kDecodeFailed,
       "Error decompressing file: Data\\noise.bin"},
      {archive.size() - 2000, ExtractResult::kDecodeFailed,
       "Error decompressing file: Data\\noise.bin"},
  };
  for (const Case& c : cases) {
    tree_.clear();
    PieceResources resources(archive, 512, c.failAt);
    platform::Os().resources = &resources;
    job_ = std::make_unique<UpdateJob>();
    ExtractFromResources();
    EXPECT_EQ(Result(), c.outcome) << c.failAt;
    EXPECT_EQ(Line2(), c.line2) << c.failAt;
    EXPECT_TRUE(DestTree().empty()) << c.failAt;  // nothing staged is left
    ExpectNoDamagedFile(Entries());
  }
}

}  // namespace
