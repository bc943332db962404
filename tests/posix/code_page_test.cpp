// Names in the players' code page: conversion from and to the publisher's
// UTF-8, names the code page cannot hold, case folding as Windows compares
// names, and names shown on a terminal.
#include "tools/vhpack/code_page.h"

#include <gtest/gtest.h>

#include <clocale>

#include <string>

namespace {

TEST(CodePage, ConvertsNamesBothWays) {
  struct Case {
    int codePage;
    const char* local;
    const char* stored;
  } cases[] = {
      {1252, "\xC3\x9C" "ber.txt", "\xDC" "ber.txt"},                      // Über
      {1252, "\xE2\x82\xAC" "-\xC5\x92" "uvre", "\x80-\x8C" "uvre"},       // €-Œuvre
      {1250, "\xC5\x81\xC3\xB3" "d\xC5\xBA", "\xA3\xF3" "d\x9F"},          // Łódź
      {1251, "\xD0\x9F\xD1\x80\xD0\xB8", "\xCF\xF0\xE8"},                  // При
      {1253, "\xCE\xA9\xCE\xBC\xCE\xAD", "\xD9\xEC\xDD"},                  // Ωμέ
      {1257, "\xC4\x84\xC5\xBE" "uolas", "\xC0\xFE" "uolas"},              // Ąžuolas
      {1252, "Data\\plain.txt", "Data\\plain.txt"},
  };
  for (const Case& c : cases) {
    CodePage codePage(c.codePage, "UTF-8");
    std::string error, stored, local;
    ASSERT_TRUE(codePage.Ready(&error)) << error;
    ASSERT_TRUE(codePage.FromLocal(c.local, &stored)) << c.codePage << " " << c.local;
    EXPECT_EQ(stored, c.stored) << c.codePage << " " << c.local;
    ASSERT_TRUE(codePage.ToLocal(stored, &local));
    EXPECT_EQ(local, c.local);
  }
}

TEST(CodePage, RefusesNamesTheCodePageCannotHold) {
  struct Case {
    int codePage;
    const char* local;
  } cases[] = {
      {1252, "\xC5\x81\xC3\xB3" "d\xC5\xBA"},  // Ł is not Western European
      {1251, "\xC3\x9C" "ber"},               // nor Ü Cyrillic
      {1252, "U\xCC\x88" "ber"},              // U and a combining diaeresis
      {1252, "\xE6\x97\xA5"},                 // a CJK character
      {1252, "bad\xFF" "utf8"},               // not UTF-8 at all
  };
  for (const Case& c : cases) {
    CodePage codePage(c.codePage, "UTF-8");
    std::string stored;
    EXPECT_FALSE(codePage.FromLocal(c.local, &stored)) << c.codePage << " " << c.local;
  }
}

TEST(CodePage, UnsupportedCodePagesAreRefusedByName) {
  for (int number : {437, 932, 1254, 65001}) {
    CodePage codePage(number, "UTF-8");
    std::string error;
    EXPECT_FALSE(codePage.Ready(&error)) << number;
    EXPECT_NE(error.find(std::to_string(number) + " is not supported"), std::string::npos) << error;
    EXPECT_NE(error.find("1252"), std::string::npos) << error;
  }
}

// Windows takes names that differ only in the case of any letter the code
// page holds for one name.
TEST(CodePage, FoldsCaseAsWindowsComparesNames) {
  struct Case {
    int codePage;
    const char* a;  // stored bytes
    const char* b;
    bool same;
  } cases[] = {
      {1252, "README.TXT", "readme.txt", true},
      {1252, "\xC9.txt", "\xE9.txt", true},   // É é
      {1252, "\x8C", "\x9C", true},           // Œ œ
      {1252, "\x9F", "\xFF", true},           // Ÿ ÿ
      {1252, "\x8A", "\x9A", true},           // Š š
      {1252, "\xDE", "\xFE", true},           // Þ þ
      {1252, "\xE9", "e", false},             // é e
      {1252, "\xDF", "SS", false},            // ß has no upper case of its own
      {1252, "\xD7", "\xF7", false},          // × ÷ are no letters
      {1250, "\xA3", "\xB3", true},           // Ł ł
      {1250, "\x8F", "\x9F", true},           // Ź ź
      {1250, "\xC8", "\xE8", true},           // Č č
      {1251, "\xDF", "\xFF", true},           // Я я
      {1251, "\xA8", "\xB8", true},           // Ё ё
      {1251, "\xA5", "\xB4", true},           // Ґ ґ
      {1251, "\xA1", "\xA2", true},           // Ў ў
      {1251, "\xC0", "\xE0", true},           // А а
      {1251, "\xC0", "A", false},             // Cyrillic А, Latin A
      {1253, "\xD3", "\xF3", true},           // Σ σ
      {1253, "\xF2", "\xF3", true},           // ς σ
      {1253, "\xA2", "\xDC", true},           // Ά ά
      {1253, "\xD9", "\xF9", true},           // Ω ω
      {1257, "\xC0", "\xE0", true},           // Ą ą
      {1257, "\xDB", "\xFB", true},           // Ū ū
  };
  for (const Case& c : cases) {
    CodePage codePage(c.codePage, "UTF-8");
    EXPECT_EQ(codePage.FoldKey(c.a) == codePage.FoldKey(c.b), c.same)
        << c.codePage << ": " << c.a << " / " << c.b;
  }
}

TEST(CodePage, ShowsUnprintableBytesEscaped) {
  struct Case {
    const char* stored;
    const char* shown;
  } cases[] = {
      {"Data\\\xDC" "ber.txt", "Data\\\xC3\x9C" "ber.txt"},
      {"line\nfeed", "\"line\\x0Afeed\""},
      {"Data\\del\x7F", "\"Data\\\\del\\x7F\""},
      {"\x81undefined", "\"\\x81undefined\""},  // no character in 1252
      {"\x9F\xFF", "\xC5\xB8\xC3\xBF"},          // Ÿÿ
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
  };
  CodePage codePage(1252, "UTF-8");
  for (const Case& c : cases) EXPECT_EQ(codePage.Display(c.stored), c.shown) << c.stored;
}

TEST(CodePage, TheCLocaleReadsNamesAsUtf8) {
  ASSERT_NE(setlocale(LC_ALL, "C"), nullptr);
  EXPECT_EQ(LocaleEncoding(), "UTF-8");
  if (setlocale(LC_ALL, "C.UTF-8") != nullptr) {
    EXPECT_EQ(LocaleEncoding(), "UTF-8");
  }
  setlocale(LC_ALL, "C");
}

}  // namespace
