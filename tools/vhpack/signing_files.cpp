/*
 * Reads a whole file into a string, testing the size cap before the buffer is allocated.
 */
#include "platform/host_tool.h"
#include "tools/vhpack/signing_identity.h"

namespace host = platform::host;

bool ReadSmallFile(const std::string& path, std::string* bytes) {
  constexpr uint64_t kLimit = 1 << 20;
  host::InputFile file;
  if (file.Open(path, true) != host::InputFile::Opened::kYes || file.Size() > kLimit) return false;
  bytes->assign(static_cast<size_t>(file.Size()), '\0');
  size_t got = file.ReadAt(0, reinterpret_cast<unsigned char*>(&(*bytes)[0]), bytes->size());
  // A short read fails too, though *bytes has been overwritten by then.
  return got == bytes->size();
}
