// The decoder fed its compressed input in chunks (DecoderInput) decodes
// exactly as when handed the whole input at once, and input that runs out
// or fails ends the piece as a stream cut short does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "archive/bzip2/decoder.h"
#include "archive_fixture.h"
#include "tests/unit/same_bytes.h"

namespace {

// Hands out `bytes` in chunks of the given sizes (the last size repeats),
// with an empty chunk before each when asked; then ends, or fails.
class ChunkedInput : public DecoderInput {
 public:
  ChunkedInput(std::vector<unsigned char> bytes, std::vector<uint32_t> sizes,
               bool emptyBetween, bool failAtEnd)
      : bytes_(std::move(bytes)), sizes_(std::move(sizes)),
        emptyBetween_(emptyBetween), failAtEnd_(failAtEnd) {}

  bool Next(const unsigned char** data, uint32_t* size) override {
    EXPECT_FALSE(ended_) << "asked again after the end";
    if (emptyBetween_ && !gaveEmpty_) {
      gaveEmpty_ = true;
      *data = bytes_.data();
      *size = 0;
      return true;
    }
    gaveEmpty_ = false;
    if (at_ >= bytes_.size()) {
      ended_ = true;
      failed_ = failAtEnd_;
      return false;
    }
    uint32_t want = sizes_[calls_ < sizes_.size() ? calls_ : sizes_.size() - 1];
    ++calls_;
    *size = static_cast<uint32_t>(std::min<size_t>(want, bytes_.size() - at_));
    // A copy that changes with each call: the decoder may use a chunk only
    // until it asks for the next.
    chunk_.assign(bytes_.begin() + at_, bytes_.begin() + at_ + *size);
    *data = chunk_.data();
    at_ += *size;
    return true;
  }
  bool Failed() const override { return failed_; }

