/*
 * Turns dialog calls into values kept in memory. Texts and enabled flags are keyed by control id
 * alone, so two dialogs that use the same id share one entry. A single mutex guards the recorded
 * state; the readers take it too and return copies, so a result stays as it was while a worker
 * goes on reporting. The hooks run with that mutex released, since it is not recursive and a hook
 * may call a reader. The hooks and answer lists are plain public fields, to be filled while no
 * other thread is using them.
 */
#include "platform/doubles/recording_dialogs.h"

#include <cstring>

namespace platform {

intptr_t RecordingDialogs::RunModal(int templateId, Window owner,
                                    DialogProc proc, void* param) {
  if (!onRunModal) return -1;
  // No lock is held, so the hook can play the dialog by calling EndDialog or SetItemText on this
  // object. Its return value is the modal result; a result given to EndDialog is only recorded.
  return onRunModal(templateId, owner, proc, param);
}

void RecordingDialogs::EndDialog(Window, intptr_t result) {
  std::lock_guard<std::mutex> lock(mutex_);
  ended_ = true;
  endResult_ = result;
}

void RecordingDialogs::PlaceDialog(Window) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++placements_;
}

void RecordingDialogs::RestoreWindow(Window window) {
  std::lock_guard<std::mutex> lock(mutex_);
  restored_.push_back(window);
}

void RecordingDialogs::SetAppIcon(Window) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++icons_;
}

void RecordingDialogs::SetCaption(Window, const char* text) {
  std::lock_guard<std::mutex> lock(mutex_);
  caption_ = text;
}

void RecordingDialogs::SetItemText(Window, int id, const char* text) {
  std::lock_guard<std::mutex> lock(mutex_);
  texts_[id] = text;
}

void RecordingDialogs::PostItemText(Window, int id, const char* text) {
  std::lock_guard<std::mutex> lock(mutex_);
  texts_[id] = text;
  ++postedTexts_;
}

bool RecordingDialogs::GetItemText(Window, int id, char* text, int size) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Without room for the terminator nothing is written. This also keeps size - 1 below from going
  // negative and turning into a huge size_t.
  if (size <= 0) return false;
  auto found = texts_.find(id);
  std::string value = found == texts_.end() ? std::string() : found->second;
  // Cuts the text to leave room for the terminator: with size 4, "hello" gives "hel", and with
  // size 1 just the terminator. A control that was never written gives an empty text and still
  // true.
  size_t count = value.size() < static_cast<size_t>(size - 1)
                     ? value.size()
                     : static_cast<size_t>(size - 1);
  std::memcpy(text, value.data(), count);
  text[count] = '\0';
  return true;
}

void RecordingDialogs::EnableItem(Window, int id) {
  std::lock_guard<std::mutex> lock(mutex_);
  enabled_[id] = true;
}

void RecordingDialogs::SetProgressRange(Window, int, int32_t upper) {
  std::lock_guard<std::mutex> lock(mutex_);
  rangeUpper_ = upper;
  ++rangeCalls_;
}

void RecordingDialogs::SetProgressPos(Window, int, int32_t position) {
  {
    // The block ends the lock before the hook runs. Both lists grow under one lock, so a reader
    // finds a waited position in Positions() as well.
    std::lock_guard<std::mutex> lock(mutex_);
    positions_.push_back(position);
    waitedPositions_.push_back(position);
  }
  if (onProgress) onProgress(position);
}

void RecordingDialogs::PostProgressPos(Window, int, int32_t position) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    positions_.push_back(position);
  }
  if (onProgress) onProgress(position);
}

bool RecordingDialogs::AskYesNo(const char* text, const char* caption) {
  std::lock_guard<std::mutex> lock(mutex_);
  questions_.emplace_back(text, caption);
  // The index moves only when an answer is there to take, so answers appended after a No by
  // default are still used in their turn.
  return answered_ < answers.size() && answers[answered_++];
}

bool RecordingDialogs::AskPlayer(Window owner, const char* text,
                                 const char* caption, Prompt prompt) {
  PromptRecord record{owner, text, caption, prompt};
  bool answer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    prompts_.push_back(record);
    // A notice is true from the start and so skips the list: with answers {false}, a notice
    // followed by a question gives true, then false.
    answer = prompt == Prompt::kNotice;
    if (!answer && !promptAnswers.empty()) {
      answer = promptAnswers.front();
      promptAnswers.erase(promptAnswers.begin());
    }
  }
  // The answer is already fixed here, so a hook that changes promptAnswers affects the next
  // question, not this one. It gets the local record, which stays valid even if prompts_ grows
  // meanwhile.
  if (onPrompt) onPrompt(record);
  return answer;
}

std::string RecordingDialogs::Text(int id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = texts_.find(id);
  return found == texts_.end() ? std::string() : found->second;
}

int RecordingDialogs::PostedTexts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return postedTexts_;
}

std::string RecordingDialogs::Caption() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return caption_;
}

bool RecordingDialogs::Enabled(int id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Uses find, as operator[] would add an entry and cannot be called on a const map.
  auto found = enabled_.find(id);
  return found != enabled_.end() && found->second;
}

int32_t RecordingDialogs::RangeUpper() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return rangeUpper_;
}

int RecordingDialogs::RangeCalls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return rangeCalls_;
}

std::vector<int32_t> RecordingDialogs::Positions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return positions_;
}

std::vector<int32_t> RecordingDialogs::WaitedPositions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return waitedPositions_;
}

int RecordingDialogs::Placements() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return placements_;
}

std::vector<std::pair<std::string, std::string>> RecordingDialogs::Questions()
    const {
  std::lock_guard<std::mutex> lock(mutex_);
  return questions_;
}

bool RecordingDialogs::Ended(intptr_t* result) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The result is written only once a dialog has ended; before that the caller's value is left
  // alone.
  if (ended_ && result != nullptr) *result = endResult_;
  return ended_;
}

int RecordingDialogs::Icons() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return icons_;
}

std::vector<Window> RecordingDialogs::Restored() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return restored_;
}

std::vector<PromptRecord> RecordingDialogs::Prompts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return prompts_;
}

}  // namespace platform
