#include "tools/vhpack/code_page.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char32_t kNone = 0xFFFFFFFF;

// Western and Central European, Cyrillic, Greek and Baltic: single-byte
// code pages whose letters all lie in the blocks that UpperCase knows.
constexpr int kSupported[] = {1250, 1251, 1252, 1253, 1257};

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

}  // namespace

bool ParseCodePageNumber(const char* text, int* number, std::string* mistake) {
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 1 || value > 65535) {
    *mistake = std::string("--codepage takes one of ") + CodePage::SupportedList();
    return false;
  }
  if (!CodePage::IsSupported(static_cast<int>(value))) {
    *mistake = "--codepage " + std::to_string(value) + " is not supported: it takes one of " +
               CodePage::SupportedList();
    return false;
  }
  *number = static_cast<int>(value);
  return true;
}

std::string LocaleEncoding() { return platform::host::LocalEncoding(); }

std::string Utf8Of(char32_t c) {
  if (c < 0x80) return std::string(1, static_cast<char>(c));
  // The lead byte's marker and the continuation bytes after it.
  int following = c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;
  static const unsigned char kLead[] = {0, 0xC0, 0xE0, 0xF0};
  std::string text(1, static_cast<char>(kLead[following] | c >> (6 * following)));
  for (int i = following - 1; i >= 0; --i) {
    text += static_cast<char>(0x80 | (c >> (6 * i) & 0x3F));
  }
  return text;
}

bool CodePage::IsSupported(int number) {
  for (int supported : kSupported) {
    if (number == supported) return true;
  }
  return false;
}

const char* CodePage::SupportedList() { return "1250, 1251, 1252, 1253 and 1257"; }

CodePage::CodePage(int number, const std::string& localEncoding) : number_(number) {
  for (char32_t& c : character_) c = kNone;
  if (!IsSupported(number)) return;
  names_ = platform::host::NewNameConverter(number, localEncoding);
  ready_ = names_ != nullptr;
  for (int byte = 1; ready_ && byte < 256; ++byte) {
    unsigned char b = static_cast<unsigned char>(byte);
    if (!names_->ByteCharacter(b, &character_[byte])) character_[byte] = kNone;
    if (!names_->ByteToLocal(b, &local_[byte])) local_[byte].clear();
    if (character_[byte] != kNone) utf8_[byte] = Utf8Of(character_[byte]);
  }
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
  return ready_ && names_->ToCodePage(local, stored) && stored->find('\0') == std::string::npos;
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
  return c != kNone && c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0);
}

std::string CodePage::Display(const std::string& stored) const { return Shown(stored, local_); }

std::string CodePage::DisplayUtf8(const std::string& stored) const {
  return Shown(stored, utf8_);
}

bool CodePage::Character(unsigned char byte, char32_t* character) const {
  *character = character_[byte];
  return character_[byte] != kNone;
}

std::string CodePage::Shown(const std::string& stored, const std::string (&bytes)[256]) const {
  bool plain = stored.find('"') == std::string::npos;
  for (unsigned char byte : stored) plain = plain && IsPrintable(byte) && !bytes[byte].empty();
  if (plain) {
    std::string text;
    for (unsigned char byte : stored) text += bytes[byte];
    return text;
  }
  std::string shown = "\"";
  for (unsigned char byte : stored) {
    if (byte == '\\' || byte == '"') {
      shown += '\\';
      shown += static_cast<char>(byte);
    } else if (IsPrintable(byte) && !bytes[byte].empty()) {
      shown += bytes[byte];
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

size_t CodePage::Utf8Size(const std::string& stored) const {
  size_t size = 0;
  for (unsigned char byte : stored) {
    char32_t c = character_[byte];
    // A byte without a character is counted at the most it could take.
    size += c == kNone || c >= 0x10000 ? 4 : c >= 0x800 ? 3 : c >= 0x80 ? 2 : 1;
  }
  return size;
}
