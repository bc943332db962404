/*
 * Matches shell patterns against paths in one loop, without recursion. MatchesPattern walks
 * pattern and text side by side and hands each '[' to MatchSet, whose failure makes the '[' an
 * ordinary character. IsExcluded runs it on a path and on each part that follows a '/', stopping
 * at the first pattern that fits to the end.
 */
#include "tools/vhpack/name_pattern.h"

namespace {

// Matches one "[...]" set at `pattern` (just after the '[') against `c`;
// *end is set after its ']'. False if the set does not close (then the
// '[' stands for itself).
bool MatchSet(const char* pattern, char c, bool* matched, const char** end) {
  const char* p = pattern;
  bool negated = *p == '!' || *p == '^';
  if (negated) ++p;
  bool found = false;
  bool first = true;
  // A ']' in first place, also after '!' or '^', is a member and not the end: "[]a]" holds ']' and
  // 'a'.
  for (; *p != '\0' && (first || *p != ']'); first = false) {
    char low = *p == '\\' && p[1] != '\0' ? *++p : *p;
    ++p;
    char high = low;
    // A '-' just before the closing ']' is a plain member, so "[a-]" holds 'a' and '-'.
    if (*p == '-' && p[1] != ']' && p[1] != '\0') {
      high = p[1] == '\\' && p[2] != '\0' ? p[2] : p[1];
      p += p[1] == '\\' && p[2] != '\0' ? 3 : 2;
    }
    // Compared unsigned, so that bytes from 0x80 up sort after ASCII whatever the sign of char.
    found = found || (static_cast<unsigned char>(c) >= static_cast<unsigned char>(low) &&
                      static_cast<unsigned char>(c) <= static_cast<unsigned char>(high));
  }
  if (*p != ']') return false;
  *matched = found != negated;
  *end = p + 1;
  return true;
}

}  // namespace

bool MatchesPattern(const char* pattern, const char* text) {
  // The classic walk with one point to go back to: the last '*'.
  const char* starPattern = nullptr;
  const char* starText = nullptr;
  while (*text != '\0') {
    const char* next = nullptr;
    bool matched = false;
    if (*pattern == '*') {
      starPattern = ++pattern;
      starText = text;
      continue;
    }
    if (*pattern == '[' && MatchSet(pattern + 1, *text, &matched, &next)) {
      // `next` is set.
    } else if (*pattern == '\\' && pattern[1] != '\0') {
      matched = pattern[1] == *text;
      next = pattern + 2;
    } else if (*pattern != '\0') {
      matched = *pattern == '?' || *pattern == *text;
      next = pattern + 1;
    }
    if (matched) {
      pattern = next;
      ++text;
    } else if (starPattern != nullptr) {
      // The last '*' takes one more character and the rest is tried again. For "*ab" on "aab", 'b'
      // fails at the second 'a'; starText goes from 0 to 1, and "ab" fits there.
      pattern = starPattern;
      text = ++starText;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

bool IsExcluded(const std::string& path, const std::vector<std::string>& patterns) {
  for (const std::string& pattern : patterns) {
    for (size_t start = 0; start != std::string::npos;) {
      if (MatchesPattern(pattern.c_str(), path.c_str() + start)) return true;
      size_t slash = path.find('/', start);
      // "a/b/c" is tried as "a/b/c", "b/c" and "c".
      start = slash == std::string::npos ? slash : slash + 1;
    }
  }
  return false;
}

const std::vector<std::string>& VersionControlPatterns() {
  static const std::vector<std::string> kNames = {
      "CVS",        ".cvsignore", "RCS",       "SCCS",      ".git",  ".gitignore",
      ".gitattributes", ".gitmodules", ".svn", ".arch-ids", "{arch}", "=RELEASE-ID",
      "=meta-update", "=update",  ".bzr",      ".bzrignore", ".bzrtags", ".hg",
      ".hgignore",  ".hgtags",    "_darcs"};
  return kNames;
}
