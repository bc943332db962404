#include "tools/vhpack/json_listing.h"

#include <cinttypes>

#include "archive/archive_entry.h"
#include "tools/vhpack/code_page.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendCharacter(char32_t c, std::string* json) {
  if (c == '"' || c == '\\') {
    *json += '\\';
    *json += static_cast<char>(c);
  } else if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
    char escape[7];
    std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
    *json += escape;
  } else {
    *json += Utf8Of(c);
  }
}

// The character that the UTF-8 sequence at text[*at] stands for, moving
// *at past it; an invalid sequence gives U+FFFD and moves one byte.
char32_t NextCharacter(const std::string& text, size_t* at) {
  unsigned char lead = static_cast<unsigned char>(text[*at]);
  int following = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  char32_t c = following == 0 ? lead : lead & (0x3F >> following);
  // A continuation byte first, or a lead byte that no valid sequence has.
  if ((lead >= 0x80 && following == 0) || lead >= 0xF8) following = -1;
  for (int i = 1; i <= following; ++i) {
    unsigned char next = *at + i < text.size() ? static_cast<unsigned char>(text[*at + i]) : 0;
    if ((next & 0xC0) != 0x80) following = -1;
    c = c << 6 | (next & 0x3F);
  }
  static const char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  bool valid = following >= 0 && c >= kLeast[following] && c <= 0x10FFFF &&
               !(c >= 0xD800 && c < 0xE000);
  *at += valid ? following + 1 : 1;
  return valid ? c : kReplacement;
}

std::string Hex(const std::string& bytes) {
  std::string hex;
  for (unsigned char byte : bytes) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", byte);
    hex += pair;
  }
  return hex;
}

void WriteEntry(FILE* out, const ArchiveEntry& entry, const CodePage& codePage,
                const char* ok) {
  std::string stored = entry.name != nullptr ? entry.name : "";
  bool lossless = true;
  std::fprintf(out, "{\"name\": %s", JsonName(stored, codePage, &lossless).c_str());
  if (!lossless) std::fprintf(out, ", \"name_bytes\": \"%s\"", Hex(stored).c_str());
  if (entry.IsFolder()) {
    std::fputs(", \"kind\": \"folder\"}", out);
    return;
  }
  std::fprintf(out, ", \"kind\": \"file\", \"size\": %" PRId32 ", \"checksum\": \"%08" PRIX32 "\"",
               entry.size, entry.checksum);
  if (ok != nullptr) std::fprintf(out, ", \"ok\": %s", ok);
  std::fputc('}', out);
}

void WriteOutcome(FILE* out, const JsonTestOutcome& test) {
  std::fprintf(out, ",\n  \"complete\": %s", test.complete ? "true" : "false");
  if (!test.complete) std::fprintf(out, ",\n  \"reason\": %s", JsonString(test.reason).c_str());
}

}  // namespace

std::string JsonString(const std::string& utf8) {
  std::string json = "\"";
  for (size_t at = 0; at < utf8.size();) AppendCharacter(NextCharacter(utf8, &at), &json);
  return json + "\"";
}

std::string JsonName(const std::string& stored, const CodePage& codePage, bool* lossless) {
  std::string json = "\"";
  for (unsigned char byte : stored) {
    char32_t c = kReplacement;
    if (!codePage.Character(byte, &c)) {
      c = kReplacement;
      *lossless = false;
    }
    AppendCharacter(c, &json);
  }
  return json + "\"";
}

void WriteJsonListing(FILE* out, const ArchiveEntry* entries, int32_t count,
                      const CodePage& codePage, const JsonTestOutcome* test) {
  uint64_t bytes = 0;
  int32_t folders = 0;
  int files = 0;
  std::fputs("{\n  \"entries\": [", out);
  for (int32_t i = 0; i < count; ++i) {
    const ArchiveEntry& entry = entries[i];
    const char* ok = nullptr;
    if (entry.IsFolder()) {
      ++folders;
    } else {
      bytes += static_cast<uint32_t>(entry.size);
      if (test != nullptr) ok = files < test->filesPassed ? "true" : "false";
      ++files;
    }
    std::fputs(i == 0 ? "\n    " : ",\n    ", out);
    WriteEntry(out, entry, codePage, ok);
  }
  std::fputs(count > 0 ? "\n  ],\n" : "],\n", out);
  std::fprintf(out, "  \"totals\": {\"files\": %d, \"folders\": %" PRId32 ", \"bytes\": %" PRIu64 "}",
               files, folders, bytes);
  if (test != nullptr) WriteOutcome(out, *test);
  std::fputs("\n}\n", out);
}
