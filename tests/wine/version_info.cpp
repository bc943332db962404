// Prints an executable's version as Windows reads it (GetFileVersionInfoA,
// VerQueryValueA), for vhpack's identity options under Wine: the fixed
// file and product versions, then each string of the first translation,
// one "Name=value" a line in UTF-8.
//
//   version_info.exe FILE
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Utf8(const wchar_t* text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? static_cast<size_t>(size) : 1, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], size, nullptr, nullptr);
  out.resize(size > 0 ? static_cast<size_t>(size - 1) : 0);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(argv[1], &ignored);
  if (size == 0) return 3;
  std::vector<unsigned char> info(size);
  if (GetFileVersionInfoA(argv[1], 0, size, info.data()) == 0) return 4;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length) == 0) return 5;
  std::printf("fixed file=%d.%d.%d.%d product=%d.%d.%d.%d\n",
              HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
              HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS),
              HIWORD(fixed->dwProductVersionMS), LOWORD(fixed->dwProductVersionMS),
              HIWORD(fixed->dwProductVersionLS), LOWORD(fixed->dwProductVersionLS));
  WORD* translation = nullptr;
  if (VerQueryValueA(info.data(), "\\VarFileInfo\\Translation",
                     reinterpret_cast<void**>(&translation), &length) == 0 || length < 4) {
    return 6;
  }
  for (const char* name : {"CompanyName", "FileDescription", "FileVersion", "LegalCopyright",
                           "ProductName", "ProductVersion"}) {
    wchar_t query[128];
    std::swprintf(query, 128, L"\\StringFileInfo\\%04x%04x\\%hs", translation[0], translation[1],
                  name);
    wchar_t* value = nullptr;
    if (VerQueryValueW(info.data(), query, reinterpret_cast<void**>(&value), &length) != 0) {
      std::printf("%s=%s\n", name, Utf8(value).c_str());
    }
  }
  return 0;
}
