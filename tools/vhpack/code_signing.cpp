/*
 * Signs an executable by running osslsigncode as a child program, and boils its log down to a
 * one-line reason when it fails. CheckSigningOptions judges only how the options combine,
 * SigningProblem tries the password, the identity and the program's presence, and SignExecutable
 * does the work. Signing writes signedExe from the input; a time stamp, if servers are given, is
 * then added from signedExe into stamped. Every run shares one log file, which is removed before
 * each. Reasons travel as strings, and an empty one means success.
 */
#include "tools/vhpack/code_signing.h"

#include <cstdlib>
#include <cstring>

#include "platform/host_tool.h"
#include "tools/vhpack/cli.h"
#include "tools/vhpack/signing_identity.h"

namespace host = platform::host;

namespace {

constexpr char kProgram[] = "osslsigncode";
constexpr size_t kMaxLog = 64 * 1024;
constexpr size_t kMaxReason = 400;

std::vector<std::string> SignArguments(const SigningOptions& o, const std::string& passwordSource,
                                       const SigningFiles& files) {
  std::vector<std::string> args = {kProgram, "sign", "-h", "sha256"};
  // A PKCS#12 file wins over the pair here; CheckSigningOptions refuses options that give both.
  if (!o.pkcs12.empty()) {
    args.insert(args.end(), {"-pkcs12", o.pkcs12});
  } else {
    args.insert(args.end(), {"-certs", o.certificate, "-key", o.key});
  }
  // The source is a path, either the password file or the pipe, so the password itself is not
  // among the arguments.
  if (!passwordSource.empty()) args.insert(args.end(), {"-readpass", passwordSource});
  // A build that fixes its time (SOURCE_DATE_EPOCH) gets a signing time of
  // that moment, and so the same signed bytes every time.
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  // The empty value needs its own test, since strspn and strlen would both give 0 and match.
  // "1700000000" is passed on; "-5" or "12x" is ignored.
  if (epoch != nullptr && *epoch != '\0' && std::strspn(epoch, "0123456789") == std::strlen(epoch)) {
    args.insert(args.end(), {"-time", epoch});
  }
  args.insert(args.end(), {"-in", files.input, "-out", files.signedExe});
  return args;
}

std::vector<std::string> StampArguments(const std::string& url, const SigningFiles& files) {
  return {kProgram, "add", "-ts", url, "-in", files.signedExe, "-out", files.stamped};
}

// The password as the publisher gave it, to check the key with; false with
// a reason if its source cannot be read.
bool ReadPassword(const SigningOptions& o, SigningPassword* password, std::string* error) {
  if (!o.passwordVariable.empty()) {
    password->given = host::EnvironmentValue(o.passwordVariable, &password->text);
    if (!password->given) *error = "the environment variable " + o.passwordVariable + " is not set";
    return password->given;
  }
  // With neither source named this succeeds and leaves `given` as it was: having no password is
  // not an error here.
  if (o.passwordFile.empty()) return true;
  password->given = ReadSmallFile(o.passwordFile, &password->text);
  if (!password->given) {
    *error = "cannot read the password file " + o.passwordFile;
    return false;
  }
  // osslsigncode drops the line's end too.
  std::string& text = password->text;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return true;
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

// Returns at most the log's first 64 KiB. The text is sized for the largest read and then cut to
// the bytes actually read; a log that cannot be opened gives "", which Run reports as a failure
// without a reason.
std::string ReadLog(const std::string& log) {
  std::string text;
  host::InputFile file;
  if (file.Open(log, false) != host::InputFile::Opened::kYes) return text;
  text.resize(kMaxLog);
  text.resize(file.ReadAt(0, reinterpret_cast<unsigned char*>(&text[0]), text.size()));
  return text;
}

// Runs osslsigncode, its output going to a fresh log; "" on success, else
// the reason.
std::string Run(const std::vector<std::string>& args, const SigningFiles& files,
                const std::string& hidden, host::SecretPipe* secret, int timeout) {
  host::RemoveEntry(files.log);
  int status = host::RunProgram(args, hidden, files.log, secret, timeout);
  if (status == 0) return "";
  // A program that did not start or ran out of time is told apart by its status, before the log is
  // consulted for a reason.
  if (status == host::kNotStarted) return std::string("cannot run ") + kProgram;
  if (status == host::kTimedOut) return "no answer within " + std::to_string(timeout) + " s";
  std::string reason = SigningFailureReason(ReadLog(files.log));
  return reason.empty() ? std::string(kProgram) + " failed without a reason" : reason;
}

// Adds a time stamp from the first server that gives one in time.
bool Stamp(const SigningOptions& o, const SigningFiles& files, std::string* error) {
  std::string reason;
  // Needs at least one URL, because the final error uses back(); SignExecutable returns before
  // calling this when the list is empty.
  for (size_t i = 0; i < o.timestampUrls.size(); ++i) {
    const std::string& url = o.timestampUrls[i];
    // Clears away whatever an attempt with the previous server left under the output name.
    host::RemoveEntry(files.stamped);
    reason = Run(StampArguments(url, files), files, o.passwordVariable, nullptr,
                 o.timestampTimeout);
    if (reason.empty()) return true;
    // Only a server with a successor gets a warning; the last one's reason goes into the error
    // instead.
    if (i + 1 < o.timestampUrls.size()) {
      Warn("time-stamp server %s: %s; trying %s", url.c_str(), reason.c_str(),
           o.timestampUrls[i + 1].c_str());
    }
  }
  *error = "time-stamping failed: " + o.timestampUrls.back() + ": " + reason;
  return false;
}

// compare() stops at the text's end, so a text shorter than `start` is merely unequal.
bool StartsWith(const std::string& text, const char* start) {
  return text.compare(0, std::strlen(start), start) == 0;
}

// Takes every "Enter ... pass phrase:" prompt out of the text.
std::string WithoutPrompts(std::string text) {
  for (size_t at; (at = text.find("Enter ")) != std::string::npos;) {
    size_t end = text.find("pass phrase", at);
    size_t colon = end == std::string::npos ? end : text.find(':', end);
    // An "Enter " without its "pass phrase" and colon on the same line is no prompt. The loop must
    // stop there, as it would find the same spot again forever. "Enter PEM pass phrase:Failed"
    // becomes "Failed".
    if (colon == std::string::npos || text.find('\n', at) < colon) break;
    text.erase(at, colon + 1 - at);
  }
  return text;
}

// An OpenSSL error line ("40F7...:error:CODE:LIBRARY:FUNCTION:REASON:FILE:
// LINE:DATA"): its reason when the library is the system's, "" for
// every other, `*isError` set.
std::string ErrorLineReason(const std::string& line, bool* isError) {
  size_t error = line.find(":error:");
  *isError = error != std::string::npos && error > 0 &&
             line.find_first_not_of("0123456789ABCDEFabcdef") == error;
  if (!*isError) return "";
  std::vector<std::string> fields;
  // Collects code, library, function and reason, starting past the 7 characters of ":error:". From
  // "40F7:error:80000002:system library:fopen:No such file:a.c" the fields are "80000002", "system
  // library", "fopen" and "No such file", and the last is returned. A line with fewer than four
  // yields "".
  for (size_t start = error + 7; fields.size() < 4;) {
    size_t end = line.find(':', start);
    fields.push_back(line.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return fields.size() == 4 && fields[1] == "system library" ? fields[3] : "";
}

// Expects a line already trimmed at its end, since "Failed" and "Succeeded" must match whole.
bool IsNoise(const std::string& line) {
  return line == "Failed" || line == "Succeeded" || StartsWith(line, "Connecting to ") ||
         StartsWith(line, "Use the ");
}

}  // namespace

std::string SigningFailureReason(const std::string& output) {
  std::string text = WithoutPrompts(output), reason;
  std::vector<std::string> seen;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    bool isError = false;
    std::string errorReason = ErrorLineReason(line, &isError);
    // An OpenSSL line is replaced by its reason, or by "" when that is not a system one, and the
    // next test then drops it.
    if (isError) line = errorReason;
    if (line.empty() || IsNoise(line)) continue;
    bool repeated = false;
    // Repeats are dropped wherever they occur, not just next to each other, and the first
    // occurrence sets the order.
    for (const std::string& s : seen) repeated = repeated || s == line;
    if (repeated) continue;
    seen.push_back(line);
    reason += (reason.empty() ? "" : "; ") + line;
  }
  // Cuts to 397 bytes plus "...", so the result is never longer than 400.
  if (reason.size() > kMaxReason) reason = reason.substr(0, kMaxReason - 3) + "...";
  return reason;
}

std::string CheckSigningOptions(const SigningOptions& o) {
  // Either half alone counts, so that a lone --sign-key is caught both beside a PKCS#12 file and
  // without its certificate.
  bool pair = !o.certificate.empty() || !o.key.empty();
  if (pair && !o.pkcs12.empty()) return "--sign-pkcs12 does not go with --sign-cert or --sign-key";
  if (pair && (o.certificate.empty() || o.key.empty())) {
    return "--sign-cert and --sign-key go together";
  }
  if (!o.passwordFile.empty() && !o.passwordVariable.empty()) {
    return "give the password one way: --sign-pass-file or --sign-pass-env";
  }
  bool extras = !o.passwordFile.empty() || !o.passwordVariable.empty() || !o.timestampUrls.empty();
  if (extras && !o.Wanted()) return "a password or time-stamp server without a certificate";
  return "";
}

// Returns "" when signing can go ahead; *warning may be set even then. The password read here
// serves only the identity check, and SignExecutable takes it from its source afresh.
std::string SigningProblem(const SigningOptions& o, std::string* warning) {
  warning->clear();
  SigningPassword password;
  std::string error;
  if (!ReadPassword(o, &password, &error) || !CheckSigningIdentity(o, password, &error, warning)) {
    return error;
  }
  std::string missing = host::MissingProgram(kProgram);
  if (!missing.empty()) {
    return "signing needs " + std::string(kProgram) + ": " + missing +
           " (without the --sign-* options an unsigned executable is made)";
  }
  return "";
}

bool SignExecutable(const SigningOptions& o, const SigningFiles& files, std::string* finished,
                    std::string* error) {
  // Declared at function level because the pipe must outlive the run that reads the password
  // through its path.
  host::SecretPipe password;
  std::string passwordSource = o.passwordFile;
  if (!o.passwordVariable.empty()) {
    if (!PasswordPipe(o.passwordVariable, &password, error)) return false;
    passwordSource = password.Path();
  }
  std::string reason = Run(SignArguments(o, passwordSource, files), files, o.passwordVariable,
                           o.passwordVariable.empty() ? nullptr : &password, 0);
  if (!reason.empty()) {
    *error = std::string(kProgram) + " could not sign the executable: " + reason;
    return false;
  }
  *finished = files.signedExe;
  if (o.timestampUrls.empty()) return true;
  // When stamping fails the result is false, yet *finished still names the signed file without a
  // stamp.
  if (!Stamp(o, files, error)) return false;
  *finished = files.stamped;
  return true;
}
