#include "tools/vhpack/pe_writer.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "resources/resource_ids.h"
#include "tools/vhpack/pe_headers.h"

// The parts of the layout used here (all little-endian), beyond the headers
// (pe_headers.h, the reader this shares with pe_resources.cpp):
//   Optional header (PE32): SizeOfInitializedData +8, SectionAlignment +32,
//   FileAlignment +36, SizeOfImage +56, SizeOfHeaders +60, CheckSum +64,
//   NumberOfRvaAndSizes +92, data directories (RVA, size) from +96.
//   Section characteristics: 0x40 initialized data, 0x02000000 discardable.
//   Data directory 4, the certificate table, holds a file offset, not an
//   RVA. Directory 5, the base relocations: blocks of (page RVA, block
//   size), then 16-bit entries (type in the top 4 bits, offset in the page).
//   Resource data entry: data RVA, size, code page, reserved.

namespace {

constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint32_t kInitializedData = 0x40;
constexpr uint32_t kDiscardable = 0x02000000u;
constexpr uint32_t kHighBit = 0x80000000u;
constexpr uint32_t kResourceDirectory = 2;
constexpr uint32_t kCertificateDirectory = 4;
constexpr uint32_t kRelocationDirectory = 5;
constexpr uint32_t kDebugDirectory = 6;
constexpr uint32_t kMaxDirectories = 16;
constexpr uint64_t kMaxImage = 0x7FFFFFFFu;  // what Windows maps at most
// Counts directories and leaves together. Tables may point to the same child more than once, and
// each reference is read as a new node, so a small file could otherwise unfold into a huge tree.
constexpr size_t kMaxResourceNodes = 65536;
constexpr int kResourceLevels = 3;  // type, name, language
constexpr uint16_t kArchiveId = VH_ARCHIVE_RESOURCE;
constexpr char kArchiveType[] = VH_ARCHIVE_RESOURCE_TYPE;

// A view that does not own its bytes. U16 and U32 do not check the offset, so the range must have
// been tested first, by Has or an equivalent comparison.
struct Bytes {
  const unsigned char* data;
  size_t size;

