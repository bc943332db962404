// libbzip2's memory.
//
// LibraryMemory is the codec's one cached allocator for the library: the
// block decoder and the compressor's workers each hand one to their stream
// record, so that the same few large areas (the decoder's state and
// block-sized table, the compressor's sort arrays) serve block after block
// instead of being asked of the heap, faulted in and given back each time.
//
// The serial decoder's stream record keeps the library's own functions (an
// all-zero record) unless RouteDecoderMemoryThroughNew was called: then it
// allocates through new (std::nothrow) too. The tests call it, so that an
// allocation countdown reaches every allocation of the library.
#ifndef VARNHOLT_ARCHIVE_BZIP2_LIBRARY_MEMORY_H
#define VARNHOLT_ARCHIVE_BZIP2_LIBRARY_MEMORY_H

#include <cstddef>

class LibraryMemory {
 public:
  LibraryMemory() = default;
  ~LibraryMemory() { Release(); }
  LibraryMemory(const LibraryMemory&) = delete;
  LibraryMemory& operator=(const LibraryMemory&) = delete;

  // The stream record's bzalloc and bzfree, with the cache as its opaque.
  static void* Allocate(void* opaque, int items, int size);
  static void Free(void* opaque, void* pointer);

  // Gives back every area kept and not in use.
  void Release();

 private:
  // The compressor asks for four areas at once, the decoder for two.
  static constexpr int kAreas = 4;
  struct Area {
    unsigned char* bytes = nullptr;
    size_t size = 0;
    bool inUse = false;
  };

  Area areas_[kAreas];
};

// The serial decoder's bzalloc and bzfree: null, the library's own, until
// RouteDecoderMemoryThroughNew sets them to new (std::nothrow) and
// delete[]. Pointers rather than a switch, so that the updater, which
// never routes, links none of it.
using LibraryAllocate = void* (*)(void* opaque, int items, int size);
using LibraryFree = void (*)(void* opaque, void* pointer);
extern LibraryAllocate decoderAllocate;
extern LibraryFree decoderFree;

// From now on, serial decoders made by NewDecoderStream allocate through
// new (std::nothrow). Called before any decoder is made.
void RouteDecoderMemoryThroughNew();

#endif
