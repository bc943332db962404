#include "archive/bzip2/library_memory.h"

#include <new>

LibraryAllocate decoderAllocate = nullptr;
LibraryFree decoderFree = nullptr;

namespace {

// libbzip2 asks for items * size bytes, both int and never negative.
size_t AreaSize(int items, int size) {
  return static_cast<size_t>(items) * static_cast<size_t>(size);
}

void* NewArea(void*, int items, int size) {
  return new (std::nothrow) unsigned char[AreaSize(items, size)];
}

void DeleteArea(void*, void* pointer) { delete[] static_cast<unsigned char*>(pointer); }

}  // namespace

void RouteDecoderMemoryThroughNew() {
  decoderAllocate = NewArea;
  decoderFree = DeleteArea;
}

// An area of the size asked for and not in use is taken again. Else the
// areas not in use go (the library asks for all of a run's areas before it
// gives any back, so they belong to a run of other sizes) and a new one is
// kept in a free place; with none free it is not kept.
void* LibraryMemory::Allocate(void* opaque, int items, int count) {
  LibraryMemory& memory = *static_cast<LibraryMemory*>(opaque);
  const size_t size = AreaSize(items, count);
  for (Area& area : memory.areas_) {
    if (area.bytes != nullptr && !area.inUse && area.size == size) {
      area.inUse = true;
      return area.bytes;
    }
  }
  memory.Release();
  unsigned char* bytes = new (std::nothrow) unsigned char[size];
  if (bytes == nullptr) return nullptr;
  for (Area& area : memory.areas_) {
    if (area.bytes == nullptr) {
      area = Area{bytes, size, true};
      break;
    }
  }
  return bytes;
}

void LibraryMemory::Free(void* opaque, void* pointer) {
  for (Area& area : static_cast<LibraryMemory*>(opaque)->areas_) {
    if (area.bytes == pointer && area.inUse) {
      area.inUse = false;
      return;
    }
  }
  delete[] static_cast<unsigned char*>(pointer);
}

void LibraryMemory::Release() {
  for (Area& area : areas_) {
    if (area.bytes != nullptr && !area.inUse) {
      delete[] area.bytes;
      area = Area{};
    }
  }
}
