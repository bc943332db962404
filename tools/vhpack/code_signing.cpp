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
  // A build that fixes its time (SOURCE_DATE_EPOCH) gets a signing time of
  // that moment, and so the same signed bytes every time.
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  if (epoch != nullptr && *epoch != '\0' && std::strspn(epoch, "0123456789") == std::strlen(epoch)) {
    args.insert(args.end(), {"-time", epoch});
  }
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

// This process's environment without the variable `hidden` (the password
// has reached the program through the pipe; it need not see it again).
std::vector<char*> EnvironmentWithout(const std::string& hidden) {
  std::vector<char*> env;
  std::string prefix = hidden + "=";
  for (char** e = environ; *e != nullptr; ++e) {
    if (hidden.empty() || std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) env.push_back(*e);
  }
  env.push_back(nullptr);
  return env;
}

// Runs the program with the environment `env`; its standard output (a
// success line) goes nowhere, its errors to the new file `log`. The exit
// status, or -1 if it could not be run.
int Run(const std::vector<std::string>& args, std::vector<char*> env, const std::string& log) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    int null = open("/dev/null", O_WRONLY);
    int errors = open(log.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (null < 0 || errors < 0) _exit(kNotStarted);
    dup2(null, STDOUT_FILENO);
    dup2(errors, STDERR_FILENO);
    execvpe(argv[0], argv.data(), env.data());
    _exit(kNotStarted);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The first line the program wrote to `log` that is not empty: its reason.
std::string FirstLine(const std::string& log) {
  char text[512];
  int fd = open(log.c_str(), O_RDONLY | O_NOFOLLOW);
  if (fd < 0) return "";
  ssize_t got = read(fd, text, sizeof text);
  close(fd);
  std::string all(text, got > 0 ? static_cast<size_t>(got) : 0);
  size_t begin = all.find_first_not_of("\r\n");
  if (begin == std::string::npos) return "(no reason given)";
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

bool SignExecutable(const SigningOptions& o, const std::string& input, const std::string& output,
                    const std::string& log, std::string* error) {
  int passwordFd = -1;
  std::string passwordSource = o.passwordFile;
  if (!o.passwordVariable.empty()) {
    passwordFd = PasswordPipe(o.passwordVariable, error);
    if (passwordFd < 0) return false;
    passwordSource = "/dev/fd/" + std::to_string(passwordFd);
  }
  int status = Run(Arguments(o, passwordSource, input, output),
                   EnvironmentWithout(o.passwordVariable), log);
  if (passwordFd >= 0) close(passwordFd);
  if (status == 0) return true;
  *error = status == kNotStarted ? std::string("cannot run ") + kProgram +
                                       " (Debian package osslsigncode)"
           : status < 0 ? std::string("cannot run ") + kProgram
                        : std::string(kProgram) + " could not sign the executable: " +
                              FirstLine(log);
  return false;
}
