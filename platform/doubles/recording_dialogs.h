// A Dialogs double that records what the logic shows: the last text of every
// control, the progress range and positions, placements and questions. It
// answers questions as the test says and can call a hook on every progress
// position, so a test can act "while a file is written". Thread-safe, so a
// worker may report into it while the test thread reads.
#ifndef VARNHOLT_PLATFORM_DOUBLES_RECORDING_DIALOGS_H
#define VARNHOLT_PLATFORM_DOUBLES_RECORDING_DIALOGS_H

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/dialogs.h"

namespace platform {

// One message box of AskPlayer, as it was asked.
struct PromptRecord {
  Window owner;
  std::string text;
  std::string caption;
  Prompt prompt;
};

class RecordingDialogs : public Dialogs {
 public:
  // What RunModal does: called with the template, owner, procedure and
  // parameter; its result is RunModal's. Unset, RunModal returns -1.
  std::function<intptr_t(int, Window, DialogProc, void*)> onRunModal;
  // Called after every progress position is recorded, posted or set.
  std::function<void(int32_t)> onProgress;
  // Answers of AskYesNo, in order; No once they run out.
  std::vector<bool> answers;
  // Answers of AskPlayer (true for Yes or Retry), taken from the front as
  // they are given; No or Cancel once they run out. A notice takes none
  // and is always answered true.
  std::vector<bool> promptAnswers;
  // Called after every AskPlayer is recorded, as the player sees it.
  std::function<void(const PromptRecord&)> onPrompt;

  intptr_t RunModal(int templateId, Window owner, DialogProc proc,
                    void* param) override;
  void EndDialog(Window dialog, intptr_t result) override;
  void PlaceDialog(Window dialog) override;
  void RestoreWindow(Window window) override;
  void SetAppIcon(Window dialog) override;
  void SetCaption(Window dialog, const char* text) override;
  void SetItemText(Window dialog, int id, const char* text) override;
  void PostItemText(Window dialog, int id, const char* text) override;
  bool GetItemText(Window dialog, int id, char* text, int size) override;
  void EnableItem(Window dialog, int id) override;
  void SetProgressRange(Window dialog, int id, int32_t upper) override;
  void SetProgressPos(Window dialog, int id, int32_t position) override;
  void PostProgressPos(Window dialog, int id, int32_t position) override;
  bool AskYesNo(const char* text, const char* caption) override;
  bool AskPlayer(Window owner, const char* text, const char* caption,
                 Prompt prompt) override;

  // Readers, safe while a worker runs.
  // The last text of a control, posted or set.
  std::string Text(int id) const;
  // How many texts were posted (PostItemText) rather than set.
  int PostedTexts() const;
  std::string Caption() const;
  bool Enabled(int id) const;
  int32_t RangeUpper() const;
  int RangeCalls() const;
  // Every position, posted or set, in order.
  std::vector<int32_t> Positions() const;
  // Of those, the ones set with waiting (SetProgressPos), in order.
  std::vector<int32_t> WaitedPositions() const;
  int Placements() const;
  std::vector<std::pair<std::string, std::string>> Questions() const;
  bool Ended(intptr_t* result) const;
  std::vector<Window> Restored() const;
  std::vector<PromptRecord> Prompts() const;
  // How many times a dialog was given the updater's icon.
  int Icons() const;

 private:
  mutable std::mutex mutex_;
  std::map<int, std::string> texts_;
  int postedTexts_ = 0;
  std::map<int, bool> enabled_;
  std::string caption_;
  int32_t rangeUpper_ = -1;
  int rangeCalls_ = 0;
  std::vector<int32_t> positions_;
  std::vector<int32_t> waitedPositions_;
  int placements_ = 0;
  std::vector<std::pair<std::string, std::string>> questions_;
  size_t answered_ = 0;
  bool ended_ = false;
  intptr_t endResult_ = 0;
  std::vector<Window> restored_;
  std::vector<PromptRecord> prompts_;
  int icons_ = 0;
};

}  // namespace platform

#endif
