// An extraction's report on a terminal: a progress bar and the current
// file drawn on one line of standard error while the work runs, then the
// outcome in vhpack's own words and its exit status.
#ifndef VARNHOLT_TOOLS_VHPACK_TERMINAL_DIALOGS_H
#define VARNHOLT_TOOLS_VHPACK_TERMINAL_DIALOGS_H

#include <string>

#include "archive/extract_report.h"

class CodePage;

class TerminalReport : public ExtractReport {
 public:
  // `live`: draw the bar as the work goes (standard error is a terminal).
  // `codePage` (borrowed; may be null) shows the archive's names in the
  // terminal's encoding.
  TerminalReport(bool live, const CodePage* codePage) : live_(live), codePage_(codePage) {}

  void Begin() override {}
  void SetTotal(uint64_t bytes) override;
  void Progress(uint64_t decoded) override;
  void FileBegun(const char* name) override;
  // Nothing asks a command to stop, and a command asks nobody.
  bool CancelRequested() override { return false; }
  bool AskRetry(const char*, const platform::FileFailure&) override { return false; }
  void End(const ExtractOutcome& outcome) override;

  // Clears the bar's line.
  void EndLive();
  // Prints the outcome (the summary on standard output, a failure on
  // standard error) for an extraction into `folder` and returns the exit
  // status.
  int PrintOutcome(const std::string& folder) const;
  // The exit status and, unless the run completed, the one-line reason
  // that PrintOutcome prints, with names shown in the locale's encoding or
  // (`utf8`) in UTF-8.
  int Outcome(const std::string& folder, bool utf8, std::string* reason) const;

  bool Complete() const { return outcome_.result == ExtractResult::kComplete; }
  // Was the directory table read and checked?
  bool TableRead() const { return tableRead_; }
  // How many files, in table order, were begun: all but the last of them
  // were decoded whole and matched their checksums, and the last too when
  // the run completed.
  int FilesBegun() const { return filesBegun_; }

 private:
  void Draw();
  std::string Shown(const char* name) const;
  std::string Named(bool utf8) const;

  bool live_;
  const CodePage* codePage_;
  std::string name_;
  uint64_t total_ = 0;
  uint64_t decoded_ = 0;
  int shownPermille_ = -1;
  bool tableRead_ = false;
  int filesBegun_ = 0;
  ExtractOutcome outcome_;
  std::string entry_;  // the outcome's entry, as stored
};

#endif
