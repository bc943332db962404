#ifndef VARNHOLT_LOCATE_SEARCH_JOB_H
#define VARNHOLT_LOCATE_SEARCH_JOB_H

#include <atomic>
#include <cstdint>

#include "platform/dialogs.h"

// The search of all fixed drives for one LocateGame call. LocateGame owns it
// and fills fixedDrive; the search dialog and its thread borrow it. While the
// thread runs, it alone writes foundFolder and finished, and the dialog alone
// writes cancelRequested.
class SearchJob {
 public:
  SearchJob();
  ~SearchJob();
  SearchJob(const SearchJob&) = delete;
  SearchJob& operator=(const SearchJob&) = delete;

  // Releases the folder found so far and keeps a copy of `folder` instead
  // (null when memory runs out).
  void ReplaceFoundFolder(const char* folder);
  void ReleaseFoundFolder();

  bool fixedDrive[26];  // index 0 for drive A, 25 for Z
  char* foundFolder = nullptr;  // owned; the last folder with the game
  platform::Window dialog = nullptr;
  std::atomic<uint8_t> cancelRequested{0};
  std::atomic<uint8_t> finished{0};
};

#endif
