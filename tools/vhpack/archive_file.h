// An archive to read: an archive file as vhpack create writes it, or a
// built VHUpdater.exe whose resource 107 of type "CD_ARCHIVE" holds one.
//
// Its bytes are read with pread() (on Windows ReadFile at an offset) as
// they are needed, through one buffer
// of fixed size, and never mapped into memory: another program that cuts
// the file short or rewrites it while it is read makes a read come up
// short or the bytes wrong, which the decoder and the checksums report,
// never a fault that kills vhpack. Memory stays flat however large the
// archive is.
#ifndef VARNHOLT_TOOLS_VHPACK_ARCHIVE_FILE_H
#define VARNHOLT_TOOLS_VHPACK_ARCHIVE_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/bzip2/decoder.h"
#include "platform/host_tool.h"
#include "platform/resources.h"

class ArchiveFile : public DecoderInput {
 public:
  ArchiveFile() = default;
  ~ArchiveFile() { delete[] buffer_; }
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;

  // Opens the file and finds the archive in it; false with a reason
  // ("out of memory" when the read buffer cannot be had). An executable
  // whose archive resource is empty (the updater stub) holds none.
  bool Open(const std::string& path, std::string* error);
  // After a failed Open: was the file an executable whose headers or
  // resources do not lie within it, rather than one that cannot be read or
  // holds no archive?
  bool Damaged() const { return damaged_; }

  // The archive's size in bytes, as found when it was opened.
  uint32_t Size() const { return size_; }
  // Copies up to `count` bytes from the archive's byte `offset`; returns
  // how many it could read (fewer at the archive's end or when the file
  // was cut short).
  size_t ReadAt(uint64_t offset, unsigned char* out, size_t count);

  // The decoder's input: the archive from byte `offset` to its end, one
  // buffer at a time.
  void StreamFrom(uint32_t offset);
  bool Next(const unsigned char** data, uint32_t* size) override;
  // Starts the input again at the byte StreamFrom() named (decoding on
  // several threads may need to).
  bool Restart() override;
  // Did the file end, or a read fail, before the archive's end?
  bool Failed() const override { return failed_; }

 private:
  platform::host::InputFile file_;
  uint64_t start_ = 0;  // where the archive begins in the file
  uint32_t size_ = 0;
  uint64_t next_ = 0;   // the archive's next byte for Next()
  uint32_t streamStart_ = 0;
  bool failed_ = false;
  bool damaged_ = false;
  unsigned char* buffer_ = nullptr;  // kInputPiece bytes, made by Open
};

// The archive file as the updater's resources: read piece by piece.
class ArchiveFileResources : public platform::Resources {
 public:
  explicit ArchiveFileResources(ArchiveFile& archive) : archive_(archive) {}
  bool FindArchive(const unsigned char**, uint32_t*) override { return false; }
  bool OpenArchiveStream(unsigned char* header, uint32_t headerCapacity, uint32_t* headerSize,
                         DecoderInput** stream) override {
    *headerSize = static_cast<uint32_t>(archive_.ReadAt(0, header, headerCapacity));
    archive_.StreamFrom(*headerSize);
    *stream = &archive_;
    return true;
  }

 private:
  ArchiveFile& archive_;
};

#endif
