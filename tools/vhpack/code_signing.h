// Signs a finished updater (Authenticode, SHA-256) with osslsigncode, run
// as a program with an argument vector, never through a shell, without a
// terminal to ask on. A password never goes on a command line: it comes
// from a file, or from an environment variable whose value reaches
// osslsigncode through a pipe (and which is taken out of osslsigncode's
// environment).
//
// Everything that can be checked before packing is: the options, that
// osslsigncode is there, the password's source, and the certificate and
// key themselves (signing_identity.h). The signature is made first; a
// time stamp is then added to it by each server given, in turn, until one
// answers within its time.
#ifndef VARNHOLT_TOOLS_VHPACK_CODE_SIGNING_H
#define VARNHOLT_TOOLS_VHPACK_CODE_SIGNING_H

#include <string>
#include <vector>

// How long a time-stamp server has to answer unless told.
constexpr int kDefaultTimestampTimeout = 30;

struct SigningOptions {
  std::string certificate;       // --sign-cert: PEM or DER certificate(s)
  std::string key;               // --sign-key: its private key
  std::string pkcs12;            // --sign-pkcs12: certificate and key in one file
  std::string passwordFile;      // --sign-pass-file
  std::string passwordVariable;  // --sign-pass-env: the name of a variable
  std::vector<std::string> timestampUrls;  // --timestamp: RFC 3161 servers, tried in order
  int timestampTimeout = kDefaultTimestampTimeout;  // --timestamp-timeout, seconds

  bool Wanted() const { return !certificate.empty() || !key.empty() || !pkcs12.empty(); }
};

// Why the options do not go together, or "" if they do.
std::string CheckSigningOptions(const SigningOptions& options);

// Why signing cannot be done with these options on this machine, found
// before anything is packed (osslsigncode missing, a password that cannot
// be had, a certificate or key that cannot sign now), or "". A warning to
// give (a certificate that ends soon) goes to *warning.
std::string SigningProblem(const SigningOptions& options, std::string* warning);

// The files of one signing, in a folder only this process writes to.
struct SigningFiles {
  std::string input;    // the unsigned executable
  std::string signedExe;  // made by osslsigncode
  std::string stamped;  // the signed one with its time stamp
  std::string log;      // osslsigncode's output, made anew for every run
};

// Signs files.input; *finished names the file that holds the result
// (files.signedExe, or files.stamped when time-stamped). A time-stamp
// server that fails or does not answer in time is told as a warning and
// the next is tried. False with a one-line reason: osslsigncode's own,
// from all it wrote, or the last time-stamp server's failure.
bool SignExecutable(const SigningOptions& options, const SigningFiles& files,
                    std::string* finished, std::string* error);

// The reason in osslsigncode's output: its own lines, without prompts,
// progress and hints, and of OpenSSL's error lines only the system's
// reasons (such as "Connection refused"), joined into one line.
std::string SigningFailureReason(const std::string& output);

#endif
