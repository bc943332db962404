// The executable's own resources that the logic reads as bytes.
#ifndef VARNHOLT_PLATFORM_RESOURCES_H
#define VARNHOLT_PLATFORM_RESOURCES_H

#include <cstdint>

class DecoderInput;

namespace platform {

class Resources {
 public:
  virtual ~Resources() = default;
  // The update archive (resource 107 of type "CD_ARCHIVE"): read-only bytes
  // valid for the life of the process. False when there is none.
  virtual bool FindArchive(const unsigned char** bytes, uint32_t* size) = 0;
  // The update archive read piece by piece instead, where it is not held in
  // memory (a front end reading it from a file that another program may
  // change meanwhile): up to `headerCapacity` of its first bytes into
  // `header` (*headerSize: how many there were), and every byte after them
  // from *stream, which the resources own. False when the archive is to be
  // had only from FindArchive.
  virtual bool OpenArchiveStream(unsigned char* header, uint32_t headerCapacity,
                                 uint32_t* headerSize, DecoderInput** stream) {
    (void)header, (void)headerCapacity, (void)headerSize, (void)stream;
    return false;
  }
};

}  // namespace platform

#endif
