// An archive to read: an archive file as vhpack create writes it, or a
// built VHUpdater.exe whose resource 107 of type "CD_ARCHIVE" holds one.
#ifndef VARNHOLT_TOOLS_VHPACK_ARCHIVE_FILE_H
#define VARNHOLT_TOOLS_VHPACK_ARCHIVE_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

class ArchiveFile {
 public:
  ArchiveFile() = default;
  ~ArchiveFile();
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;

  // Maps the file and finds the archive in it; false with a reason.
  bool Open(const std::string& path, std::string* error);
  // After a failed Open: was the file an executable whose headers or
  // resources do not lie within it, rather than one that cannot be read or
  // holds no archive?
  bool Damaged() const { return damaged_; }

  const unsigned char* Bytes() const { return archive_; }
  uint32_t Size() const { return archiveSize_; }

  // Lets the mapped pages that lie wholly before `offset` (counted from the
  // archive's first byte) go. The decoder reads its input once, front to
  // back, so what it has passed need not stay in memory; a page touched
  // again is simply read from the file again.
  void ReleaseBefore(uint64_t offset);

 private:
  void* mapping_ = nullptr;
  size_t mappingSize_ = 0;
  size_t released_ = 0;  // bytes from the mapping's start let go so far
  const unsigned char* archive_ = nullptr;
  uint32_t archiveSize_ = 0;
  bool damaged_ = false;
};

#endif
