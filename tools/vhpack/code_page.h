// Names as the player's Windows reads them. The updater opens its files
// with the Windows A functions, which read names as bytes in the ANSI code
// page of the player's system; an archive therefore stores each name in
// that code page. vhpack converts names between the publisher's locale and
// one such code page (through platform/host_tool.h: iconv on POSIX, the
// Windows code page calls on Windows), and compares them the
// way Windows does, which folds the case of every letter the code page
// holds, accented ones included.
#ifndef VARNHOLT_TOOLS_VHPACK_CODE_PAGE_H
#define VARNHOLT_TOOLS_VHPACK_CODE_PAGE_H

#include <memory>
#include <string>

#include "platform/host_tool.h"

// The code page an archive's names are stored in unless told otherwise:
// Western European.
constexpr int kDefaultCodePage = 1252;

// Reads the number given to --codepage; false, with the usage mistake, if
// it is not a code page that CodePage supports.
bool ParseCodePageNumber(const char* text, int* number, std::string* mistake);

// The encoding of names on this machine: the locale's (setlocale(LC_ALL,
// "") must have run), or UTF-8 when the locale is C, POSIX or plain ASCII;
// on Windows UTF-8.
std::string LocaleEncoding();

// A Unicode character in UTF-8.
std::string Utf8Of(char32_t character);

class CodePage {
 public:
  // Is this a code page whose letters vhpack knows how to fold?
  static bool IsSupported(int number);
  // The supported code pages, for messages ("1250, 1251, ...").
  static const char* SupportedList();

  // Converts between the code page `number` and `localEncoding` (an iconv
  // name, such as LocaleEncoding()). Check Ready() before use.
  CodePage(int number, const std::string& localEncoding);
  CodePage(const CodePage&) = delete;
  CodePage& operator=(const CodePage&) = delete;

  // False, with a reason, if the code page is not supported or the host
  // cannot convert between it and the local encoding.
  bool Ready(std::string* error) const;
  int Number() const { return number_; }

  // A name in the local encoding as the code page stores it; false when
  // the code page cannot hold it (or it is not valid in the local encoding).
  bool FromLocal(const std::string& local, std::string* stored) const;
  // A stored name in the local encoding; false if a byte has no character
  // there.
  bool ToLocal(const std::string& stored, std::string* local) const;
  // A stored name for a terminal: in the local encoding, and if any byte
  // is a control character or has no character there, put in double
  // quotes with such bytes as \xHH and '\' and '"' as \\ and \" (a name
  // never begins with '"', which Windows forbids in names).
  std::string Display(const std::string& stored) const;
  // The same in UTF-8, whatever the locale's encoding.
  std::string DisplayUtf8(const std::string& stored) const;
  // The Unicode character of one stored byte; false if the code page has
  // none for it.
  bool Character(unsigned char byte, char32_t* character) const;
  // The name with every letter in upper case, as Windows compares names:
  // two names with the same key are one name to Windows.
  std::u32string FoldKey(const std::string& stored) const;
  // How many bytes the name takes in UTF-8, the encoding vhpack extract
  // writes it in on Linux.
  size_t Utf8Size(const std::string& stored) const;

 private:
  // Has the byte a character that is no control character?
  bool IsPrintable(unsigned char byte) const;
  // Display with each printable byte as `shown` has it.
  std::string Shown(const std::string& stored, const std::string (&shown)[256]) const;

  int number_;
  bool ready_ = false;
  std::unique_ptr<platform::host::NameConverter> names_;  // null if not ready
  char32_t character_[256];    // each byte's Unicode character; kNone if none
  std::string local_[256];     // each byte in the local encoding; empty if none
  std::string utf8_[256];      // each byte in UTF-8; empty if none
};

#endif
