// Throughput of the bit-level stream handling that cuts and joins bzip2
// streams: the search for block magics, which scans every bit offset of a
// whole compressed stream, and the copy of a block's bits to an output at
// another bit alignment, which joining does for every block. And the
// updater's decoder of a stream in memory on 4 workers, as the stream is
// and with bytes after its end (which the serial decoder never reads):
// compare the two lines of one run.
//
// The input is fixed pseudo-random data, which compressed data resembles:
// the magic's filter sees as many candidates in it as in real streams.
// Before timing, the program checks the search against a plain one that
// compares all 48 bits at every offset, and refuses to time a wrong one.
#include <benchmark/benchmark.h>
#include <bzlib.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "archive/bzip2/bzip2_stream.h"
#include "archive/bzip2/decoder.h"
#include "tests/unit/noise_bytes.h"

namespace {

constexpr size_t kStreamBytes = 16 << 20;

std::vector<unsigned char> Noise(size_t count) {
  return NoiseBytes(count, 0x2545F491u);
}

// Noise with a block magic planted every ~900 kB at varying bit offsets,
// as in a stream of level-9 blocks.
std::vector<unsigned char> StreamLike() {
  std::vector<unsigned char> bytes = Noise(kStreamBytes);
  for (uint64_t at = 12345; at + 48 < bytes.size() * 8; at += 7200000 + at % 7) {
    for (int i = 0; i < 48; ++i) {
      unsigned char mask = static_cast<unsigned char>(0x80u >> ((at + i) % 8));
      bool set = ((kBlockMagic >> (47 - i)) & 1) != 0;
      unsigned char& byte = bytes[(at + i) / 8];
      byte = static_cast<unsigned char>(set ? byte | mask : byte & ~mask);
    }
  }
  return bytes;
}

bool SearchMatchesPlainScan(const std::vector<unsigned char>& bytes) {
  const uint64_t endBit = (1 << 20) * 8;  // the first MiB, every offset
  uint64_t fast = 0;
  for (uint64_t bit = 0; bit + 48 <= endBit; ++bit) {
    if (ReadBits(bytes.data(), bit, 48) != kBlockMagic) continue;
    fast = FindBlockMagic(bytes.data(), fast, endBit);
    if (fast != bit) {
      std::fprintf(stderr, "FindBlockMagic found %llu, the plain scan %llu\n",
                   static_cast<unsigned long long>(fast), static_cast<unsigned long long>(bit));
      return false;
    }
    ++fast;
  }
  if (FindBlockMagic(bytes.data(), fast, endBit) != endBit) {
    std::fprintf(stderr, "FindBlockMagic found a magic the plain scan did not\n");
    return false;
  }
  return true;
}

void BM_FindBlockMagic(benchmark::State& state) {
  const std::vector<unsigned char> bytes = StreamLike();
  const uint64_t endBit = bytes.size() * 8;
  for (auto _ : state) {
    uint64_t found = 0;
    for (uint64_t bit = 0; bit < endBit; ++bit) {
      bit = FindBlockMagic(bytes.data(), bit, endBit);
      ++found;
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(bytes.size()));
}

// Copies the source at a bit alignment three off the output's.
void BM_CopyBitsMisaligned(benchmark::State& state) {
  const std::vector<unsigned char> bytes = Noise(kStreamBytes);
  std::vector<unsigned char> out(bytes.size() + 8);
  const uint64_t bits = bytes.size() * 8 - 8;
  for (auto _ : state) {
    BitWriter writer(out.data(), out.size());
    writer.Put(0, 5);
    writer.CopyBits(bytes.data(), 2, bits);
    benchmark::DoNotOptimize(writer.BitsUsed());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(bytes.size()));
}

// 40 MB of words and numbers, packed by libbzip2 at level 9 (some 45
// blocks).
std::vector<unsigned char> TextStream() {
  static const char* const kWords[] = {"cell", "light", "map", "the", "save", "level",
                                       "texture", "sound", "of", "and", "script", "= "};
  std::minstd_rand random(7);
  std::vector<char> text;
  while (text.size() < 40000000) {
    const char* word = kWords[random() % 12];
    while (*word != '\0') text.push_back(*word++);
    text.push_back(random() % 9 == 0 ? '\n' : ' ');
    if (random() % 5 == 0) {
      for (unsigned n = random() % 100000; n > 0; n /= 10) text.push_back(static_cast<char>('0' + n % 10));
    }
  }
  std::vector<unsigned char> stream(text.size() + text.size() / 100 + 600);
  unsigned int size = static_cast<unsigned int>(stream.size());
  if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(stream.data()), &size, text.data(),
                               static_cast<unsigned int>(text.size()), 9, 0, 0) != BZ_OK) {
    return {};
  }
  stream.resize(size);
  return stream;
}

// Decodes the stream from memory on 4 workers; the argument is the number
// of bytes after it (zero bytes, then the stream's own end magic and
// combined CRC again, which the last block is first tried up to).
void BM_MemoryDecoder(benchmark::State& state) {
  static const std::vector<unsigned char> stream = TextStream();
  std::vector<unsigned char> input = stream;
  const size_t after = static_cast<size_t>(state.range(0));
  if (after >= 11) input.insert(input.end(), stream.end() - 11, stream.end());
  input.resize(stream.size() + after);
  std::vector<unsigned char> out(1 << 20);
  uint64_t decoded = 0;
  for (auto _ : state) {
    DecoderStream* decoder = NewDecoderStream();
    if (decoder == nullptr || !InitDecoder(decoder)) {
      state.SkipWithError("no decoder");
      break;
    }
    SetDecoderInput(decoder, input.data(), static_cast<uint32_t>(input.size()));
    SetMemoryDecoderWorkers(decoder, 4);
    PieceResult result = PieceResult::kFull;
    while (result == PieceResult::kFull) {
      result = DecodePiece(decoder, out.data(), static_cast<uint32_t>(out.size()), nullptr, nullptr);
    }
    decoded = DecodedTotal(decoder);
    const bool ended = StreamEnded(decoder);
    EndDecoder(decoder);
    DeleteDecoderStream(decoder);
    if (!ended || stream.empty()) {
      state.SkipWithError("the stream did not decode to its end");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(decoded));
}

}  // namespace

BENCHMARK(BM_FindBlockMagic);
BENCHMARK(BM_CopyBitsMisaligned);
BENCHMARK(BM_MemoryDecoder)->Arg(0)->Arg(1)->Arg(11)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  if (!SearchMatchesPlainScan(StreamLike())) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
