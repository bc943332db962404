// The signing check of vhpack.exe, which carries no OpenSSL: the files
// named must be there to be read; osslsigncode.exe checks the rest.
#include "tools/vhpack/signing_identity.h"

bool CheckSigningIdentity(const SigningOptions& o, const SigningPassword&, std::string* error,
                          std::string* warning) {
  warning->clear();
  std::string bytes;
  for (const std::string* file : {&o.certificate, &o.key, &o.pkcs12}) {
    if (!file->empty() && !ReadSmallFile(*file, &bytes)) {
      *error = "cannot read " + *file;
      return false;
    }
  }
  return true;
}