  // Compares by subtraction so that a large offset plus count cannot wrap. With size 100, offset
  // 96 and count 4 pass, count 5 fails; offset 100 passes with count 0.
  bool Has(uint64_t offset, uint64_t count) const {
    return offset <= size && count <= size - offset;
  }
  uint16_t U16(size_t offset) const {
    return static_cast<uint16_t>(data[offset] | data[offset + 1] << 8);
  }
  uint32_t U32(size_t offset) const {
    return static_cast<uint32_t>(U16(offset)) | static_cast<uint32_t>(U16(offset + 2)) << 16;
  }
};

void Put16(unsigned char* at, uint16_t value) {
  at[0] = static_cast<unsigned char>(value);
  at[1] = static_cast<unsigned char>(value >> 8);
}

void Put32(unsigned char* at, uint32_t value) {
  Put16(at, static_cast<uint16_t>(value));
  Put16(at + 2, static_cast<uint16_t>(value >> 16));
}

// Leaves a multiple as it is: with alignment 0x200, 0x400 stays 0x400 and 0x401 becomes 0x600. The
// alignment must not be zero. The 64-bit arithmetic keeps sums of 32-bit fields from wrapping.
uint64_t AlignUp(uint64_t value, uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// Taking away one flips the lowest set bit and those below it, so the AND is zero when there was a
// single bit. Zero is excluded because AlignUp divides by the alignment.
bool IsPowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

using Section = PeSection;

struct Headers {
  size_t optional = 0;  // file offset of the optional header
  uint32_t directoryCount = 0;
  uint32_t fileAlignment = 0, sectionAlignment = 0;
  std::vector<Section> sections;
  size_t sectionTableEnd = 0;

  // The index must be below directoryCount; a smaller table simply has no such entry, and the
  // offset would fall on other bytes.
  size_t Directory(uint32_t index) const { return optional + 96 + 8 * index; }
};

// Returns false so that a failed check can set its message and leave in one statement.
bool Refuse(std::string* error, const char* reason) {
  *error = reason;
  return false;
}

bool ReadHeaders(const Bytes& stub, Headers* h, std::string* error) {
  MemoryPeImage image(stub.data, stub.size);
  PeHeaders pe;
  PeHeadersRead read = ReadPeHeaders(image, &pe);
  if (read == PeHeadersRead::kNotMz || read == PeHeadersRead::kNoPeHeader) {
    return Refuse(error, "not a Windows executable");
  }
  if (read == PeHeadersRead::kOk && pe.symbolTable != 0) {
    return Refuse(error, "the executable is not stripped");
  }
  h->optional = pe.optional;
  if (read == PeHeadersRead::kBadOptionalHeader || pe.optionalSize < 96 || pe.magic != kPe32Magic) {
    return Refuse(error, "not a 32-bit Windows executable");
  }
  if (read == PeHeadersRead::kBadSectionTable) return Refuse(error, "damaged section table");
  h->directoryCount = std::min(stub.U32(h->optional + 92), kMaxDirectories);
  if (96 + 8 * h->directoryCount > pe.optionalSize) return Refuse(error, "damaged optional header");
  h->sectionAlignment = stub.U32(h->optional + 32);
  h->fileAlignment = stub.U32(h->optional + 36);
  if (!IsPowerOfTwo(h->fileAlignment) || !IsPowerOfTwo(h->sectionAlignment) ||
      h->sectionAlignment < h->fileAlignment) {
    return Refuse(error, "damaged section or file alignment");
  }
  h->sectionTableEnd = pe.sectionTableEnd;
  for (const Section& s : pe.sections) {
    if (s.rawSize != 0 && !stub.Has(s.rawOffset, s.rawSize)) {
      return Refuse(error, "a section lies beyond the end of the file");
    }
  }
  h->sections = pe.sections;
  return true;
}

// --- the resource tree --------------------------------------------------------

struct ResourceEntry {
  bool named = false;
  uint32_t id = 0;          // when not named
  size_t name = 0;          // when named: file offset of the UTF-16 units
  uint16_t nameLength = 0;
  // After a successful ReadEntry one of these two is set and the other is still -1.
  int directory = -1;       // index into ResourceTree::directories, or
  int leaf = -1;            // into ResourceTree::leaves
};

// The header fields are kept as read, to be written back unchanged. The entries keep their order,
// and their number is namedCount plus idCount.
struct ResourceDirectory {
  uint32_t characteristics = 0, time = 0;
  uint16_t major = 0, minor = 0, namedCount = 0, idCount = 0;
  std::vector<ResourceEntry> entries;
};

// The data itself stays in the stub, so the stub's bytes must outlive the tree.
struct ResourceLeaf {
  size_t data = 0;  // file offset of the data in the stub
  uint32_t size = 0, codepage = 0, reserved = 0;
};

// Directories and leaves in the order the layout visits them: a directory,
// then what each of its entries leads to, entry by entry.
struct ResourceTree {
  std::vector<ResourceDirectory> directories;
  std::vector<ResourceLeaf> leaves;
  int archiveLeaf = -1;
  // Where every directory and data entry read so far lies: a tree that
  // reaches one twice (and would be written out again and again) is
  // refused.
  std::set<uint32_t> visited;
  uint64_t dataBytes = 0;  // the leaves' data, which sound ones never share
  // Leaves whose data the new executable holds in place of the stub's.
  std::map<int, std::vector<unsigned char>> replaced;
};

// Notes that the node at `offset` is reached; false if it was before.
bool Visit(ResourceTree* tree, uint32_t offset, std::string* error) {
  if (tree->visited.insert(offset).second) return true;
  return Refuse(error, "the resource tree reaches a directory or data entry twice");
}

// The tree begins its section, so `root` and `rva` are also the section's file offset and address.
// Tables and names are bounded by `extent`, the data by `rawSize`, which may be larger.
struct TreeSource {
  const Bytes& stub;
  size_t root;       // file offset of the root directory
  uint32_t rva;      // its RVA
  uint32_t extent;   // bytes from the root that the tree may use
  uint32_t rawSize;  // the section's raw data, which the data must lie in
};

// Declared ahead because ReadEntry and ReadDirectory call each other.
bool ReadDirectory(const TreeSource& src, uint32_t offset, int level, ResourceTree* tree,
                   std::string* error);

bool ReadLeaf(const TreeSource& src, uint32_t offset, ResourceTree* tree, std::string* error) {
  if (offset > src.extent || src.extent - offset < 16) {
    return Refuse(error, "damaged resource data entry");
  }
  size_t at = src.root + offset;
  uint32_t rva = src.stub.U32(at);
  ResourceLeaf leaf{0, src.stub.U32(at + 4), src.stub.U32(at + 8), src.stub.U32(at + 12)};
  if (rva < src.rva || rva - src.rva > src.rawSize || leaf.size > src.rawSize - (rva - src.rva)) {
    return Refuse(error, "resource data outside the resource section");
  }
  // Data that sound leaves never share fits in the section once; more
  // would be copied from the same bytes again and again.
  tree->dataBytes += leaf.size;
  if (tree->dataBytes > src.rawSize) return Refuse(error, "resource data used more than once");
  if (!Visit(tree, offset, error)) return false;
  leaf.data = src.root + (rva - src.rva);
  tree->leaves.push_back(leaf);
  return true;
}

// Two high bits steer this: in the key it marks an offset to a name instead of a number, in the
// value an offset to a subdirectory instead of a data entry. Both offsets count from the root.
bool ReadEntry(const TreeSource& src, size_t at, int level, ResourceTree* tree,
               ResourceEntry* entry, std::string* error) {
  uint32_t key = src.stub.U32(at);
  uint32_t value = src.stub.U32(at + 4);
  entry->named = (key & kHighBit) != 0;
  if (entry->named) {
    uint32_t name = key & ~kHighBit;
    if (name > src.extent || src.extent - name < 2) return Refuse(error, "damaged resource name");
    entry->nameLength = src.stub.U16(src.root + name);
    // The name is a 16-bit length and then that many 16-bit units. The check above leaves at least
    // two bytes, so this subtraction cannot wrap.
    if (2u * entry->nameLength > src.extent - name - 2) return Refuse(error, "damaged resource name");
    entry->name = src.root + name + 2;
  } else {
    entry->id = key;
  }
  if ((value & kHighBit) == 0) {
    // Taken before ReadLeaf appends, so it is the index the new leaf will get. The directory index
    // below works the same way.
    entry->leaf = static_cast<int>(tree->leaves.size());
    return ReadLeaf(src, value, tree, error);
  }
  // The root is level 0 and the language tables are level 2, whose entries must lead to data. This
  // also ends the recursion when a table points back to itself or to a parent.
  if (level + 1 >= kResourceLevels) return Refuse(error, "resource tree deeper than three levels");
  entry->directory = static_cast<int>(tree->directories.size());
  return ReadDirectory(src, value & ~kHighBit, level + 1, tree, error);
}

bool ReadDirectory(const TreeSource& src, uint32_t offset, int level, ResourceTree* tree,
                   std::string* error) {
  if (offset > src.extent || src.extent - offset < 16) {
    return Refuse(error, "damaged resource directory");
  }
  if (tree->directories.size() + tree->leaves.size() >= kMaxResourceNodes) {
    return Refuse(error, "too many resources");
  }
  if (!Visit(tree, offset, error)) return false;
  size_t at = src.root + offset;
  ResourceDirectory dir;
  dir.characteristics = src.stub.U32(at);
  dir.time = src.stub.U32(at + 4);
  dir.major = src.stub.U16(at + 8);
  dir.minor = src.stub.U16(at + 10);
  dir.namedCount = src.stub.U16(at + 12);
  dir.idCount = src.stub.U16(at + 14);
  uint32_t count = uint32_t{dir.namedCount} + dir.idCount;
  if (count > (src.extent - offset - 16) / 8) return Refuse(error, "damaged resource directory");
  size_t index = tree->directories.size();
  tree->directories.push_back(dir);
  std::vector<ResourceEntry> entries(count);
  for (uint32_t i = 0; i < count; ++i) {
    if (!ReadEntry(src, at + 16 + 8 * i, level, tree, &entries[i], error)) return false;
  }
  tree->directories[index].entries = std::move(entries);
  return true;
}

// Equal lengths are required before the loop, which keeps wanted[i] in range. Only A to Z are
// folded; other units must match exactly.
bool NameIs(const Bytes& stub, const ResourceEntry& entry, const char* wanted) {
  if (!entry.named || entry.nameLength != std::strlen(wanted)) return false;
  auto lower = [](unsigned c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  for (uint16_t i = 0; i < entry.nameLength; ++i) {
    if (lower(stub.U16(entry.name + 2u * i)) != lower(static_cast<unsigned char>(wanted[i]))) {
      return false;
    }
  }
  return true;
}

// The archive slot: type "CD_ARCHIVE", name 107, one language.
bool FindArchiveSlot(const Bytes& stub, ResourceTree* tree, std::string* error) {
  const char* const missing = "the executable has no archive slot (resource 107 of type CD_ARCHIVE)";
  for (const ResourceEntry& type : tree->directories[0].entries) {
    if (!NameIs(stub, type, kArchiveType)) continue;
    if (type.directory < 0) return Refuse(error, missing);
    for (const ResourceEntry& name : tree->directories[type.directory].entries) {
      if (name.named || name.id != kArchiveId) continue;
      if (name.directory < 0) return Refuse(error, missing);
      const ResourceDirectory& languages = tree->directories[name.directory];
      // There must be one leaf to resize, since the layout gives the new size to a single index.
      if (languages.entries.size() != 1 || languages.entries[0].leaf < 0) {
        return Refuse(error, "the archive slot holds more than one language");
      }
      tree->archiveLeaf = languages.entries[0].leaf;
      return true;
    }
    // The first type with a matching name decides; a later one with the same name is not searched.
    return Refuse(error, missing);
  }
  return Refuse(error, missing);
}

// Where the layout puts things, counted from the section's start.
struct ResourceLayout {
  uint64_t tables = 0;     // directory tables and their entries
  uint64_t dataStart = 0;  // the first data
  uint64_t end = 0;        // past the last data
  std::vector<uint64_t> data;  // per leaf
};

// The stub's layout (`withEdit` false) or the new one's.
ResourceLayout LayOut(const ResourceTree& tree, uint32_t archiveSize, bool withEdit) {
  ResourceLayout layout;
  uint64_t strings = 0;
  for (const ResourceDirectory& dir : tree.directories) {
    layout.tables += 16 + 8 * uint64_t{dir.entries.size()};
    for (const ResourceEntry& entry : dir.entries) {
      if (entry.named) strings += 2 + 2 * uint64_t{entry.nameLength};
    }
  }
  layout.dataStart = AlignUp(layout.tables + 16 * uint64_t{tree.leaves.size()} + strings, 8);
  uint64_t at = layout.dataStart;
  for (size_t i = 0; i < tree.leaves.size(); ++i) {
    layout.data.push_back(at);
    bool archive = static_cast<int>(i) == tree.archiveLeaf;
    auto edited = withEdit ? tree.replaced.find(static_cast<int>(i)) : tree.replaced.end();
    uint64_t size = edited != tree.replaced.end() ? edited->second.size() : tree.leaves[i].size;
    at += AlignUp(archive ? archiveSize : size, 8);
  }
  layout.end = at;
  return layout;
}

// Writes the section's bytes, but for the archive's, into `out`: an offset
// past the archive lands `archiveSize` bytes earlier.
class SectionWriter {
 public:
  // The three cursors start where LayOut puts the tables, the data entries and the names; a change
  // to one of the two must be made in the other. `out` must already have its full size, because
  // the writer stores by index and does not grow it.
  SectionWriter(const Bytes& stub, const ResourceTree& tree, const ResourceLayout& layout,
                uint32_t rva, uint32_t archiveSize, std::vector<unsigned char>* out)
      : stub_(stub), tree_(tree), layout_(layout), rva_(rva), archiveSize_(archiveSize),
        out_(*out) {
    nextLeaf_ = layout.tables;
    nextString_ = layout.tables + 16 * tree.leaves.size();
  }

  void WriteDirectory(int index) {
    const ResourceDirectory& dir = tree_.directories[index];
    unsigned char* at = &out_[nextTable_];
    Put32(at, dir.characteristics);
    Put32(at + 4, dir.time);
    Put16(at + 8, dir.major);
    Put16(at + 10, dir.minor);
    Put16(at + 12, dir.namedCount);
    Put16(at + 14, dir.idCount);
    size_t entry = nextTable_ + 16;
    // The whole table is reserved before any entry is written, so the tables of its children land
    // behind it and not on its remaining entries.
    nextTable_ = entry + 8 * dir.entries.size();
    for (const ResourceEntry& e : dir.entries) {
      WriteEntry(e, entry);
      entry += 8;
    }
  }

 private:
  void WriteEntry(const ResourceEntry& e, size_t at) {
    if (e.named) {
      Put32(&out_[at], kHighBit | static_cast<uint32_t>(nextString_));
      Put16(&out_[nextString_], e.nameLength);
      std::memcpy(&out_[nextString_ + 2], stub_.data + e.name, 2u * e.nameLength);
      nextString_ += 2 + 2u * e.nameLength;
    } else {
      Put32(&out_[at], e.id);
    }
    if (e.directory >= 0) {
      // The child table will start at the cursor's present value, so the link is stored before
      // WriteDirectory advances it.
      Put32(&out_[at + 4], kHighBit | static_cast<uint32_t>(nextTable_));
      WriteDirectory(e.directory);
    } else {
      Put32(&out_[at + 4], static_cast<uint32_t>(nextLeaf_));
      WriteLeaf(e.leaf);
    }
  }

  void WriteLeaf(int index) {
    const ResourceLeaf& leaf = tree_.leaves[index];
    bool archive = index == tree_.archiveLeaf;
    auto edited = tree_.replaced.find(index);
    bool replaced = edited != tree_.replaced.end();
    uint64_t data = layout_.data[index];
    unsigned char* at = &out_[nextLeaf_];
    uint32_t size = replaced ? static_cast<uint32_t>(edited->second.size()) : leaf.size;
    Put32(at, static_cast<uint32_t>(rva_ + data));
    Put32(at + 4, archive ? archiveSize_ : size);
    Put32(at + 8, leaf.codepage);
    Put32(at + 12, leaf.reserved);
    nextLeaf_ += 16;
    if (archive) return;
    uint64_t archiveAt = layout_.data[tree_.archiveLeaf];
    size_t to = static_cast<size_t>(data > archiveAt ? data - archiveSize_ : data);
    std::memcpy(&out_[to], replaced ? edited->second.data() : stub_.data + leaf.data, size);
  }

  const Bytes& stub_;
  const ResourceTree& tree_;
  const ResourceLayout& layout_;
  uint32_t rva_;
  uint32_t archiveSize_;
  std::vector<unsigned char>& out_;
  size_t nextTable_ = 0, nextLeaf_ = 0, nextString_ = 0;
};

// --- the image around it --------------------------------------------------------

struct Rewrite {
  // Filled in steps: FindResourceSection sets the index, CheckEnd the three end fields, and
  // PlanResourceSection the sizes and shifts.
  size_t resource = 0;  // index of the resource section
  uint64_t contentEnd = 0;   // the stub's bytes before any certificate table
  uint64_t sectionsEnd = 0;  // past the last section's raw data
  bool padEnd = false;       // the sections' end was padded to the file alignment
  // The new resource section.
  uint64_t virtualSize = 0, rawSize = 0, directorySize = 0;
  // Signed, because a smaller archive than the stub's can move the later sections down.
  int64_t addressShift = 0, offsetShift = 0;  // of the sections after it
};

// Relocation blocks are copied unchanged, so each place they patch must lie below `limit`, the
// resource section's address, where nothing moves.
bool CheckRelocations(const Bytes& stub, const Headers& h, uint32_t rva, uint32_t size,
                      uint32_t limit, std::string* error) {
  // The relocations' own file offset: they lie in one section.
  for (const Section& s : h.sections) {
    if (rva < s.address || rva - s.address >= s.rawSize || size > s.rawSize - (rva - s.address)) {
      continue;
    }
    size_t at = size_t{s.rawOffset} + (rva - s.address);
    for (uint32_t done = 0; size - done >= 8;) {
      uint32_t page = stub.U32(at + done);
      uint32_t blockSize = stub.U32(at + done + 4);
      // A block includes its own 8-byte header. A smaller size would be malformed, and zero would
      // keep the loop from advancing.
      if (blockSize < 8 || blockSize > size - done) return Refuse(error, "damaged base relocations");
      for (uint32_t e = 8; e + 2 <= blockSize; e += 2) {
        uint16_t item = stub.U16(at + done + e);
        // Type 0 only pads a block and patches nothing. The others are counted as four bytes wide:
        // with a limit of 0x5000, page 0x4000 and offset 0xFFC just fit, while 0xFFD is refused.
        if ((item >> 12) != 0 && uint64_t{page} + (item & 0xFFF) + 4 > limit) {
          return Refuse(error, "a base relocation lies in the resource section or after it");
        }
      }
      done += blockSize;
    }
    return true;
  }
  return Refuse(error, "damaged base relocations");
}

// The sections before the resource section end before it; those after it
// begin after it, aligned, and may move.
bool CheckSections(const Headers& h, size_t r, std::string* error) {
  const Section& rs = h.sections[r];
  uint64_t end = AlignUp(uint64_t{rs.address} + rs.Extent(), h.sectionAlignment);
  uint64_t rawEnd = AlignUp(uint64_t{rs.rawOffset} + rs.rawSize, h.fileAlignment);
  if (rs.rawSize == 0 || rs.rawOffset < h.sectionTableEnd) {
    return Refuse(error, "damaged resource section");
  }
  // The position in the table is taken as the order in memory and in the file, so a stub whose
  // table is not in that order around the resource section is refused.
  for (size_t i = 0; i < h.sections.size(); ++i) {
    const Section& s = h.sections[i];
    bool hasRaw = s.rawSize != 0;
    if (i < r && (uint64_t{s.address} + s.Extent() > rs.address ||
                  (hasRaw && uint64_t{s.rawOffset} + s.rawSize > rs.rawOffset))) {
      return Refuse(error, "a section overlaps the resource section");
    }
    if (i > r && (s.address < end || (hasRaw && s.rawOffset < rawEnd))) {
      return Refuse(error, "a section overlaps the resource section");
    }
    // Later sections can get a new address, while the code that might refer to them is copied as
    // it is.
    if (i > r && (s.flags & kDiscardable) == 0) {
      return Refuse(error, "a section that is kept in memory follows the resource section");
    }
  }
  return true;
}

// A directory in use must end at or before the resource section, as its contents are not adjusted.
// The resource and certificate entries are left to RewriteHeaders, and relocations may also come
// after the section.
bool CheckDirectories(const Bytes& stub, const Headers& h, const Rewrite& w, std::string* error) {
  const Section& rs = h.sections[w.resource];
  for (uint32_t i = 0; i < h.directoryCount; ++i) {
    uint32_t rva = stub.U32(h.Directory(i));
    uint32_t size = stub.U32(h.Directory(i) + 4);
    if (i == kResourceDirectory || i == kCertificateDirectory || (rva == 0 && size == 0)) continue;
    // Debug entries hold file offsets of their own, which would not follow a move.
    if (i == kDebugDirectory) return Refuse(error, "the executable carries debug information");
    if (i == kRelocationDirectory) {
      if (rva >= rs.address && rva - rs.address < rs.Extent()) {
        return Refuse(error, "base relocations inside the resource section");
      }
      if (!CheckRelocations(stub, h, rva, size, rs.address, error)) return false;
      continue;
    }
    if (uint64_t{rva} + size > rs.address) {
      return Refuse(error, "a data directory points into the resource section or after it");
    }
  }
  return true;
}

// The certificate table, if any, must end the file; it and any zero padding
// before it are dropped. Bytes after the sections are otherwise refused,
// except zero padding to the file alignment, which is kept.
bool CheckEnd(const Bytes& stub, const Headers& h, Rewrite* w, std::string* error) {
  w->sectionsEnd = h.sectionTableEnd;
  for (const Section& s : h.sections) {
    if (s.rawSize != 0) w->sectionsEnd = std::max(w->sectionsEnd, uint64_t{s.rawOffset} + s.rawSize);
  }
  w->contentEnd = stub.size;
  if (h.directoryCount > kCertificateDirectory) {
    uint32_t offset = stub.U32(h.Directory(kCertificateDirectory));
    uint32_t size = stub.U32(h.Directory(kCertificateDirectory) + 4);
    if (size != 0) {
      if (offset < w->sectionsEnd || uint64_t{offset} + size != stub.size) {
        return Refuse(error, "the certificate table does not end the file");
      }
      w->contentEnd = offset;
    }
  }
  // Cannot wrap: the sections were found to lie in the file, and a certificate table to start no
  // earlier than their end.
  uint64_t extra = w->contentEnd - w->sectionsEnd;
  for (uint64_t i = w->sectionsEnd; i < w->contentEnd; ++i) {
    if (stub.data[i] != 0 || extra >= h.fileAlignment) {
      return Refuse(error, "data after the last section");
    }
  }
  // If the sections end at 0x1230 and the file alignment is 0x200, zeros up to 0x1400 are padding
  // to keep. Zeros up to 0x1238 are accepted only before a certificate table, and then dropped
  // with it.
  w->padEnd = extra != 0 && w->contentEnd == AlignUp(w->sectionsEnd, h.fileAlignment);
  if (extra != 0 && !w->padEnd && w->contentEnd == stub.size) {
    return Refuse(error, "data after the last section");
  }
  return true;
}

// The section is matched by its start because offsets in the tree are counted from the root. The
// limit on the directory's size keeps the tree reader within raw bytes that ReadHeaders has
// checked.
bool FindResourceSection(const Bytes& stub, const Headers& h, size_t* index, std::string* error) {
  if (h.directoryCount <= kResourceDirectory) return Refuse(error, "the executable has no resources");
  uint32_t rva = stub.U32(h.Directory(kResourceDirectory));
  uint32_t size = stub.U32(h.Directory(kResourceDirectory) + 4);
  for (size_t i = 0; i < h.sections.size(); ++i) {
    if (h.sections[i].address == rva && rva != 0) {
      // The directory lies in the section's bytes, and in what of them is
      // mapped: the writer keeps it there.
      const Section& s = h.sections[i];
      if (size < 16 || size > std::min(s.rawSize, s.Extent())) {
        return Refuse(error, "damaged resource section");
      }
      *index = i;
      return true;
    }
  }
  return Refuse(error, "the resource directory does not begin a section");
}

// Grows `stubValue`, which was `stubLayoutEnd` plus some slack, to the new
// layout's end plus the same slack.
uint64_t KeepSlack(uint64_t stubValue, uint64_t stubLayoutEnd, uint64_t newLayoutEnd) {
  // With an old layout ending at 1000 and a stub value of 1016, a new end of 5000 gives 5016. A
  // stub value below the old end, as in a tighter layout, adds nothing.
  return newLayoutEnd + (stubValue > stubLayoutEnd ? stubValue - stubLayoutEnd : 0);
}

void PlanResourceSection(const Bytes& stub, const Headers& h, const ResourceLayout& before,
                         const ResourceLayout& after, Rewrite* w) {
  const Section& rs = h.sections[w->resource];
  // The slack counts only up to the stub's raw bytes: a virtual size far
  // beyond them would otherwise become bytes of the file.
  w->virtualSize = KeepSlack(std::min(rs.Extent(), rs.rawSize), before.end, after.end);
  // A stub whose raw size equals its virtual size keeps that form; otherwise the raw size is
  // rounded up, 0x1234 to 0x1400 for an alignment of 0x200.
  w->rawSize = rs.rawSize == rs.virtualSize ? w->virtualSize
                                            : AlignUp(w->virtualSize, h.fileAlignment);
  w->directorySize = KeepSlack(stub.U32(h.Directory(kResourceDirectory) + 4), before.end, after.end);
  uint64_t oldExtent = rs.Extent();
  uint64_t newExtent = w->virtualSize;
  // The shift is the distance between the aligned ends, not the growth. At 0x5000 with alignment
  // 0x1000, growing from 0x300 to 0xF00 bytes moves nothing, while growing to 0x1300 moves the
  // later sections by 0x1000.
  w->addressShift = static_cast<int64_t>(AlignUp(rs.address + newExtent, h.sectionAlignment)) -
                    static_cast<int64_t>(AlignUp(rs.address + oldExtent, h.sectionAlignment));
  w->offsetShift = static_cast<int64_t>(AlignUp(rs.rawOffset + w->rawSize, h.fileAlignment)) -
                   static_cast<int64_t>(AlignUp(rs.rawOffset + uint64_t{rs.rawSize}, h.fileAlignment));
}

// The new headers, in `head` (a copy of the stub's bytes before the
// resource section).
void RewriteHeaders(const Bytes& stub, const Headers& h, const Rewrite& w,
                    std::vector<unsigned char>* head, uint64_t* imageSize) {
  // Patches the copy in place, so fields not written here keep the stub's values. Old values are
  // read from `stub` and `h`, not from the copy.
  unsigned char* out = head->data();
  const Section& rs = h.sections[w.resource];
  Put32(out + rs.header + 8, static_cast<uint32_t>(w.virtualSize));
  Put32(out + rs.header + 16, static_cast<uint32_t>(w.rawSize));
  uint64_t end = 0;
  for (size_t i = 0; i < h.sections.size(); ++i) {
    const Section& s = h.sections[i];
    uint64_t address = s.address, extent = s.Extent();
    if (i == w.resource) extent = w.virtualSize;
    if (i > w.resource) {
      address = static_cast<uint64_t>(s.address + w.addressShift);
      Put32(out + s.header + 12, static_cast<uint32_t>(address));
      if (s.rawSize != 0) {
        Put32(out + s.header + 20, static_cast<uint32_t>(s.rawOffset + w.offsetShift));
      }
    }
    // Uses the new address and size, so the image size covers the moved sections as well.
    end = std::max(end, address + extent);
  }
  *imageSize = AlignUp(end, h.sectionAlignment);
  Put32(out + h.optional + 56, static_cast<uint32_t>(*imageSize));
  if (rs.flags & kInitializedData) {
    uint32_t initialized = stub.U32(h.optional + 8);
    // The total changes by the difference of the file-aligned sizes, in signed arithmetic because
    // the section may shrink; the result is held at zero or above.
    int64_t grown = static_cast<int64_t>(AlignUp(w.rawSize, h.fileAlignment)) -
                    static_cast<int64_t>(AlignUp(rs.rawSize, h.fileAlignment));
    Put32(out + h.optional + 8, static_cast<uint32_t>(std::max<int64_t>(0, initialized + grown)));
  }
  Put32(out + h.optional + 64, 0);  // the checksum, filled in at the end
  Put32(out + h.Directory(kResourceDirectory) + 4, static_cast<uint32_t>(w.directorySize));
  if (h.directoryCount > kCertificateDirectory) {
    // CheckEnd has left the certificate table out of the content, so its entry must not go on
    // pointing at those bytes.
    Put32(out + h.Directory(kCertificateDirectory), 0);
    Put32(out + h.Directory(kCertificateDirectory) + 4, 0);
  }
  if (h.directoryCount > kRelocationDirectory) {
    uint32_t rva = stub.U32(h.Directory(kRelocationDirectory));
    // A relocation table behind the resource section moves with its own section; one in front
    // keeps its address. One inside has been refused by CheckDirectories.
    if (rva >= rs.address + uint64_t{rs.Extent()}) {
      Put32(out + h.Directory(kRelocationDirectory), static_cast<uint32_t>(rva + w.addressShift));
    }
  }
}

// The sections after the resource section, moved, and the end's padding;
// `tail` begins at file offset `tailStart`.
void WriteLaterSections(const Bytes& stub, const Headers& h, const Rewrite& w, uint64_t tailStart,
                        std::vector<unsigned char>* tail) {
  uint64_t end = tailStart + tail->size();
  for (size_t i = w.resource + 1; i < h.sections.size(); ++i) {
    const Section& s = h.sections[i];
    if (s.rawSize == 0) continue;
    uint64_t at = static_cast<uint64_t>(s.rawOffset + w.offsetShift);
    end = std::max(end, at + s.rawSize);
    // Only ever grows the tail, filling gaps between sections with zeros. The section starts at or
    // after tailStart, since CheckSections placed it behind the resource section's aligned end and
    // the shift keeps it there.
    if (tail->size() < end - tailStart) tail->resize(end - tailStart, 0);
    std::memcpy(tail->data() + (at - tailStart), stub.data + s.rawOffset, s.rawSize);
  }
  if (w.padEnd) tail->resize(AlignUp(end, h.fileAlignment) - tailStart, 0);
}

}  // namespace

// The entry of numeric `id` in a directory, or null.
const ResourceEntry* NumericEntry(const ResourceTree& tree, int directory, uint32_t id) {
  for (const ResourceEntry& entry : tree.directories[directory].entries) {
    if (!entry.named && entry.id == id && entry.directory >= 0) return &entry;
  }
  return nullptr;
}

// The leaf of the first language of resource (type, id); -1 if none.
int FindLeaf(const ResourceTree& tree, uint32_t type, uint32_t id) {
  const ResourceEntry* t = NumericEntry(tree, 0, type);
  const ResourceEntry* n = t != nullptr ? NumericEntry(tree, t->directory, id) : nullptr;
  if (n == nullptr) return -1;
  const ResourceDirectory& languages = tree.directories[n->directory];
  return languages.entries.empty() ? -1 : languages.entries[0].leaf;
}

// Has `edit` make the data of its resource (numeric type and id, first
// language) anew.
bool ApplyEdit(const Bytes& stub, ResourceEdit* edit, ResourceTree* tree, std::string* error) {
  int leaf = FindLeaf(*tree, edit->Type(), edit->Id());
  if (leaf < 0 || leaf == tree->archiveLeaf) {
    *error = std::string("the stub has no ") + edit->What();
    return false;
  }
  const ResourceLeaf& old = tree->leaves[leaf];
  std::vector<unsigned char>& data = tree->replaced[leaf];
  return edit->Edit(stub.data + old.data, old.size, &data, error) &&
         (data.size() <= kMaxImage || Refuse(error, "an edited resource is too large"));
}

constexpr uint32_t kIconType = 3, kGroupIconType = 14, kApplicationIcon = VH_ICON_APP;

// The icon resources that the application icon's group names.
std::set<uint32_t> GroupIds(const Bytes& stub, const ResourceLeaf& group) {
  std::set<uint32_t> ids;
  uint32_t count = group.size >= 6 ? stub.U16(group.data + 4) : 0;
  for (uint32_t i = 0; i < count && 6 + 14 * (i + 1) <= group.size; ++i) {
    ids.insert(stub.U16(group.data + 6 + 14 * i + 12));
  }
  return ids;
}

// One new icon resource: a language directory like `model` holding one
// leaf for `data`; the entry that names it.
ResourceEntry AddIcon(ResourceTree* tree, const ResourceDirectory& model, uint32_t language,
                      uint32_t codepage, uint32_t id, const std::vector<unsigned char>& data) {
  ResourceEntry leafEntry;
  leafEntry.id = language;
  leafEntry.leaf = static_cast<int>(tree->leaves.size());
  tree->leaves.push_back(ResourceLeaf{0, static_cast<uint32_t>(data.size()), codepage, 0});
  tree->replaced[leafEntry.leaf] = data;
  ResourceDirectory languages = model;
  languages.namedCount = 0;
  languages.idCount = 1;
  languages.entries = {leafEntry};
  ResourceEntry entry;
  entry.id = id;
  entry.directory = static_cast<int>(tree->directories.size());
  tree->directories.push_back(languages);
  return entry;
}

// Puts the icon in place of the application icon (group icon 101 and the
// icon resources it names), keeping any other icon resource.
bool ApplyIcon(const Bytes& stub, const IconGroup& icon, ResourceTree* tree, std::string* error) {
  int groupLeaf = FindLeaf(*tree, kGroupIconType, kApplicationIcon);
  const ResourceEntry* icons = NumericEntry(*tree, 0, kIconType);
  if (groupLeaf < 0 || icons == nullptr || tree->directories[icons->directory].namedCount != 0) {
    return Refuse(error, "the stub has no application icon (group icon 101) to replace");
  }
  std::set<uint32_t> old = GroupIds(stub, tree->leaves[groupLeaf]);
  int iconsDirectory = icons->directory;
  std::vector<ResourceEntry> kept;
  uint32_t nextId = 1, language = 0x409, codepage = 0;
  ResourceDirectory model;
  for (const ResourceEntry& e : tree->directories[iconsDirectory].entries) {
    if (e.directory < 0) return Refuse(error, "damaged icon resources");
    const ResourceDirectory& languages = tree->directories[e.directory];
    if (!languages.entries.empty() && languages.entries[0].leaf >= 0) {
      model = languages;
      language = languages.entries[0].id;
      codepage = tree->leaves[languages.entries[0].leaf].codepage;
    }
    if (old.count(e.id) == 0) {
      kept.push_back(e);
      nextId = std::max(nextId, e.id + 1);
    }
  }
  if (nextId + icon.images.size() > 0xFFFF) return Refuse(error, "no room for the icon's ids");
  for (size_t i = 0; i < icon.images.size(); ++i) {
    kept.push_back(AddIcon(tree, model, language, codepage, nextId + static_cast<uint32_t>(i),
                           icon.images[i].data));
  }
  ResourceDirectory& dir = tree->directories[iconsDirectory];
  dir.entries = kept;
  dir.idCount = static_cast<uint16_t>(kept.size());
  tree->replaced[groupLeaf] = GroupIconData(icon, static_cast<uint16_t>(nextId));
  return true;
}

// The tree again with only what the root reaches, in the order the layout
// visits it (unchanged for a tree read from a stub).
struct Compaction {
  const ResourceTree& from;
  ResourceTree to;

  int Directory(int index) {
    int at = static_cast<int>(to.directories.size());
    to.directories.push_back(from.directories[index]);
    std::vector<ResourceEntry> entries = from.directories[index].entries;
    for (ResourceEntry& e : entries) {
      if (e.directory >= 0) e.directory = Directory(e.directory);
      if (e.leaf >= 0) e.leaf = Leaf(e.leaf);
    }
    to.directories[at].entries = entries;
    return at;
  }
  int Leaf(int index) {
    int at = static_cast<int>(to.leaves.size());
    to.leaves.push_back(from.leaves[index]);
    if (index == from.archiveLeaf) to.archiveLeaf = at;
    auto replaced = from.replaced.find(index);
    if (replaced != from.replaced.end()) to.replaced[at] = replaced->second;
    return at;
  }
};

void Compact(ResourceTree* tree) {
  Compaction compaction{*tree, ResourceTree()};
  compaction.Directory(0);
  *tree = std::move(compaction.to);
}

bool LayOutUpdater(const unsigned char* stubBytes, size_t stubSize, uint32_t archiveSize,
                   UpdaterImage* image, std::string* error, ResourceEdit* edit,
                   const IconGroup* icon) {
  Bytes stub{stubBytes, stubSize};
  Headers h;
  Rewrite w;
  if (!ReadHeaders(stub, &h, error) || !FindResourceSection(stub, h, &w.resource, error) ||
      !CheckSections(h, w.resource, error) || !CheckDirectories(stub, h, w, error) ||
      !CheckEnd(stub, h, &w, error)) {
    return false;
  }
  const Section& rs = h.sections[w.resource];
  ResourceTree tree;
  TreeSource source{stub, rs.rawOffset, rs.address,
                    stub.U32(h.Directory(kResourceDirectory) + 4), rs.rawSize};
  if (!ReadDirectory(source, 0, 0, &tree, error) || !FindArchiveSlot(stub, &tree, error)) {
    return false;
  }
  ResourceLayout before = LayOut(tree, tree.leaves[tree.archiveLeaf].size, false);
  if ((edit != nullptr && !ApplyEdit(stub, edit, &tree, error)) ||
      (icon != nullptr && !ApplyIcon(stub, *icon, &tree, error))) {
    return false;
  }
  if (icon != nullptr) Compact(&tree);
  ResourceLayout after = LayOut(tree, archiveSize, true);
  PlanResourceSection(stub, h, before, after, &w);
  if (rs.address + w.virtualSize > kMaxImage || rs.rawOffset + w.rawSize > kMaxImage) {
    return Refuse(error, "the executable would be too large for Windows");
  }

  std::vector<unsigned char> section(static_cast<size_t>(w.rawSize - archiveSize), 0);
  SectionWriter writer(stub, tree, after, rs.address, archiveSize, &section);
  writer.WriteDirectory(0);

  size_t archiveAt = static_cast<size_t>(after.data[tree.archiveLeaf]);
  image->head.assign(stub.data, stub.data + rs.rawOffset);
  uint64_t imageSize = 0;
  RewriteHeaders(stub, h, w, &image->head, &imageSize);
  image->head.insert(image->head.end(), section.begin(), section.begin() + archiveAt);
  image->archiveSize = archiveSize;
  image->tail.assign(section.begin() + archiveAt, section.end());
  WriteLaterSections(stub, h, w, image->head.size() + uint64_t{archiveSize}, &image->tail);
  image->checksumOffset = h.optional + 64;
  if (imageSize > kMaxImage || image->FileSize() > kMaxImage) {
    return Refuse(error, "the executable would be too large for Windows");
  }
  return true;
}

// Adds little-endian 16-bit words and gives the same sum however the bytes are split into calls.
// An odd length so far means that the first byte is the high half of a word: 0x12 and then 0x34
// add up to 0x3412, as they would together.
void PeChecksum::Add(const unsigned char* bytes, size_t count) {
  size_t i = 0;
  if (count > 0 && (length_ & 1) != 0) sum_ += uint64_t{bytes[i++]} << 8;
  for (; i + 1 < count; i += 2) sum_ += bytes[i] | uint64_t{bytes[i + 1]} << 8;
  if (i < count) sum_ += bytes[i];
  length_ += count;
}

// Folds the carries back into 16 bits, then adds the number of bytes: a sum of 0x1FFFF becomes
// 0x10000 and then 1. The running sum is left alone, so more bytes may follow.
uint32_t PeChecksum::Value() const {
  uint64_t sum = sum_;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint32_t>(sum + length_);
}

// Belongs after the summing, since the checksum is taken with this field at zero, as LayOutUpdater
// leaves it.
void SetPeChecksum(UpdaterImage* image, uint32_t checksum) {
  Put32(image->head.data() + image->checksumOffset, checksum);
}
