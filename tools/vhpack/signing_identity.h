// The publisher's certificate and key, checked before anything is packed,
// so that a mistake in them is told at once rather than after the whole
// pack: that they can be read (with the password given, if any), that the
// key belongs to the certificate, and that the certificate is valid now.
// On Linux with OpenSSL's library (the one osslsigncode signs with); on
// Windows, where vhpack.exe carries no OpenSSL, only that the files can be
// read.
#ifndef VARNHOLT_TOOLS_VHPACK_SIGNING_IDENTITY_H
#define VARNHOLT_TOOLS_VHPACK_SIGNING_IDENTITY_H

#include <string>

#include "tools/vhpack/code_signing.h"

// A key's password as the publisher gave it; `given` false when no
// password option was given (then no password is tried, and none asked
// for).
struct SigningPassword {
  bool given = false;
  std::string text;
};

// A warning is given within this many days of the certificate's end when
// the signature is not time-stamped.
constexpr int kExpiryWarningDays = 30;

// False with a one-line reason if the certificate and key of `options`
// cannot sign now. *warning gets a line for a certificate that ends within
// kExpiryWarningDays when no time-stamp server is given, else stays empty.
bool CheckSigningIdentity(const SigningOptions& options, const SigningPassword& password,
                          std::string* error, std::string* warning);

// The bytes of a small file (a certificate, a key, a password); false if
// it cannot be read or is over 1 MiB.
bool ReadSmallFile(const std::string& path, std::string* bytes);

#endif
