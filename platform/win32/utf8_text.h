// UTF-8 and UTF-16, turned into each other for the publisher's tool
// (invalid sequences become U+FFFD, which no code page holds).
#ifndef VARNHOLT_PLATFORM_WIN32_UTF8_TEXT_H
#define VARNHOLT_PLATFORM_WIN32_UTF8_TEXT_H

#include <cstddef>
#include <string>

namespace platform {
namespace host {

std::wstring WideFromUtf8(const std::string& text);
std::string Utf8FromWide(const wchar_t* text, size_t length);

}  // namespace host
}  // namespace platform

#endif
