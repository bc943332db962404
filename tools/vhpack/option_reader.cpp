/*
 * Steps through a command's options with getopt_long, adds checks for repeated options and empty
 * values, and words each mistake. The position is kept in getopt's own globals (optind, optarg,
 * optopt), so two readers cannot be used in turns. Next() sorts each result; MistakeOf() decides
 * whether a short or a long option failed, and LongMistake() looks the typed name up again in the
 * option table. Operands() starts at optind, which is the first operand only once Next() has
 * returned kEnd.
 */
#include "tools/vhpack/option_reader.h"

#include <cstring>

// The ':' put before the short options makes getopt_long report a missing value as ':' instead of
// '?', which Next() and the message code rely on.
OptionReader::OptionReader(int argc, char** argv, const char* shortOptions,
                           const struct option* longOptions)
    // getopt_long reads argv[0] as the program: the command stands there.
    : argc_(argc - 1), argv_(argv + 1), shortOptions_(std::string(":") + shortOptions),
      longOptions_(longOptions) {
  // glibc and mingw-w64 both start anew at 0; the messages are vhpack's.
  optind = 0;
  opterr = 0;
}

OptionReader::Step OptionReader::Next(int* id, const char** value) {
  int result = getopt_long(argc_, argv_, shortOptions_.c_str(), longOptions_, nullptr);
  if (result == -1) return Step::kEnd;
  if (result == 'h') return Step::kHelp;
  if (result == '?' || result == ':') {
    mistake_ = MistakeOf(result);
    return Step::kMistake;
  }
  // Repeats are counted by id, so a short and a long spelling that share an id count as the same
  // option.
  if (repeatable_.count(result) == 0 && !seen_.insert(result).second) {
    mistake_ = NameOf(result) + " is given twice";
    return Step::kMistake;
  }
  const char* given = TakesValue(result) ? optarg : nullptr;
  // Reached by "--opt=" or by an empty argument as the value; getopt_long accepts both.
  if (given != nullptr && *given == '\0') {
    mistake_ = NameOf(result) + " needs a value";
    return Step::kMistake;
  }
  *id = result;
  *value = given;
  return Step::kOption;
}

bool OptionReader::TakesValue(int id) const {
  // Ids below 256 are taken for short letters, so an option with only a long name needs an id of
  // 256 or more to be found and named by it. The search starts at 1 to pass the leading ':'.
  if (id < 256) {
    size_t at = shortOptions_.find(static_cast<char>(id), 1);
    return at != std::string::npos && shortOptions_.compare(at + 1, 1, ":") == 0;
  }
  for (const struct option* o = longOptions_; o->name != nullptr; ++o) {
    if (o->val == id) return o->has_arg != no_argument;
  }
  return false;
}

std::vector<std::string> OptionReader::Operands() const {
  std::vector<std::string> operands;
  for (int i = optind; i < argc_; ++i) operands.push_back(argv_[i]);
  return operands;
}

std::string OptionReader::NameOf(int id) const {
  if (id < 256) return std::string("-") + static_cast<char>(id);
  for (const struct option* o = longOptions_; o->name != nullptr; ++o) {
    if (o->val == id) return std::string("--") + o->name;
  }
  return "?";
}

// The argument getopt_long stopped at is the one before optind, unless a
// short option inside a group ("-xj") failed: then optopt is that letter,
// which no long option of the argument before stands for.
std::string OptionReader::MistakeOf(int result) const {
  std::string given = optind >= 1 && optind - 1 < argc_ ? argv_[optind - 1] : "";
  bool named = given.compare(0, 2, "--") == 0 && given.size() > 2;
  // Tells a failed long option from a short one in the next argument. For "--json -xj" with x
  // unknown, optind still stands at "-xj" and `given` is "--json"; no row with that name has the
  // value 'x', so the message is about -x.
  if (named && optopt > 0 && optopt < 256) {
    std::string name = given.substr(2, given.find('=') - 2);
    const struct option* o = longOptions_;
    while (o->name != nullptr &&
           !(o->val == optopt && std::strncmp(o->name, name.c_str(), name.size()) == 0)) {
      ++o;
    }
    named = o->name != nullptr;
  }
  if (named) return LongMistake(result, given);
  if (optopt > 0 && optopt < 256) {
    if (result == ':') return NameOf(optopt) + " needs a value";
    return std::string("unknown option -") + static_cast<char>(optopt);
  }
  return "unknown option " + given;
}

// A long option's mistake, told from what was typed (getopt_long
// implementations differ in what they return for each).
std::string OptionReader::LongMistake(int result, const std::string& given) const {
  size_t equals = given.find('=');
  std::string name = given.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
  if (name.empty()) return "unknown option " + given;
  const struct option* match = nullptr;
  std::string candidates;
  for (const struct option* o = longOptions_; o->name != nullptr; ++o) {
    // An exact name wins over longer names that begin with it, and clearing the candidates keeps
    // it from being called ambiguous.
    if (name == o->name) {
      match = o;
      candidates.clear();
      break;
    }
    if (std::strncmp(o->name, name.c_str(), name.size()) != 0) continue;
    candidates += std::string(candidates.empty() ? "" : ", ") + "--" + o->name;
    match = match == nullptr ? o : match;
  }
  if (match == nullptr) return "unknown option --" + name;
  // Names are joined with ", ", so a comma means that two or more rows fit the abbreviation.
  if (candidates.find(',') != std::string::npos) {
    return "--" + name + " is ambiguous: " + candidates;
  }
  std::string full = std::string("--") + match->name;
  if (match->has_arg == no_argument && equals != std::string::npos) return full + " takes no value";
  if (result == ':' || match->has_arg != no_argument) return full + " needs a value";
  return "unknown option " + given;
}
