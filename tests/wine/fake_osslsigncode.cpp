// A stand-in for osslsigncode.exe that vhpack.exe runs under Wine: it
// adds what it was given to the file that VH_FAKE_SIGN_RECORD names (its
// arguments as Windows read them back, one a line in UTF-8; the password
// read from -readpass; whether VH_FAKE_SIGN_SECRET reached its
// environment), then "signs" (sign) or "time-stamps" (add) by copying -in
// to -out. With VH_FAKE_SIGN_FAIL
// set it writes a reason to standard error and ends with 3 instead.
#include <windows.h>
// After windows.h, which it builds on.
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string Utf8(const wchar_t* text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? static_cast<size_t>(size) : 1, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], size, nullptr, nullptr);
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::string ReadAll(const wchar_t* path) {
  std::string bytes;
  FILE* in = _wfopen(path, L"rb");
  if (in == nullptr) return "(cannot open)";
  char piece[4096];
  size_t got;
  while ((got = std::fread(piece, 1, sizeof piece, in)) > 0) bytes.append(piece, got);
  std::fclose(in);
  return bytes;
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (std::getenv("VH_FAKE_SIGN_FAIL") != nullptr) {
    std::fputs("\nUnable to read the certificate\nsecond line\n", stderr);
    return 3;
  }
  const char* record = std::getenv("VH_FAKE_SIGN_RECORD");
  FILE* out = record != nullptr ? std::fopen(record, "ab") : nullptr;
  if (args == nullptr || out == nullptr) return 4;
  const wchar_t* input = nullptr;
  const wchar_t* output = nullptr;
  for (int i = 1; i < count; ++i) {
    std::fprintf(out, "%s\n", Utf8(args[i]).c_str());
    if (i + 1 < count && std::wcscmp(args[i], L"-readpass") == 0) {
      std::fprintf(out, "password=%s\n", ReadAll(args[i + 1]).c_str());
    }
    if (i + 1 < count && std::wcscmp(args[i], L"-in") == 0) input = args[i + 1];
    if (i + 1 < count && std::wcscmp(args[i], L"-out") == 0) output = args[i + 1];
  }
  std::fprintf(out, "secret in environment=%s\n",
               std::getenv("VH_FAKE_SIGN_SECRET") != nullptr ? "yes" : "no");
  std::fclose(out);
  std::puts("Succeeded");
  return input != nullptr && output != nullptr && CopyFileW(input, output, TRUE) != 0 ? 0 : 5;
}
