// Finds a resource in a Windows executable's bytes, without any Windows
// interface: enough of the PE format to walk the resource directory
// (type, then name, then the first language) and return the data's bytes.
// Every offset and size is checked against the image before it is used.
#ifndef VARNHOLT_TOOLS_VHPACK_PE_RESOURCES_H
#define VARNHOLT_TOOLS_VHPACK_PE_RESOURCES_H

#include <cstddef>
#include <cstdint>

// Does the image begin like a Windows executable ("MZ")?
bool LooksLikePeImage(const unsigned char* image, size_t size);

enum class PeResource {
  kFound,
  kMissing,  // a whole executable that holds no such resource
  kDamaged,  // headers, resource tree or data that do not lie in the image
             // (such as an executable cut short)
};

// The bytes of the resource of type `typeName` (a named type, compared
// without regard to ASCII case, as Windows does) and numeric id `id`.
// Bytes that do not begin with "MZ" are kMissing.
PeResource FindPeResource(const unsigned char* image, size_t size,
                          const char* typeName, uint16_t id,
                          const unsigned char** data, uint32_t* dataSize);

#endif
