/*
 * Keeps at most one owned folder string per job, freeing the old copy before the next is made.
 */
#include "locate/search_job.h"

#include "base/dup_string.h"

SearchJob::SearchJob() {
  for (bool& fixed : fixedDrive) fixed = false;
}

SearchJob::~SearchJob() { ReleaseFoundFolder(); }

void SearchJob::ReplaceFoundFolder(const char* folder) {
  ReleaseFoundFolder();
  foundFolder = DupString(folder);
}

void SearchJob::ReleaseFoundFolder() {
  delete[] foundFolder;
  foundFolder = nullptr;
}
