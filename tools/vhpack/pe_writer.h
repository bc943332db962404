// Writes an updater executable from a stub: a built 32-bit updater whose
// resource 107 of type "CD_ARCHIVE" (the archive slot) takes another
// archive. The resource section is laid out again the way the GNU linker
// lays out merged resources (every directory table before the tables below
// it, then the data entries, the names, and each resource's data on an
// 8-byte boundary, in the same order), so that a stub and an archive give
// the bytes that linking the archive into the updater gives.
//
// What moves: the resource section's sizes, the sections after it (they
// must be discardable, such as the base relocations, and nothing may point
// into them but their data directory), SizeOfImage, SizeOfInitializedData
// and the checksum. A certificate table (a signature) of the stub is
// dropped: it signed other bytes. Anything else that would move is refused.
// Every offset and size read from the stub is checked before it is used.
#ifndef VARNHOLT_TOOLS_VHPACK_PE_WRITER_H
#define VARNHOLT_TOOLS_VHPACK_PE_WRITER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/vhpack/icon_file.h"

// The new executable, in three parts: `head`, then the archive's
// `archiveSize` bytes, then `tail`. The checksum field (at
// `checksumOffset`, inside `head`) is zero until SetPeChecksum fills it in.
struct UpdaterImage {
  std::vector<unsigned char> head;
  uint32_t archiveSize = 0;
  std::vector<unsigned char> tail;
  size_t checksumOffset = 0;

  uint64_t FileSize() const { return head.size() + uint64_t{archiveSize} + tail.size(); }
};

// A resource of the stub whose data the new executable holds anew, made
// from the stub's (such as the version resource with another version).
class ResourceEdit {
 public:
  virtual ~ResourceEdit() = default;
  // The resource's numeric type and id (its first language is edited).
  virtual uint32_t Type() const = 0;
  virtual uint32_t Id() const = 0;
  // What it is, for a message: "version resource".
  virtual const char* What() const = 0;
  // The new data from the stub's; false with a reason.
  virtual bool Edit(const unsigned char* old, uint32_t size, std::vector<unsigned char>* out,
                    std::string* error) = 0;
};

// Lays out the executable that carries an archive of `archiveSize` bytes in
// the stub's archive slot, `edit`'s resource anew if given, and `icon` in
// place of the application icon (group icon 101 and the icons it names) if
// given. False with a one-line reason if the stub is not a 32-bit Windows
// executable with an archive slot (and what is to be replaced), or cannot
// be rewritten safely.
bool LayOutUpdater(const unsigned char* stub, size_t stubSize, uint32_t archiveSize,
                   UpdaterImage* image, std::string* error, ResourceEdit* edit = nullptr,
                   const IconGroup* icon = nullptr);

// The PE checksum: the file's 16-bit little-endian words added with
// end-around carry (the checksum field itself counting as zero), plus the
// file's length. Bytes may come in pieces of any length.
class PeChecksum {
 public:
  void Add(const unsigned char* bytes, size_t count);
  uint32_t Value() const;

 private:
  uint64_t sum_ = 0;
  uint64_t length_ = 0;
};

// Writes `checksum` into the head's checksum field.
void SetPeChecksum(UpdaterImage* image, uint32_t checksum);

#endif
