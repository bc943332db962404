// The extraction's report shown in the progress dialog: its two status lines
// and its bar, in the texts the player reads, at the display's pace.
#ifndef VARNHOLT_SHELL_PROGRESS_REPORT_H
#define VARNHOLT_SHELL_PROGRESS_REPORT_H

#include <atomic>
#include <cstdint>

#include "archive/extract_report.h"
#include "platform/dialogs.h"
#include "resources/resource_ids.h"

// The progress dialog's controls.
constexpr int kStatusLine1Id = VH_PROGRESS_STATUS_LINE1;
constexpr int kStatusLine2Id = VH_PROGRESS_STATUS_LINE2;
constexpr int kProgressBarId = VH_PROGRESS_BAR;

// Status line 1 whenever the update ends partly installed.
extern const char kIncompleteText[];

// The bar and the current file's name change at most this often while the
// work runs (the final position and texts are always shown). Under Wine a
// bar note costs about 6 ms of drawing; five a second cost nothing.
constexpr uint32_t kShowEveryMs = 200;

class DialogReport : public ExtractReport {
 public:
  // Borrows the flag, which the dialog sets on Cancel.
  DialogReport(platform::Window dialog, const std::atomic<uint8_t>& cancelRequested)
      : dialog_(dialog), cancelRequested_(cancelRequested) {}

  void Begin() override;
  void SetTotal(uint64_t bytes) override;
  void Progress(uint64_t decoded) override;
  void FileBegun(const char* name) override;
  bool CancelRequested() override;
  bool AskRetry(const char* name, const platform::FileFailure& failure) override;
  void End(const ExtractOutcome& outcome) override;

 private:
  bool Due(uint32_t* last);
  void Show(int id, const char* text);
  void ShowEntryLine(const char* prefix, const char* name);

  platform::Window dialog_;
  const std::atomic<uint8_t>& cancelRequested_;
  int shift_ = 0;        // bar values are byte counts shifted right by this
  bool ranged_ = false;  // the bar's range is set
  int32_t latest_ = 0;   // the newest position, shown or not
  int32_t shown_ = -1;   // the position last sent
  uint32_t lastBar_ = 0;
  uint32_t lastName_ = 0;
  bool barEver_ = false, nameEver_ = false;
};

#endif
