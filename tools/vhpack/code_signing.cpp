/*
 * Signs a finished executable by running osslsigncode. SignExecutable settles where the password
 * comes from, a file or a pipe filled from an environment variable, builds the arguments around
 * that path, and takes the reason for a failure from the program's log. The two checking functions
 * answer with a text that is empty when nothing is wrong. SignExecutable does not repeat their
 * checks, so they belong before it.
 */
#include "tools/vhpack/code_signing.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/host_tool.h"

namespace host = platform::host;

namespace {

constexpr char kProgram[] = "osslsigncode";

// A PKCS #12 file takes precedence here, and a certificate and key given beside it would be
// dropped silently. CheckSigningOptions refuses that mix beforehand.
std::vector<std::string> Arguments(const SigningOptions& o, const std::string& passwordSource,
                                   const std::string& input, const std::string& output) {
  std::vector<std::string> args = {kProgram, "sign", "-h", "sha256"};
  if (!o.pkcs12.empty()) {
    args.insert(args.end(), {"-pkcs12", o.pkcs12});
  } else {
    args.insert(args.end(), {"-certs", o.certificate, "-key", o.key});
  }
  if (!passwordSource.empty()) args.insert(args.end(), {"-readpass", passwordSource});
  if (!o.timestampUrl.empty()) args.insert(args.end(), {"-ts", o.timestampUrl});
  // A build that fixes its time (SOURCE_DATE_EPOCH) gets a signing time of
  // that moment, and so the same signed bytes every time.
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  // strspn counts the leading digits, so "17x" gives 1 against a length of 3 and no -time is
  // passed. An empty value is left out too.
  if (epoch != nullptr && *epoch != '\0' && std::strspn(epoch, "0123456789") == std::strlen(epoch)) {
    args.insert(args.end(), {"-time", epoch});
  }
  args.insert(args.end(), {"-in", input, "-out", output});
  return args;
}

// A pipe that holds the variable's value; false with a reason.
bool PasswordPipe(const std::string& variable, host::SecretPipe* pipe, std::string* error) {
  std::string value;
  if (!host::EnvironmentValue(variable, &value)) {
    *error = "the environment variable " + variable + " is not set";
    return false;
  }
  if (!pipe->Open(value)) {
    *error = "cannot pass the password from " + variable;
    return false;
  }
  return true;
}

// The first line the program wrote to `log` that is not empty: its reason.
std::string FirstLine(const std::string& log) {
  // Only the start of the log is looked at, so a longer first line is cut at 512 bytes.
  unsigned char text[512];
  host::InputFile file;
  if (file.Open(log, false) != host::InputFile::Opened::kYes) return "";
  size_t got = file.ReadAt(0, text, sizeof text);
  std::string all(reinterpret_cast<const char*>(text), got);
  size_t begin = all.find_first_not_of("\r\n");
  if (begin == std::string::npos) return "(no reason given)";
  // For "\nBad key\nmore" the line begins at 1 and ends at 8, which gives 7 characters. Without a
  // line end the length comes out huge and substr stops at the end of the text.
  return all.substr(begin, all.find_first_of("\r\n", begin) - begin);
}

}  // namespace

std::string CheckSigningOptions(const SigningOptions& o) {
  bool pair = !o.certificate.empty() || !o.key.empty();
  if (pair && !o.pkcs12.empty()) return "--sign-pkcs12 does not go with --sign-cert or --sign-key";
  if (pair && (o.certificate.empty() || o.key.empty())) {
    return "--sign-cert and --sign-key go together";
  }
  if (!o.passwordFile.empty() && !o.passwordVariable.empty()) {
    return "give the password one way: --sign-pass-file or --sign-pass-env";
  }
  bool extras = !o.passwordFile.empty() || !o.passwordVariable.empty() || !o.timestampUrl.empty();
  if (extras && !o.Wanted()) return "a password or time-stamp server without a certificate";
  return "";
}

std::string SigningProgramProblem() {
  std::string missing = host::MissingProgram(kProgram);
  if (missing.empty()) return "";
  return "signing needs " + std::string(kProgram) + ": " + missing +
         " (without the --sign-* options an unsigned executable is made)";
}

bool SignExecutable(const SigningOptions& o, const std::string& input, const std::string& output,
                    const std::string& log, std::string* error) {
  // Declared out here because the arguments carry only the pipe's path: the pipe itself has to
  // stay open until RunProgram has returned.
  host::SecretPipe password;
  std::string passwordSource = o.passwordFile;
  if (!o.passwordVariable.empty()) {
    if (!PasswordPipe(o.passwordVariable, &password, error)) return false;
    passwordSource = password.Path();
  }
  int status = host::RunProgram(Arguments(o, passwordSource, input, output), o.passwordVariable,
                                log, o.passwordVariable.empty() ? nullptr : &password);
  // Of the other results, only a positive status that is not kNotStarted means that the program
  // ran and refused, so only then is the log read for a reason.
  if (status == 0) return true;
  *error = status == host::kNotStarted ? std::string("cannot run ") + kProgram +
                                       " (Debian package osslsigncode)"
           : status < 0 ? std::string("cannot run ") + kProgram
                        : std::string(kProgram) + " could not sign the executable: " +
                              FirstLine(log);
  return false;
}
