/*
 * Builds UTF-16 paths in a fixed buffer and converts names back. ToWidePath starts a path and
 * AppendWideName extends it, both through AppendConverted, which keeps length and terminator in
 * step.
 */
#include "platform/win32/wide_path.h"

#include <cstring>

namespace platform {

namespace {

// Converts `count` bytes to the end of `wide`; false when they do not fit.
bool AppendConverted(UINT codePage, const char* bytes, size_t count, WidePath* wide) {
  size_t room = kWidePathSize - 1 - wide->length;
  // MultiByteToWideChar reports a zero count as an error, so an empty string succeeds here.
  if (count == 0) return true;
  int length = count > room ? 0
                            : MultiByteToWideChar(codePage, 0, bytes, static_cast<int>(count),
                                                  wide->text + wide->length, static_cast<int>(room));
  if (length <= 0) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  wide->length += static_cast<size_t>(length);
  wide->text[wide->length] = L'\0';
  return true;
}

}  // namespace

bool ToWidePath(UINT codePage, const char* path, WidePath* wide) {
  wide->length = 0;
  wide->text[0] = L'\0';
  return AppendConverted(codePage, path, std::strlen(path), wide);
}

bool AppendWideName(UINT codePage, const char* name, WidePath* wide) {
  // Needs room for the separator and the terminator: with 520 units, a length of 519 is refused.
  if (wide->length + 1 >= kWidePathSize) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  wide->text[wide->length++] = L'\\';
  wide->text[wide->length] = L'\0';
  return AppendConverted(codePage, name, std::strlen(name), wide);
}

bool ToNarrowName(UINT codePage, const wchar_t* name, char* narrow, size_t size) {
  // Length -1 converts the terminator too, so even an empty name returns 1 and 0 means failure.
  int length = WideCharToMultiByte(codePage, 0, name, -1, narrow, static_cast<int>(size), nullptr,
                                   nullptr);
  return length > 0;
}

}  // namespace platform
