#include "tools/vhpack/code_signing.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr char kProgram[] = "osslsigncode";
constexpr int kNotStarted = 127;  // the child's status when exec failed
// A password fits in a pipe's buffer many times over; written before the
// program starts, so that nothing waits on anything.
constexpr size_t kMaxPassword = 4096;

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
  args.insert(args.end(), {"-in", input, "-out", output});
  return args;
}

// A pipe whose read end holds the variable's value; -1 with a reason.
int PasswordPipe(const std::string& variable, std::string* error) {
  const char* value = std::getenv(variable.c_str());
  if (value == nullptr) {
    *error = "the environment variable " + variable + " is not set";
    return -1;
  }
  size_t length = std::strlen(value);
  int ends[2];
  if (length > kMaxPassword || pipe(ends) != 0) {
    *error = "cannot pass the password from " + variable;
    return -1;
  }
  bool ok = write(ends[1], value, length) == static_cast<ssize_t>(length);
  close(ends[1]);
  if (!ok) {
    close(ends[0]);
    *error = "cannot pass the password from " + variable;
    return -1;
  }
  return ends[0];
}

// Runs the program; its standard output (a success line) goes nowhere, its
// errors to ours. The exit status, or -1 if it could not be run.
int Run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDOUT_FILENO);
    execvp(argv[0], argv.data());
    _exit(kNotStarted);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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

bool SignExecutable(const SigningOptions& o, const std::string& input, const std::string& output,
                    std::string* error) {
  int passwordFd = -1;
  std::string passwordSource = o.passwordFile;
  if (!o.passwordVariable.empty()) {
    passwordFd = PasswordPipe(o.passwordVariable, error);
    if (passwordFd < 0) return false;
    passwordSource = "/dev/fd/" + std::to_string(passwordFd);
  }
  int status = Run(Arguments(o, passwordSource, input, output));
  if (passwordFd >= 0) close(passwordFd);
  if (status == 0) return true;
  *error = status == kNotStarted ? std::string("cannot run ") + kProgram +
                                       " (Debian package osslsigncode)"
           : status < 0 ? std::string("cannot run ") + kProgram
                        : std::string(kProgram) + " could not sign the executable (status " +
                              std::to_string(status) + ")";
  return false;
}
