#include "tools/vhpack/code_page.h"

#include <langinfo.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char32_t kNone = 0xFFFFFFFF;
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// Western and Central European, Cyrillic, Greek and Baltic: single-byte
// code pages whose letters all lie in the blocks that UpperCase knows.
constexpr int kSupported[] = {1250, 1251, 1252, 1253, 1257};

std::string IconvName(int number) { return "CP" + std::to_string(number); }

// Unicode's simple upper-case mapping, which Windows' name comparison
// follows, for the blocks that the supported code pages draw their
// letters from: Basic Latin, Latin-1, Latin Extended-A, the Latin small f
// with hook, Greek and Cyrillic.
char32_t UpperCase(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if (c == 0xB5) return 0x39C;  // micro sign, upper case Greek mu
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  if (c == 0xFF) return 0x178;
  // Latin Extended-A pairs its letters, upper case first; the dotted and
  // dotless i (Turkish) do not pair.
  if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) {
    return c & ~char32_t{1};
  }
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return c % 2 == 0 ? c - 1 : c;
  if (c == 0x192) return 0x191;
  if (c == 0x3AC) return 0x386;
  if (c >= 0x3AD && c <= 0x3AF) return c - 0x25;
  if (c == 0x3C2) return 0x3A3;  // final sigma
  if (c >= 0x3B1 && c <= 0x3CB) return c - 0x20;
  if (c == 0x3CC) return 0x38C;
  if (c == 0x3CD || c == 0x3CE) return c - 0x3F;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  if (c >= 0x490 && c <= 0x4BF) return c & ~char32_t{1};
  return c;
}

// Converts `in` whole with `converter`; false on any failure.
bool Convert(iconv_t converter, const std::string& in, std::string* out, size_t room) {
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  std::string buffer(room, '\0');
  char* from = const_cast<char*>(in.data());
  size_t fromLeft = in.size();
  char* to = &buffer[0];
  size_t toLeft = buffer.size();
  if (iconv(converter, &from, &fromLeft, &to, &toLeft) == static_cast<size_t>(-1) ||
      iconv(converter, nullptr, nullptr, &to, &toLeft) == static_cast<size_t>(-1)) {
    return false;
  }
  buffer.resize(buffer.size() - toLeft);
  *out = buffer;
  return true;
}

// One byte of the code page through `converter`; empty if it has none.
std::string ConvertByte(iconv_t converter, unsigned char byte) {
  std::string out;
  if (!Convert(converter, std::string(1, static_cast<char>(byte)), &out, 16)) out.clear();
  return out;
}

char32_t ReadUtf32Le(const std::string& bytes) {
  if (bytes.size() != 4) return kNone;
  char32_t c = 0;
  for (int i = 3; i >= 0; --i) c = c << 8 | static_cast<unsigned char>(bytes[i]);
  return c;
}

}  // namespace

bool ParseCodePageNumber(const char* text, int* number) {
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 1 || value > 65535) return false;
  *number = static_cast<int>(value);
  return true;
}

std::string LocaleEncoding() {
  const char* codeset = nl_langinfo(CODESET);
  if (codeset == nullptr || codeset[0] == '\0' || std::strcmp(codeset, "ANSI_X3.4-1968") == 0 ||
      std::strcmp(codeset, "ASCII") == 0 || std::strcmp(codeset, "US-ASCII") == 0) {
    return "UTF-8";
  }
  return codeset;
}

bool CodePage::IsSupported(int number) {
  for (int supported : kSupported) {
    if (number == supported) return true;
  }
  return false;
}

const char* CodePage::SupportedList() { return "1250, 1251, 1252, 1253 and 1257"; }

CodePage::CodePage(int number, const std::string& localEncoding)
    : number_(number), toStored_(kNoConverter) {
  for (char32_t& c : character_) c = kNone;
  if (!IsSupported(number)) return;
  std::string name = IconvName(number);
  toStored_ = iconv_open(name.c_str(), localEncoding.c_str());
  iconv_t toUnicode = iconv_open("UTF-32LE", name.c_str());
  iconv_t toLocal = iconv_open(localEncoding.c_str(), name.c_str());
  ready_ = toStored_ != kNoConverter && toUnicode != kNoConverter && toLocal != kNoConverter;
  for (int byte = 1; ready_ && byte < 256; ++byte) {
    unsigned char b = static_cast<unsigned char>(byte);
    character_[byte] = ReadUtf32Le(ConvertByte(toUnicode, b));
    local_[byte] = ConvertByte(toLocal, b);
  }
  if (toUnicode != kNoConverter) iconv_close(toUnicode);
  if (toLocal != kNoConverter) iconv_close(toLocal);
}

CodePage::~CodePage() {
  if (toStored_ != kNoConverter) iconv_close(toStored_);
}

bool CodePage::Ready(std::string* error) const {
  if (!IsSupported(number_)) {
    *error = "code page " + std::to_string(number_) + " is not supported (supported: " +
             SupportedList() + ")";
  } else if (!ready_) {
    *error = "cannot convert names between the locale's encoding and code page " +
             std::to_string(number_);
  }
  return ready_;
}

bool CodePage::FromLocal(const std::string& local, std::string* stored) const {
  // Each character takes at least one byte in the local encoding and
  // exactly one in the code page.
  return ready_ && Convert(toStored_, local, stored, local.size() + 1) &&
         stored->find('\0') == std::string::npos;
}

bool CodePage::ToLocal(const std::string& stored, std::string* local) const {
  local->clear();
  for (unsigned char byte : stored) {
    if (local_[byte].empty()) return false;
    *local += local_[byte];
  }
  return true;
}

bool CodePage::IsPrintable(unsigned char byte) const {
  char32_t c = character_[byte];
  return c != kNone && c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0) &&
         !local_[byte].empty();
}

std::string CodePage::Display(const std::string& stored) const {
  bool plain = stored.find('"') == std::string::npos;
  for (unsigned char byte : stored) plain = plain && IsPrintable(byte);
  std::string local;
  if (plain && ToLocal(stored, &local)) return local;
  std::string shown = "\"";
  for (unsigned char byte : stored) {
    if (byte == '\\' || byte == '"') {
      shown += '\\';
      shown += static_cast<char>(byte);
    } else if (IsPrintable(byte)) {
      shown += local_[byte];
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      shown += escape;
    }
  }
  return shown + "\"";
}

std::u32string CodePage::FoldKey(const std::string& stored) const {
  std::u32string key;
  for (unsigned char byte : stored) {
    char32_t c = character_[byte];
    // A byte without a character stands for itself, apart from every letter.
    key += c == kNone ? 0x110000 + byte : UpperCase(c);
  }
  return key;
}
