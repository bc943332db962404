// The files vhpack create touches on the publisher's machine. An input is
// opened without following a link and without waiting (a FIFO or a device
// put in its place opens at once and is then refused), and must still be
// the regular file of the size planned. The archive goes to a partial file
// created new beside the output and renamed into place at the end, so that
// a failure never leaves a half-written archive, and nothing but a regular
// file or a new name is ever replaced.
#ifndef VARNHOLT_TOOLS_VHPACK_PACK_FILES_H
#define VARNHOLT_TOOLS_VHPACK_PACK_FILES_H

#include <cstdint>
#include <cstdio>
#include <string>

// Opens a planned input for reading; null if it cannot be opened or is no
// longer a regular file of `size` bytes.
FILE* OpenPackInput(const std::string& path, int64_t size);

// The suffix of the partial file written beside the output.
constexpr char kPartialSuffix[] = ".partial";

// Why `path` cannot take the archive (it exists and is not a regular file:
// a folder, a link, a FIFO, a device), or empty.
std::string OutputProblem(const std::string& path);

// The output as it is written: Create(), write to File(), Commit(); or
// Close() and use the file at Path() (an executable is made from it).
// Destroyed uncommitted, it removes the partial file.
class PartialOutput {
 public:
  PartialOutput() = default;
  ~PartialOutput();
  PartialOutput(const PartialOutput&) = delete;
  PartialOutput& operator=(const PartialOutput&) = delete;

  // Creates `output` + ".partial" exclusively, never through a link. A
  // stale partial file (or link) of an earlier run is removed by its name
  // first; anything else of that name is refused.
  bool Create(const std::string& output, std::string* error);
  FILE* File() const { return file_; }
  const std::string& Path() const { return partial_; }
  // Closes the partial file; false if its bytes could not all be written.
  bool Close(std::string* error);
  // Closes the partial file and renames it to the output, which must still
  // be a regular file or a new name.
  bool Commit(std::string* error);

 private:
  std::string output_, partial_;
  FILE* file_ = nullptr;
  bool created_ = false;
  bool committed_ = false;
};

#endif
