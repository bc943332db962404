/*
 * Locates the archive embedded in the executable and hands out a pointer into it, uncopied; both
 * outputs are written only after every lookup has succeeded.
 */
#include "platform/win32/win32_resources.h"

#include <windows.h>

#include "resources/resource_ids.h"

namespace platform {

bool Win32Resources::FindArchive(const unsigned char** bytes, uint32_t* size) {
  // No module: the executable itself.
  HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(VH_ARCHIVE_RESOURCE),
                              VH_ARCHIVE_RESOURCE_TYPE);
  if (found == nullptr) return false;
  HGLOBAL loaded = LoadResource(nullptr, found);
  if (loaded == nullptr) return false;
  // LockResource takes no lock, so no unlock or free follows.
  const void* locked = LockResource(loaded);
  if (locked == nullptr) return false;
  *bytes = static_cast<const unsigned char*>(locked);
  *size = SizeofResource(nullptr, found);
  return true;
}

}  // namespace platform
