// vhpack create's progress on a terminal: a bar, the share of the bytes
// packed and the file at work, in the style of vhpack test and extract,
// drawn on standard error only when it is a terminal and only when the
// tenth of a percent or the file changes.
#ifndef VARNHOLT_TOOLS_VHPACK_PACK_PROGRESS_H
#define VARNHOLT_TOOLS_VHPACK_PACK_PROGRESS_H

#include <cstdint>
#include <string>

class PackProgress {
 public:
  PackProgress(bool live, uint64_t totalBytes) : live_(live), total_(totalBytes) {}
  ~PackProgress() { End(); }
  PackProgress(const PackProgress&) = delete;
  PackProgress& operator=(const PackProgress&) = delete;

  // Is it drawn at all? (A name need only be made for it then.)
  bool Live() const { return live_; }
  void StartFile(const std::string& shownName);
  void Add(uint64_t bytes);
  // Clears the line.
  void End();

 private:
  void Draw();

  bool live_;
  uint64_t total_;
  uint64_t done_ = 0;
  int drawn_ = -1;  // the permille last drawn
  std::string name_;
};

#endif
