#include "archive_fixture.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "archive/archive_format.h"
#include "archive/update_crc.h"
#include "tests/unit/same_bytes.h"

namespace fs = std::filesystem;

FixtureEntry Folder(const std::string& name) { return FixtureEntry{name, true, ""}; }

FixtureEntry File(const std::string& name, const std::string& contents) {
  return FixtureEntry{name, false, contents};
}

namespace {

std::vector<WriterEntry> WriterEntries(const std::vector<FixtureEntry>& entries) {
  std::vector<WriterEntry> result;
  for (const FixtureEntry& e : entries) {
    result.push_back(WriterEntry{
        e.name, e.isFolder ? -1 : static_cast<int32_t>(e.contents.size()),
        e.isFolder ? 0 : UpdateCrc(0, e.contents.data(), static_cast<int32_t>(e.contents.size()))});
  }
  return result;
}

std::string HostName(const std::string& stored) {
  std::string host = stored;
  std::replace(host.begin(), host.end(), '\\', '/');
  return host;
}

}  // namespace

std::vector<unsigned char> BuildArchive(const std::vector<FixtureEntry>& entries,
                                        int level) {
  VectorSink sink;
  ArchiveWriter writer;
  EXPECT_TRUE(writer.Start(WriterEntries(entries), level, &sink));
  for (const FixtureEntry& e : entries) {
    if (!e.isFolder) writer.AddContents(e.contents.data(), e.contents.size());
  }
  EXPECT_TRUE(writer.Finish());
  return sink.Bytes();
}

std::vector<unsigned char> BuildArchiveWithTable(const std::vector<WriterEntry>& table,
                                                 const std::string& contents) {
  std::vector<unsigned char> bytes = EncodeEntryTable(table);
  std::string decoded(bytes.begin(), bytes.end());
  return BuildRawArchive(kArchiveMagic, static_cast<int32_t>(table.size()),
                         static_cast<uint32_t>(bytes.size()),
                         UpdateCrc(0, bytes.data(), static_cast<int32_t>(bytes.size())),
                         decoded + contents);
}

std::string DecodedStream(const std::vector<FixtureEntry>& entries) {
  std::vector<unsigned char> table = EncodeEntryTable(WriterEntries(entries));
  std::string decoded(table.begin(), table.end());
  for (const FixtureEntry& e : entries) decoded += e.contents;
  return decoded;
}

std::vector<unsigned char> BuildRawArchive(uint32_t magic, int32_t count,
                                           uint32_t tableSize, uint32_t tableChecksum,
                                           const std::string& decoded) {
  unsigned char header[kArchiveHeaderSize];
  WriteArchiveHeader(ArchiveHeader{magic, count, tableSize, tableChecksum}, header);
  VectorSink sink;
  ArchiveWriter writer;
  EXPECT_TRUE(writer.StartRaw(header, 1, &sink));
  writer.AddContents(decoded.data(), decoded.size());
  writer.Finish();  // no table was announced, so only the stream's end matters
  return sink.Bytes();
}

std::string NoiseBytes(size_t count, uint32_t seed) {
  std::string bytes(count, '\0');
  uint32_t state = seed * 2654435761u + 1;
  for (char& c : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    c = static_cast<char>(state);
  }
  return bytes;
}

void ExtractionTest::SetUp() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "-" + info->name();
  std::replace_if(name.begin(), name.end(), [](char c) { return !isalnum(static_cast<unsigned char>(c)); }, '-');
  // Named per process as well: test programs of other builds on the same
  // machine run the same tests at the same time.
  root_ = fs::temp_directory_path() / ("vh-" + name + "-" + std::to_string(std::random_device{}()));
  fs::remove_all(root_);
  fs::create_directories(root_);
  previousFolder_ = fs::current_path();
  platform::Platform native = platform::NativePlatform();
  files_ = std::make_unique<platform::FaultyFileSystem>(*native.files);
  ASSERT_TRUE(native.files->ChangeDir(root_.string().c_str()));
  platform::Platform tables = native;
  tables.files = files_.get();
  tables.dialogs = &dialogs_;
  tables.resources = &resources_;
  previous_ = platform::Install(tables);
  job_ = std::make_unique<UpdateJob>();
}

void ExtractionTest::TearDown() {
  job_.reset();
  platform::NativePlatform().files->ChangeDir(previousFolder_.string().c_str());
  platform::Install(previous_);
  std::error_code ignored;
  fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
  for (auto& item : fs::recursive_directory_iterator(root_, ignored)) {
    fs::permissions(item.path(), fs::perms::owner_write, fs::perm_options::add, ignored);
  }
  fs::remove_all(root_, ignored);
}

void ExtractionTest::Extract(const std::vector<unsigned char>& archive) {
  resources_.SetArchive(archive.data(), static_cast<uint32_t>(archive.size()));
  job_->ExtractArchive();
}

void ExtractionTest::ExtractWithoutArchive() {
  resources_.SetArchive(nullptr, 0);
  job_->ExtractArchive();
}

fs::path ExtractionTest::Dest(const std::string& stored) const {
  return root_ / HostName(stored);
}

std::string ExtractionTest::ReadDest(const std::string& stored) const {
  std::ifstream in(Dest(stored), std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

void ExtractionTest::WriteDest(const std::string& stored, const std::string& contents) const {
  fs::create_directories(Dest(stored).parent_path());
  std::ofstream out(Dest(stored), std::ios::binary);
  out << contents;
}

std::vector<std::string> ExtractionTest::DestTree() const {
  std::vector<std::string> names;
  for (auto& item : fs::recursive_directory_iterator(root_)) {
    std::string name = fs::relative(item.path(), root_).generic_string();
    std::replace(name.begin(), name.end(), '/', '\\');
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

void ExtractionTest::ExpectNoDamagedFile(const std::vector<FixtureEntry>& entries) const {
  for (const std::string& name : DestTree()) {
    EXPECT_EQ(name.find(".vhpart"), std::string::npos) << "temporary file left: " << name;
  }
  for (const FixtureEntry& e : entries) {
    if (!e.isFolder && fs::exists(Dest(e.name))) {
      EXPECT_TRUE(vh_test::SameBytes(ReadDest(e.name), e.contents))
          << "damaged file in place: " << e.name;
    }
  }
}
