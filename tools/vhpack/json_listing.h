// The entries of an archive as one JSON document, for scripts: what
// `vhpack list --json` and `vhpack test --json` print on standard output.
//
//   {
//     "entries": [
//       {"name": "Data", "kind": "folder"},
//       {"name": "Data\\world.pak", "kind": "file", "size": 13, "checksum": "2C17398C"},
//       ...
//     ],
//     "totals": {"files": 1, "folders": 1, "bytes": 13}
//   }
//
// Names are UTF-8, each stored byte read as its code page's character; a
// byte the code page has no character for becomes U+FFFD, and the entry
// then also has "name_bytes", the stored name's bytes in hexadecimal. The
// checksum is the stored one, as eight upper-case hexadecimal digits (as
// list prints it). Test adds "ok" to every file and "complete" (with a
// "reason" when false) after the totals.
#ifndef VARNHOLT_TOOLS_VHPACK_JSON_LISTING_H
#define VARNHOLT_TOOLS_VHPACK_JSON_LISTING_H

#include <cstdint>
#include <cstdio>
#include <string>

class ArchiveEntry;
class CodePage;

// A JSON string, quotes included, of UTF-8 text: '"', '\' and control
// characters (U+0000 to U+001F, U+007F to U+009F) escaped, and every byte
// that is not part of valid UTF-8 given as U+FFFD.
std::string JsonString(const std::string& utf8);

// A stored name as a JSON string (see above); `lossless` is set false if a
// byte had no character.
std::string JsonName(const std::string& stored, const CodePage& codePage, bool* lossless);

// How a test ended, for its document.
struct JsonTestOutcome {
  int filesPassed = 0;  // files, in table order, decoded whole and matched
  bool complete = false;
  std::string reason;  // UTF-8; unless complete
};

// Writes the document for `count` entries (none: an empty list) to `out`;
// `test` is null for list.
void WriteJsonListing(FILE* out, const ArchiveEntry* entries, int32_t count,
                      const CodePage& codePage, const JsonTestOutcome* test);

#endif
