// Finds a resource in a Windows executable's bytes, without any Windows
// interface: enough of the PE format to walk the resource directory
// (type, then name, then the first language) and return the data's bytes.
// Every offset and size is checked against the image before it is used.
#ifndef VARNHOLT_TOOLS_VHPACK_PE_RESOURCES_H
#define VARNHOLT_TOOLS_VHPACK_PE_RESOURCES_H

#include <cstddef>
#include <cstdint>

#include "tools/vhpack/pe_headers.h"

// Does the image begin like a Windows executable ("MZ")?
bool LooksLikePeImage(const unsigned char* image, size_t size);

enum class PeResource {
  kFound,
  kMissing,  // a whole executable that holds no such resource
  kDamaged,  // headers, resource tree or data that do not lie in the image
             // (such as an executable cut short)
};

// Where the resource of type `typeName` (a named type, compared without
// regard to ASCII case, as Windows does) and numeric id `id` lies in the
// image. Bytes that do not begin with "MZ" are kMissing; bytes that cannot
// be read are kDamaged.
PeResource FindPeResource(PeImage& image, const char* typeName, uint16_t id,
                          size_t* dataOffset, uint32_t* dataSize);
// The same on an image in memory, giving the resource's bytes.
PeResource FindPeResource(const unsigned char* image, size_t size,
                          const char* typeName, uint16_t id,
                          const unsigned char** data, uint32_t* dataSize);

#endif
