// The progress dialog's three controls on a terminal: status lines and a
// progress bar drawn on one line of standard error while the work runs.
#ifndef VARNHOLT_TOOLS_VHPACK_TERMINAL_DIALOGS_H
#define VARNHOLT_TOOLS_VHPACK_TERMINAL_DIALOGS_H

#include <string>

#include "platform/null_dialogs.h"

class CodePage;

class TerminalDialogs : public platform::NullDialogs {
 public:
  // `live`: draw the bar as the work goes (standard error is a terminal).
  // `codePage` (borrowed; may be null) shows the texts, which hold the
  // archive's names, in the terminal's encoding.
  TerminalDialogs(bool live, const CodePage* codePage) : live_(live), codePage_(codePage) {}

  void SetItemText(platform::Window dialog, int id, const char* text) override;
  void SetProgressRange(platform::Window dialog, int id, int32_t upper) override;
  void SetProgressPos(platform::Window dialog, int id, int32_t position) override;

  // Clears the bar's line and returns the two status lines.
  void EndLive();
  const std::string& Line1() const { return line1_; }
  const std::string& Line2() const { return line2_; }

 private:
  void Draw();

  bool live_;
  const CodePage* codePage_;
  std::string line1_, line2_;
  int64_t upper_ = 0;
  int64_t position_ = 0;
  int shownPermille_ = -1;
};

#endif
