// Prints an executable's version as Windows reads it (GetFileVersionInfoA,
// VerQueryValueA), for vhpack's identity options under Wine: the fixed
// file and product versions, then each string of the first translation,
// one "Name=value" a line in UTF-8; last, how many images the application
// icon (group icon 101) names and how many of them Windows makes an icon
// of.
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

// The application icon's images, each made into an icon.
bool PrintIcons(const char* file) {
  HMODULE module = LoadLibraryExA(file, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) return false;
  HRSRC group = FindResourceA(module, MAKEINTRESOURCEA(101), MAKEINTRESOURCEA(14));
  const unsigned char* dir =
      group != nullptr ? static_cast<const unsigned char*>(LockResource(LoadResource(module, group)))
                       : nullptr;
  int count = dir != nullptr ? dir[4] | dir[5] << 8 : 0, made = 0;
  for (int i = 0; i < count; ++i) {
    int id = dir[6 + 14 * i + 12] | dir[6 + 14 * i + 13] << 8;
    HRSRC image = FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(3));
    if (image == nullptr) continue;
    HICON icon = CreateIconFromResourceEx(
        static_cast<PBYTE>(LockResource(LoadResource(module, image))), SizeofResource(module, image),
        TRUE, 0x00030000, 0, 0, LR_DEFAULTCOLOR);
    if (icon != nullptr) ++made, DestroyIcon(icon);
  }
  std::printf("icons=%d made=%d\n", count, made);
  FreeLibrary(module);
  return dir != nullptr;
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
  return PrintIcons(argv[1]) ? 0 : 7;
}
