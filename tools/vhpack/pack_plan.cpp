#include "tools/vhpack/pack_plan.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <set>

#include "archive/entry_name.h"
#include "platform/host_tool.h"
#include "tools/vhpack/code_page.h"
#include "tools/vhpack/pack_files.h"

namespace host = platform::host;

namespace {

constexpr int64_t kMaxFileSize = 0x7FFFFFFF;

// A folder's entry: its name here and as the archive stores it.
struct Name {
  std::string local, stored;
};

// What the walk needs besides the folder at hand.
struct Walk {
  const CodePage& codePage;
  std::vector<PackItem>* items;
  std::string* error;
  // The output's folder and name, left out where they meet.
  bool outputFolderKnown = false;
  host::FolderIdentity outputFolder;
  std::string outputName;
};

// A local path for a message, control characters shown as \xHH.
std::string Shown(const std::string& local) {
  std::string shown;
  for (unsigned char c : local) {
    if (c >= 0x20 && c != 0x7F) {
      shown += static_cast<char>(c);
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      shown += escape;
    }
  }
  return shown;
}

std::string Joined(const std::string& prefix, const std::string& name, char separator) {
  return prefix.empty() ? name : prefix + separator + name;
}

bool IsOutput(const Walk& walk, const host::FolderIdentity& folder, const std::string& name) {
  return walk.outputFolderKnown && folder == walk.outputFolder &&
         (host::SameName(name, walk.outputName) ||
          host::SameName(name, walk.outputName + kPartialSuffix));
}

// Lists a folder without following a link put in its place, converting
// each name to the code page; sorted by stored name.
bool ListNames(const std::string& folder, const std::string& localPrefix, Walk& walk,
               std::vector<Name>* names) {
  // The folder given may be reached through a link; none below it.
  host::FolderIdentity identity;
  std::vector<std::string> listed;
  if (!host::ListFolder(folder, localPrefix.empty(), &identity, &listed)) {
    *walk.error = "cannot list folder " + Shown(folder);
    return false;
  }
  bool ok = true;
  for (size_t i = 0; ok && i < listed.size(); ++i) {
    Name name{listed[i], std::string()};
    if (IsOutput(walk, identity, name.local)) continue;
    if (!walk.codePage.FromLocal(name.local, &name.stored)) {
      *walk.error = Shown(Joined(localPrefix, name.local, '/')) + ": code page " +
                    std::to_string(walk.codePage.Number()) + " cannot hold this name";
      ok = false;
    }
    names->push_back(name);
  }
  std::sort(names->begin(), names->end(),
            [](const Name& a, const Name& b) { return a.stored < b.stored; });
  return ok;
}

// The updater's own name rule, on the stored path, and what only a
// publisher's folder can hold besides: a backslash inside a name (Windows
// reads it as a separator) and names that differ only in case.
bool CheckName(const Name& name, const std::string& stored, const std::string& local,
               bool isFile, const CodePage& codePage, std::set<std::u32string>* folded,
               std::string* error) {
  const char* problem = name.stored.find('\\') != std::string::npos
                            ? "a backslash, which Windows takes for a separator"
                            : EntryNameProblem(stored.c_str(), isFile);
  if (problem == nullptr && !folded->insert(codePage.FoldKey(name.stored)).second) {
    problem = "another name in the folder differs only in case";
  }
  if (problem != nullptr) *error = Shown(local) + ": " + problem;
  return problem == nullptr;
}

bool AddFolder(const std::string& hostFolder, const std::string& storedPrefix,
               const std::string& localPrefix, Walk& walk) {
  std::vector<Name> names;
  if (!ListNames(hostFolder, localPrefix, walk, &names)) return false;
  std::set<std::u32string> folded;
  for (const Name& name : names) {
    std::string stored = Joined(storedPrefix, name.stored, '\\');
    std::string local = Joined(localPrefix, name.local, '/');
    std::string path = host::JoinPath(hostFolder, name.local);
    host::EntryStatus status = host::LookAt(path);
    if (status.kind == host::EntryKind::kMissing || status.kind == host::EntryKind::kUnknown) {
      *walk.error = Shown(local) + ": cannot read";
      return false;
    }
    if (!CheckName(name, stored, local, status.kind == host::EntryKind::kFile, walk.codePage,
                   &folded, walk.error)) {
      return false;
    }
    if (status.kind == host::EntryKind::kFolder) {
      walk.items->push_back(PackItem{WriterEntry{stored, -1, 0}, path});
      if (!AddFolder(path, stored, local, walk)) return false;
    } else if (status.kind == host::EntryKind::kFile) {
      if (status.size > static_cast<uint64_t>(kMaxFileSize)) {
        *walk.error = Shown(local) + ": file of 2 GiB or more";
        return false;
      }
      walk.items->push_back(PackItem{
          WriterEntry{stored, static_cast<int32_t>(status.size), 0}, path});
    } else {
      *walk.error = Shown(local) + (status.kind == host::EntryKind::kLink
                                        ? ": links cannot be stored"
                                        : ": not a file or folder");
      return false;
    }
  }
  return true;
}

// Notes where the output lies, so that the walk can leave it out.
void FindOutput(const std::string& output, Walk* walk) {
  walk->outputName = host::NameOfPath(output);
  walk->outputFolderKnown = !walk->outputName.empty() &&
                            host::IdentifyFolder(host::FolderOfPath(output), &walk->outputFolder);
}

}  // namespace

bool PlanFolder(const std::string& folder, std::vector<PackItem>* items,
                std::string* error, const PlanOptions& options) {
  items->clear();
  if (host::LookThrough(folder).kind != host::EntryKind::kFolder) {
    *error = "not a folder: " + Shown(folder);
    return false;
  }
  CodePage defaultCodePage(kDefaultCodePage, "UTF-8");
  const CodePage& codePage = options.codePage != nullptr ? *options.codePage : defaultCodePage;
  if (!codePage.Ready(error)) return false;
  Walk walk{codePage, items, error, false, host::FolderIdentity(), std::string()};
  if (!options.output.empty()) FindOutput(options.output, &walk);
  if (!AddFolder(folder, std::string(), std::string(), walk)) return false;
  auto last = std::find_if(items->rbegin(), items->rend(),
                           [](const PackItem& item) { return item.entry.size > 0; });
  if (last == items->rend()) {
    *error = Shown(folder) + ": holds no file with contents";
    return false;
  }
  // The last file with contents goes to the end; its folder stays before it.
  std::rotate(last.base() - 1, last.base(), items->end());
  return true;
}
