#include "shell/run_update.h"

#include <new>

#include "archive/bzip2/decoder.h"
#include "locate/locate_game.h"
#include "platform/platform.h"
#include "resources/resource_ids.h"
#include "shell/install_checks.h"
#include "shell/progress_dialog.h"

void RunUpdate(platform::Window owner) {
  if (!LocateGame()) return;
  // Nothing is written while the game runs or its drive lacks the room.
  if (!CheckBeforeInstall()) return;
  RunProgressDialog(owner);
}

namespace {

// The extraction decodes on the processors it finds, at most this many
// (unless built with VH_UPDATER_SERIAL_DECODING, for measurements).
constexpr int kMostDecoderWorkers = 8;

void ChooseDecoderWorkers(ProgressJob* job) {
#if VH_UPDATER_SERIAL_DECODING
  static_cast<void>(job);
  static_cast<void>(kMostDecoderWorkers);
#else
  if (job == nullptr || job->update.stream == nullptr) return;
  int processors = platform::Os().threads->ProcessorCount();
  SetMemoryDecoderWorkers(job->update.stream, processors < kMostDecoderWorkers
                                           ? processors
                                           : kMostDecoderWorkers);
#endif
}

}  // namespace

void RunProgressDialog(platform::Window owner) {
  ProgressJob* job = new (std::nothrow) ProgressJob;
  ChooseDecoderWorkers(job);
  // The dialog ends only once the extraction thread is done with the job.
  platform::Os().dialogs->RunModal(VH_DIALOG_PROGRESS, owner, ProgressDialogProc,
                                   job);
  delete job;
}