 private:
  std::vector<unsigned char> bytes_;
  std::vector<uint32_t> sizes_;
  std::vector<unsigned char> chunk_;
  bool emptyBetween_;
  bool failAtEnd_;
  bool gaveEmpty_ = false;
  bool ended_ = false;
  bool failed_ = false;
  size_t at_ = 0;
  size_t calls_ = 0;
};

// The bzip2 stream of an archive of these decoded bytes.
std::vector<unsigned char> StreamOf(const std::string& decoded) {
  std::vector<unsigned char> archive = BuildRawArchive(kArchiveMagic, 0, 0, 0, decoded);
  return std::vector<unsigned char>(archive.begin() + kArchiveHeaderSize, archive.end());
}

struct Decoded {
  std::string bytes;
  std::vector<PieceResult> results;
};

// Decodes pieces of `piece` bytes until one is not kFull (at most `limit`).
Decoded DecodeAll(DecoderStream* stream, uint32_t piece, size_t limit) {
  Decoded out;
  std::vector<unsigned char> buffer(piece);
  while (out.results.size() < limit) {
    PieceResult r = DecodePiece(stream, buffer.data(), piece, nullptr, nullptr);
    out.results.push_back(r);
    if (r != PieceResult::kFull && r != PieceResult::kStreamEnd) break;
    out.bytes.append(buffer.begin(), buffer.end());
    if (r == PieceResult::kStreamEnd) break;
  }
  return out;
}

Decoded DecodeFromMemory(const std::vector<unsigned char>& stream, uint32_t piece) {
  DecoderStream* s = NewDecoderStream();
  EXPECT_TRUE(InitDecoder(s));
  SetDecoderInput(s, stream.data(), static_cast<uint32_t>(stream.size()));
  Decoded out = DecodeAll(s, piece, 1000);
  EndDecoder(s);
  DeleteDecoderStream(s);
  return out;
}

Decoded DecodeFromSource(ChunkedInput* input, uint32_t piece) {
  DecoderStream* s = NewDecoderStream();
  EXPECT_TRUE(InitDecoder(s));
  SetDecoderSource(s, input);
  Decoded out = DecodeAll(s, piece, 1000);
  EndDecoder(s);
  DeleteDecoderStream(s);
  return out;
}

// Several bzip2 blocks (level 1: 100 kB), a little compressible.
std::string Payload() {
  std::string text;
  for (int i = 0; i < 4000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + "\n";
  return NoiseBytes(230000, 5) + text + std::string(5000, 'z');
}

TEST(DecoderInputTest, ChunksOfAnySizeDecodeAsTheWholeInput) {
  std::string payload = Payload();
  std::vector<unsigned char> stream = StreamOf(payload);
  struct Case {
    std::vector<uint32_t> sizes;
    bool emptyBetween;
  } cases[] = {{{1}, false},        {{7}, true},
               {{4096}, false},     {{3, 100000, 1, 65536}, true},
               {{static_cast<uint32_t>(stream.size())}, false}};
  for (const Case& c : cases) {
    ChunkedInput input(stream, c.sizes, c.emptyBetween, false);
    // A piece size that does not divide the payload: the last is short.
    Decoded got = DecodeFromSource(&input, 10240);
    Decoded want = DecodeFromMemory(stream, 10240);
    EXPECT_EQ(got.results, want.results) << c.sizes[0];
    EXPECT_TRUE(vh_test::SameBytes(got.bytes, want.bytes)) << c.sizes[0];
    EXPECT_TRUE(vh_test::SameBytes(got.bytes, payload.substr(0, got.bytes.size())));
    EXPECT_FALSE(input.Failed());
  }
  // A piece that takes exactly the rest ends with the stream.
  ChunkedInput input(stream, {777}, false, false);
  Decoded whole = DecodeFromSource(&input, static_cast<uint32_t>(payload.size()));
  ASSERT_EQ(whole.results.size(), 1u);
  EXPECT_EQ(whole.results[0], PieceResult::kStreamEnd);
  EXPECT_TRUE(vh_test::SameBytes(whole.bytes, payload));
}

// A source that ends or fails before the stream does: the piece in which the
// input ran out is kEndedEarly, exactly where the same cut input in memory
// ends; the stream's end is never reported.
TEST(DecoderInputTest, SourceThatRunsDryEndsThePieceEarly) {
  std::string payload = Payload();
  std::vector<unsigned char> stream = StreamOf(payload);
  for (size_t cut = 0; cut < stream.size(); cut += 1 + stream.size() / 23) {
    std::vector<unsigned char> cutStream(stream.begin(), stream.begin() + cut);
    Decoded want = DecodeFromMemory(cutStream, 10240);
    for (bool fail : {false, true}) {
      ChunkedInput input(cutStream, {4093}, false, fail);
      Decoded got = DecodeFromSource(&input, 10240);
      EXPECT_EQ(got.results, want.results) << "cut at " << cut;
      EXPECT_EQ(got.results.back(), PieceResult::kEndedEarly) << "cut at " << cut;
      EXPECT_TRUE(vh_test::SameBytes(got.bytes, want.bytes)) << "cut at " << cut;
      EXPECT_EQ(input.Failed(), fail);
    }
  }
}

TEST(DecoderInputTest, DamagedChunkIsDamage) {
  std::vector<unsigned char> stream = StreamOf(Payload());
  stream[stream.size() / 2] ^= 0x40;
  ChunkedInput input(stream, {1000}, false, false);
  Decoded got = DecodeFromSource(&input, 10240);
  EXPECT_EQ(got.results, DecodeFromMemory(stream, 10240).results);
  EXPECT_EQ(got.results.back(), PieceResult::kDamaged);
}

// The memory input handed over after a source replaces it.
TEST(DecoderInputTest, MemoryInputReplacesSource) {
  std::vector<unsigned char> stream = StreamOf("short payload");
  ChunkedInput unused(std::vector<unsigned char>(10, 0xAB), {1}, false, false);
  DecoderStream* s = NewDecoderStream();
  ASSERT_TRUE(InitDecoder(s));
  SetDecoderSource(s, &unused);
  SetDecoderInput(s, stream.data(), static_cast<uint32_t>(stream.size()));
  Decoded got = DecodeAll(s, 13, 10);
  EndDecoder(s);
  DeleteDecoderStream(s);
  ASSERT_EQ(got.results.size(), 1u);
  EXPECT_EQ(got.results[0], PieceResult::kStreamEnd);
  EXPECT_EQ(got.bytes, "short payload");
}

}  // namespace
