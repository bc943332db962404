// The updater's identity as Windows shows it (a file's Properties, the
// version that GetFileVersionInfoA reads): the stub's version resource
// (type 16, id 1, a VS_VERSIONINFO tree) with the publisher's product and
// file version, description, company and copyright put in.
//
// The tree is a node of (length, value length, type, UTF-16 key, value,
// children), each part on a 4-byte boundary: VS_VERSION_INFO, whose value
// is the fixed VS_FIXEDFILEINFO, holds StringFileInfo (tables of strings
// named by language and code page, such as "040904E4") and VarFileInfo.
#ifndef VARNHOLT_TOOLS_VHPACK_VERSION_RESOURCE_H
#define VARNHOLT_TOOLS_VHPACK_VERSION_RESOURCE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What the publisher gives (UTF-8); empty fields keep the stub's.
struct UpdaterIdentity {
  std::string productVersion;  // --product-version: "1.2", "2.5.1.7"
  std::string fileVersion;     // --file-version
  std::string description;     // --description: FileDescription
  std::string company;         // --company: CompanyName
  std::string copyright;       // --copyright: LegalCopyright

  bool Given() const {
    return !productVersion.empty() || !fileVersion.empty() || !description.empty() ||
           !company.empty() || !copyright.empty();
  }
};

// Reads "A.B[.C[.D]]", each a whole number up to 65535, into the two
// 32-bit halves of a fixed version (A.B in `high`, C.D in `low`); false if
// it is not one.
bool ParseVersionNumber(const std::string& text, uint32_t* high, uint32_t* low);

// Why the identity cannot be written (a version that is not one, a text
// that is not UTF-8 or is over 255 characters), or "".
std::string IdentityProblem(const UpdaterIdentity& identity);

// The stub's version resource `old` with the identity put in, in *out;
// false with a reason if `old` is not a version resource.
bool RewriteVersionResource(const unsigned char* old, size_t size, const UpdaterIdentity& identity,
                            std::vector<unsigned char>* out, std::string* error);

#endif
