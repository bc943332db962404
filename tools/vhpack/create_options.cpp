#include "tools/vhpack/create_options.h"

#include <cstdlib>

#include "tools/vhpack/code_page.h"
#include "tools/vhpack/option_reader.h"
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

// Takes one option's value (never empty); "" or the mistake.
std::string TakeValue(int id, const char* value, CreateOptions* o) {
  if (std::string* text = TextOf(id, o)) {
    *text = value;
    if (id == 'o' && *text == "-") {
      return "-o -: vhpack does not write archives to standard output; name a file";
    }
    return "";
  }
  switch (id) {
    case 'j':
      return ParseWorkers(value, &o->workers) ? "" : kWorkersMistake;
    case kLevel:
      return ParseNumber(value, 1, 9, &o->level) ? "" : "--level takes a block size from 1 to 9";
    case kCodePage: {
      std::string mistake;
      return ParseCodePageNumber(value, &o->codePage, &mistake) ? "" : mistake;
    }
    case kTimestampTimeout:
      return ParseNumber(value, 1, 3600, &o->exe.signing.timestampTimeout)
                 ? ""
                 : "--timestamp-timeout takes seconds from 1 to 3600";
    case kTimestamp:
      o->exe.signing.timestampUrls.push_back(value);
      return "";
    case kExclude:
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

// What is left after the options: the folder, unless --archive names what
// to carry; and the output.
std::string CheckOperands(const std::vector<std::string>& operands, CreateOptions* o) {
  for (const std::string& operand : operands) {
    if (!o->folder.empty() || !o->exe.archive.empty()) return "unexpected argument " + operand;
    o->folder = operand;
  }
  if (o->folder.empty() && o->exe.archive.empty()) return "no folder to pack given";
  if (o->output.empty()) return "no output given: add -o ARCHIVE or -o UPDATER.exe";
  if (o->dryRun && !o->exe.archive.empty()) return "--dry-run lists a folder, not --archive";
  return "";
}

}  // namespace

CreateParse ParseCreateOptions(int argc, char** argv, CreateOptions* o, std::string* error) {
  OptionReader reader(argc, argv, "o:j:h", kOptions);
  reader.Repeatable(kTimestamp);
  reader.Repeatable(kExclude);
  int id = 0;
  const char* value = nullptr;
  for (;;) {
    OptionReader::Step step = reader.Next(&id, &value);
    if (step == OptionReader::Step::kHelp) return CreateParse::kHelp;
    if (step == OptionReader::Step::kMistake) {
      *error = reader.Mistake();
      return CreateParse::kUsage;
    }
    if (step == OptionReader::Step::kEnd) break;
    if (value == nullptr) {
      TakeFlag(id, o);
      continue;
    }
    *error = TakeValue(id, value, o);
    if (!error->empty()) return CreateParse::kUsage;
  }
  *error = CheckOperands(reader.Operands(), o);
  return error->empty() ? CreateParse::kGo : CreateParse::kUsage;
}
