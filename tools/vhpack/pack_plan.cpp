#include "tools/vhpack/pack_plan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <set>

#include "archive/entry_name.h"
#include "base/path.h"
#include "tools/vhpack/windows_names.h"

namespace {

constexpr size_t kMaxPathChars = kPathSize - 1;
constexpr int64_t kMaxFileSize = 0x7FFFFFFF;

bool ListNames(const std::string& folder, std::vector<std::string>* names,
               std::string* error) {
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) {
    *error = "cannot list folder " + folder;
    return false;
  }
  while (const dirent* item = readdir(listing)) {
    std::string name = item->d_name;
    if (name != "." && name != "..") names->push_back(name);
  }
  closedir(listing);
  std::sort(names->begin(), names->end());
  return true;
}

bool CheckName(const std::string& name, const std::string& stored,
               std::set<std::string>* folded, std::string* error) {
  std::string problem = WindowsNameProblem(name);
  if (problem.empty() && IsTemporaryEntryName(stored.c_str())) {
    problem = std::string("name ends in ") + kTempSuffix + ", the updater's temporary suffix";
  }
  if (problem.empty() && stored.size() > kMaxPathChars) {
    problem = "path longer than 259 characters";
  }
  if (problem.empty() && !IsSafeEntryName(stored.c_str())) {
    problem = "a name the updater refuses";
  }
  if (problem.empty() && !folded->insert(FoldCase(name)).second) {
    problem = "another name in the folder differs only in case";
  }
  if (!problem.empty()) *error = stored + ": " + problem;
  return problem.empty();
}

bool AddFolder(const std::string& host, const std::string& prefix,
               std::vector<PackItem>* items, std::string* error) {
  std::vector<std::string> names;
  if (!ListNames(host, &names, error)) return false;
  std::set<std::string> folded;
  for (const std::string& name : names) {
    std::string stored = prefix.empty() ? name : prefix + "\\" + name;
    std::string path = host + "/" + name;
    if (!CheckName(name, stored, &folded, error)) return false;
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) {
      *error = stored + ": cannot read";
      return false;
    }
    if (S_ISDIR(status.st_mode)) {
      items->push_back(PackItem{WriterEntry{stored, -1, 0}, path});
      if (!AddFolder(path, stored, items, error)) return false;
    } else if (S_ISREG(status.st_mode)) {
      if (status.st_size > kMaxFileSize) {
        *error = stored + ": file of 2 GiB or more";
        return false;
      }
      items->push_back(PackItem{
          WriterEntry{stored, static_cast<int32_t>(status.st_size), 0}, path});
    } else {
      *error = stored + (S_ISLNK(status.st_mode) ? ": links cannot be stored"
                                                 : ": not a file or folder");
      return false;
    }
  }
  return true;
}

}  // namespace

bool PlanFolder(const std::string& folder, std::vector<PackItem>* items,
                std::string* error) {
  items->clear();
  struct stat status;
  if (stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    *error = "not a folder: " + folder;
    return false;
  }
  if (!AddFolder(folder, std::string(), items, error)) return false;
  auto last = std::find_if(items->rbegin(), items->rend(),
                           [](const PackItem& item) { return item.entry.size > 0; });
  if (last == items->rend()) {
    *error = folder + ": holds no file with contents";
    return false;
  }
  // The last file with contents goes to the end; its folder stays before it.
  std::rotate(last.base() - 1, last.base(), items->end());
  return true;
}
