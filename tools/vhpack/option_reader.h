// A command's options, read with getopt_long the same way for every
// command: "--opt value", "--opt=value", "-j4", a unique abbreviation of a
// long name, options before or after the operands, and "--" before an
// operand that begins with '-'. Every mistake is one line in vhpack's
// words; an option given twice is a mistake unless it adds to a list.
#ifndef VARNHOLT_TOOLS_VHPACK_OPTION_READER_H
#define VARNHOLT_TOOLS_VHPACK_OPTION_READER_H

#include <getopt.h>

#include <set>
#include <string>
#include <vector>

class OptionReader {
 public:
  enum class Step {
    kOption,   // *id and *value are set
    kHelp,     // -h or --help
    kEnd,      // no option is left: Operands() are what remains
    kMistake,  // Mistake() names it
  };

  // Reads the arguments after the command (argv[1]). `shortOptions` is
  // getopt_long's (without a leading ':'), `longOptions` ends in a row of
  // zeros; 'h' is the help option. getopt_long's state is reset here, so
  // that a reader may be made more than once in a process.
  OptionReader(int argc, char** argv, const char* shortOptions, const struct option* longOptions);

  // Lets the option `id` be given more than once.
  void Repeatable(int id) { repeatable_.insert(id); }

  // The next option, with its value (null for one that takes none; never
  // empty for one that takes one).
  Step Next(int* id, const char** value);
  const std::string& Mistake() const { return mistake_; }
  // The arguments that are not options, in their order; valid after kEnd.
  std::vector<std::string> Operands() const;

  // The option's name as a publisher writes it: "-o", "--level".
  std::string NameOf(int id) const;

 private:
  bool TakesValue(int id) const;
  std::string MistakeOf(int result) const;
  std::string LongMistake(int result, const std::string& given) const;

  int argc_;
  char** argv_;
  std::string shortOptions_;
  const struct option* longOptions_;
  std::set<int> repeatable_;
  std::set<int> seen_;
  std::string mistake_;
};

#endif
