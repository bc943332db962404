// Signs a finished updater (Authenticode, SHA-256) with osslsigncode, run
// as a program with an argument vector, never through a shell. A password
// never goes on a command line: it comes from a file, or from an
// environment variable whose value reaches osslsigncode through a pipe
// (and which is taken out of osslsigncode's environment).
#ifndef VARNHOLT_TOOLS_VHPACK_CODE_SIGNING_H
#define VARNHOLT_TOOLS_VHPACK_CODE_SIGNING_H

#include <string>

struct SigningOptions {
  std::string certificate;       // --sign-cert: PEM or DER certificate(s)
  std::string key;               // --sign-key: its private key
  std::string pkcs12;            // --sign-pkcs12: certificate and key in one file
  std::string passwordFile;      // --sign-pass-file
  std::string passwordVariable;  // --sign-pass-env: the name of a variable
  std::string timestampUrl;      // --timestamp: an RFC 3161 time-stamp server

  bool Wanted() const { return !certificate.empty() || !key.empty() || !pkcs12.empty(); }
};

// Why the options do not go together, or "" if they do.
std::string CheckSigningOptions(const SigningOptions& options);

// Why signing cannot be done on this machine, found before anything is
// written (on Windows: osslsigncode.exe is not on PATH), or "".
std::string SigningProgramProblem();

// Signs `input` into `output`, a path that osslsigncode creates; its
// messages go to the new file `log`, whose first line is the reason of a
// failure. Both should lie in a folder only this process writes to. False
// with a reason.
bool SignExecutable(const SigningOptions& options, const std::string& input,
                    const std::string& output, const std::string& log, std::string* error);

#endif
