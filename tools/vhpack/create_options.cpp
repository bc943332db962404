#include "tools/vhpack/create_options.h"

#include <getopt.h>

#include <cstdlib>
#include <set>

#include "tools/vhpack/code_page.h"
#include "tools/vhpack/workers_option.h"

namespace {

enum Option {
  kLevel = 256,
  kCodePage,
  kExe,
  kStub,
  kArchive,
  kSignCert,
  kSignKey,
  kSignPkcs12,
  kSignPassFile,
  kSignPassEnv,
  kTimestamp,
  kTimestampTimeout,
  kAllowTildeNames,
  kExclude,
  kExcludeVcs,
  kDryRun,
  kProductVersion,
  kFileVersion,
  kDescription,
  kCompany,
  kCopyright,
  kIcon,
};

const struct option kOptions[] = {
    {"output", required_argument, nullptr, 'o'},
    {"jobs", required_argument, nullptr, 'j'},
    {"help", no_argument, nullptr, 'h'},
    {"level", required_argument, nullptr, kLevel},
    {"codepage", required_argument, nullptr, kCodePage},
    {"exe", no_argument, nullptr, kExe},
    {"stub", required_argument, nullptr, kStub},
    {"archive", required_argument, nullptr, kArchive},
    {"sign-cert", required_argument, nullptr, kSignCert},
    {"sign-key", required_argument, nullptr, kSignKey},
    {"sign-pkcs12", required_argument, nullptr, kSignPkcs12},
    {"sign-pass-file", required_argument, nullptr, kSignPassFile},
    {"sign-pass-env", required_argument, nullptr, kSignPassEnv},
    {"timestamp", required_argument, nullptr, kTimestamp},
    {"timestamp-timeout", required_argument, nullptr, kTimestampTimeout},
    {"allow-tilde-names", no_argument, nullptr, kAllowTildeNames},
    {"exclude", required_argument, nullptr, kExclude},
    {"exclude-vcs", no_argument, nullptr, kExcludeVcs},
    {"dry-run", no_argument, nullptr, kDryRun},
    {"product-version", required_argument, nullptr, kProductVersion},
    {"file-version", required_argument, nullptr, kFileVersion},
    {"description", required_argument, nullptr, kDescription},
    {"company", required_argument, nullptr, kCompany},
    {"copyright", required_argument, nullptr, kCopyright},
    {"icon", required_argument, nullptr, kIcon},
    {nullptr, 0, nullptr, 0},
};

// The option's name as a publisher writes it: "-o", "--level".
std::string NameOf(int id) {
  if (id < 256) return std::string("-") + static_cast<char>(id);
  for (const struct option* o = kOptions; o->name != nullptr; ++o) {
    if (o->val == id) return std::string("--") + o->name;
  }
  return "?";
}

bool ParseNumber(const char* text, long low, long high, int* value) {
  if (*text < '0' || *text > '9') return false;
  char* end = nullptr;
  long number = std::strtol(text, &end, 10);
  if (*end != '\0' || number < low || number > high) return false;
  *value = static_cast<int>(number);
  return true;
}

// The string an option with a text value fills; null for the others.
std::string* TextOf(int id, CreateOptions* o) {
  SigningOptions& s = o->exe.signing;
  switch (id) {
    case 'o': return &o->output;
    case kStub: return &o->exe.stub;
    case kArchive: return &o->exe.archive;
    case kSignCert: return &s.certificate;
    case kSignKey: return &s.key;
    case kSignPkcs12: return &s.pkcs12;
    case kSignPassFile: return &s.passwordFile;
    case kSignPassEnv: return &s.passwordVariable;
    case kProductVersion: return &o->exe.identity.productVersion;
    case kFileVersion: return &o->exe.identity.fileVersion;
    case kDescription: return &o->exe.identity.description;
    case kCompany: return &o->exe.identity.company;
    case kCopyright: return &o->exe.identity.copyright;
    case kIcon: return &o->exe.icon;
    default: return nullptr;
  }
}

// Takes one option's value; "" or the mistake.
std::string TakeValue(int id, const char* value, CreateOptions* o) {
  if (std::string* text = TextOf(id, o)) {
    if (*value == '\0') return NameOf(id) + " needs a value";
    *text = value;
    if (id == 'o' && *text == "-") {
      return "-o -: vhpack does not write archives to standard output; name a file";
    }
    return "";
  }
  switch (id) {
    case 'j':
      return ParseWorkers(value, &o->workers) ? "" : "-j takes a count of threads from 1 to 1024";
    case kLevel:
      return ParseNumber(value, 1, 9, &o->level) ? "" : "--level takes a block size from 1 to 9";
    case kCodePage:
      return ParseCodePageNumber(value, &o->codePage)
                 ? ""
                 : std::string("--codepage takes one of ") + CodePage::SupportedList();
    case kTimestampTimeout:
      return ParseNumber(value, 1, 3600, &o->exe.signing.timestampTimeout)
                 ? ""
                 : "--timestamp-timeout takes seconds from 1 to 3600";
    case kTimestamp:
      if (*value == '\0') return "--timestamp needs a value";
      o->exe.signing.timestampUrls.push_back(value);
      return "";
    case kExclude:
      if (*value == '\0') return "--exclude needs a value";
      o->excludes.push_back(value);
      return "";
    default: return "";
  }
}

void TakeFlag(int id, CreateOptions* o) {
  if (id == kExe) o->exe.executable = true;
  if (id == kAllowTildeNames) o->allowTildeNames = true;
  if (id == kExcludeVcs) o->excludeVcs = true;
  if (id == kDryRun) o->dryRun = true;
}

// The mistake getopt_long found at the argument before optind.
std::string Mistake(int result, int argc, char** argv) {
  std::string given = optind - 1 < argc && optind >= 1 ? argv[optind - 1] : "";
  if (result == ':') return NameOf(optopt) + " needs a value";
  if (optopt != 0 && optopt < 256) return std::string("unknown option -") + static_cast<char>(optopt);
  if (optopt != 0) return NameOf(optopt) + " takes no value";
  return "unknown option " + given.substr(0, given.find('='));
}

// What is left after the options: the folder, unless --archive names what
// to carry; and the output.
std::string CheckOperands(int argc, char** argv, CreateOptions* o) {
  for (int i = optind; i < argc; ++i) {
    if (!o->folder.empty() || !o->exe.archive.empty()) {
      return std::string("unexpected argument ") + argv[i];
    }
    o->folder = argv[i];
  }
  if (o->folder.empty() && o->exe.archive.empty()) return "no folder to pack given";
  if (o->output.empty()) return "no output given: add -o ARCHIVE or -o UPDATER.exe";
  if (o->dryRun && !o->exe.archive.empty()) return "--dry-run lists a folder, not --archive";
  return "";
}

}  // namespace

CreateParse ParseCreateOptions(int argc, char** argv, CreateOptions* o, std::string* error) {
  // Resets getopt_long (glibc and mingw-w64 both take 0 to start anew).
  optind = 0;
  opterr = 0;
  std::set<int> seen;
  int result;
  // getopt_long reads argv[0] as the program: the command stands there.
  while ((result = getopt_long(argc - 1, argv + 1, ":o:j:h", kOptions, nullptr)) != -1) {
    if (result == 'h') return CreateParse::kHelp;
    if (result == '?' || result == ':') {
      *error = Mistake(result, argc - 1, argv + 1);
      return CreateParse::kUsage;
    }
    if (result != kTimestamp && result != kExclude && !seen.insert(result).second) {
      *error = NameOf(result) + " is given twice";
      return CreateParse::kUsage;
    }
    bool flag = result == kExe || result == kAllowTildeNames || result == kExcludeVcs ||
                result == kDryRun;
    if (flag) TakeFlag(result, o);
    *error = flag ? "" : TakeValue(result, optarg, o);
    if (!error->empty()) return CreateParse::kUsage;
  }
  *error = CheckOperands(argc - 1, argv + 1, o);
  return error->empty() ? CreateParse::kGo : CreateParse::kUsage;
}
