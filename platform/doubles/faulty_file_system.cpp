/*
 * Stands between a caller and a real file system, so that chosen calls fail or get prepared
 * answers. The overrides that have a FileOperation go through Fails first, which counts the call
 * and checks it against what FailNth and FailPath armed; only calls it lets through can reach
 * real_. IsInUse and IsFixedDrive are not counted.
 */
#include "platform/doubles/faulty_file_system.h"

namespace platform {

void FaultyFileSystem::FailNth(FileOperation operation, int nth) {
  int index = static_cast<int>(operation);
  // Stored as an absolute call number: after 3 calls, nth 2 stores 5. Arming the operation again
  // replaces the earlier target.
  failAt_[index] = calls_[index] + nth;
}

void FaultyFileSystem::FailPath(FileOperation operation,
                                const std::string& text) {
  failPath_[static_cast<int>(operation)] = text;
}

void FaultyFileSystem::SetFreeSpace(const std::vector<uint64_t>& answers) {
  freeSpace_ = answers;
  freeSpaceAnswered_ = 0;
}

void FaultyFileSystem::HoldInUse(const std::string& text, int times) {
  inUseText_ = text;
  inUseTimes_ = times;
}

int FaultyFileSystem::Calls(FileOperation operation) const {
  return calls_[static_cast<int>(operation)];
}

bool FaultyFileSystem::Fails(FileOperation operation, const char* path) {
  int index = static_cast<int>(operation);
  // Counted before the comparison, so the first call is number 1 and 0 can mean that nothing is
  // armed.
  ++calls_[index];
  if (failAt_[index] != 0 && calls_[index] == failAt_[index]) return true;
  const std::string& text = failPath_[index];
  // An empty text would be found in every path, so it has to mean no path rule.
  return !text.empty() && path != nullptr &&
         std::string(path).find(text) != std::string::npos;
}

bool FaultyFileSystem::Exists(const char* path) {
  return !Fails(FileOperation::kExists, path) && real_.Exists(path);
}

bool FaultyFileSystem::IsLink(const char* path) {
  // Joined with "or", since failing here means answering true.
  return Fails(FileOperation::kIsLink, path) || real_.IsLink(path);
}

bool FaultyFileSystem::ChangeDir(const char* path) {
  return !Fails(FileOperation::kChangeDir, path) && real_.ChangeDir(path);
}

bool FaultyFileSystem::ListFolder(const char* folder, FolderVisitor visit,
                                  void* context) {
  return !Fails(FileOperation::kListFolder, folder) &&
         real_.ListFolder(folder, visit, context);
}

bool FaultyFileSystem::FreeSpace(const char* folder, uint64_t* bytes) {
  if (Fails(FileOperation::kFreeSpace, folder)) return false;
  if (freeSpace_.empty()) return real_.FreeSpace(folder, bytes);
  *bytes = freeSpace_[freeSpaceAnswered_];
  // Stays on the last answer: {10, 5} gives 10, 5, 5.
  if (freeSpaceAnswered_ + 1 < freeSpace_.size()) ++freeSpaceAnswered_;
  return true;
}

bool FaultyFileSystem::FileSize(const char* path, uint64_t* bytes) {
  return !Fails(FileOperation::kFileSize, path) && real_.FileSize(path, bytes);
}

bool FaultyFileSystem::IsInUse(const char* path) {
  // Only matching calls use up the count.
  if (inUseTimes_ > 0 && std::string(path).find(inUseText_) != std::string::npos) {
    --inUseTimes_;
    return true;
  }
  return real_.IsInUse(path);
}

bool FaultyFileSystem::IsFixedDrive(char letter) {
  return real_.IsFixedDrive(letter);
}

}  // namespace platform
