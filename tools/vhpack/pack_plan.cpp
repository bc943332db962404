#include "tools/vhpack/pack_plan.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>

#include "archive/entry_name.h"
#include "platform/host_tool.h"
#include "tools/vhpack/code_page.h"
#include "tools/vhpack/name_pattern.h"
#include "tools/vhpack/pack_files.h"

namespace host = platform::host;

namespace {

constexpr int64_t kMaxFileSize = 0x7FFFFFFF;

// A folder's entry: its name here and as the archive stores it.
struct Name {
  std::string local, stored;
};

// A name in a folder: the names Windows takes for one (the case folded)
// and the local path of the first seen.
using FoldedNames = std::map<std::u32string, std::string>;

// Refusals past this many are counted, not listed.
constexpr size_t kMaxListedProblems = 100;

// What the walk needs besides the folder at hand.
struct Walk {
  const CodePage& codePage;
  const PlanOptions& options;
  std::vector<PackItem>* items;
  std::vector<std::string> problems;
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
    walk.problems.push_back("cannot list folder " + Shown(folder));
    return false;
  }
  for (size_t i = 0; i < listed.size(); ++i) {
    Name name{listed[i], std::string()};
    std::string local = Joined(localPrefix, name.local, '/');
    if (IsOutput(walk, identity, name.local) || IsExcluded(local, walk.options.excludes)) continue;
    if (!walk.codePage.FromLocal(name.local, &name.stored)) {
      walk.problems.push_back(Shown(local) + ": code page " +
                              std::to_string(walk.codePage.Number()) + " cannot hold this name");
      continue;
    }
    names->push_back(name);
  }
  std::sort(names->begin(), names->end(),
            [](const Name& a, const Name& b) { return a.stored < b.stored; });
  return true;
}

bool IsShortNameCharacter(unsigned char c) { return c != ' ' && c != '.' && c != '~'; }

// Has the name the shape of a Windows short name with a tilde ("VARNHO~1.EXE",
// "abcd~auf.txt"): at most 8 characters with a tilde neither first nor last,
// then at most one dot and 1 to 3 more? Windows opens such a name as
// another file's short name, whatever the long name asked for.
bool LooksLikeShortName(const std::string& name) {
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot);
  std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  size_t tilde = base.find('~');
  if (tilde == std::string::npos || tilde == 0 || tilde + 1 == base.size() || base.size() > 8 ||
      base.find('~', tilde + 1) != std::string::npos) {
    return false;
  }
  if (dot != std::string::npos && (extension.empty() || extension.size() > 3)) return false;
  for (unsigned char c : extension) {
    if (!IsShortNameCharacter(c)) return false;
  }
  for (size_t i = 0; i < base.size(); ++i) {
    if (i != tilde && !IsShortNameCharacter(static_cast<unsigned char>(base[i]))) return false;
  }
  return true;
}

// Why the name cannot be written by vhpack extract on Linux, which writes
// it in UTF-8, where a component takes at most 255 bytes and a file's
// temporary name adds the suffix; null if it can.
const char* Utf8Problem(const Name& name, bool isFile, const CodePage& codePage) {
  size_t size = codePage.Utf8Size(name.stored);
  if (size > kMaxComponent) return "longer than 255 bytes in UTF-8";
  if (isFile && size > kMaxFileComponent) {
    return "no room for the temporary suffix .vhpart within 255 bytes in UTF-8";
  }
  return nullptr;
}

// The updater's own name rule, on the stored path, and what only a
// publisher's folder can hold besides: a backslash inside a name (Windows
// reads it as a separator), names that differ only in case, short-name
// shapes, and names the Linux extraction cannot write.
bool CheckName(const Name& name, const std::string& stored, const std::string& local,
               bool isFile, Walk& walk, FoldedNames* folded) {
  const char* problem = name.stored.find('\\') != std::string::npos
                            ? "a backslash, which Windows takes for a separator"
                            : EntryNameProblem(stored.c_str(), isFile);
  if (problem == nullptr && !walk.options.allowTildeNames && LooksLikeShortName(name.stored)) {
    problem = "has the shape of a Windows short name, which may open another file "
              "(--allow-tilde-names packs it)";
  }
  if (problem == nullptr) problem = Utf8Problem(name, isFile, walk.codePage);
  if (problem == nullptr) {
    auto taken = folded->emplace(walk.codePage.FoldKey(name.stored), local);
    if (!taken.second) {
      walk.problems.push_back(Shown(local) + ": Windows takes it for " +
                              Shown(taken.first->second) + " (the names differ only in case)");
      return false;
    }
  }
  if (problem != nullptr) walk.problems.push_back(Shown(local) + ": " + problem);
  return problem == nullptr;
}

// Adds one entry of a folder (and, for a folder, all it holds); a refusal
// goes to the walk's problems.
void AddEntry(const std::string& hostFolder, const std::string& storedPrefix,
              const std::string& localPrefix, const Name& name, Walk& walk,
              FoldedNames* folded);

void AddFolder(const std::string& hostFolder, const std::string& storedPrefix,
               const std::string& localPrefix, Walk& walk) {
  std::vector<Name> names;
  if (!ListNames(hostFolder, localPrefix, walk, &names)) return;
  FoldedNames folded;
  for (const Name& name : names) AddEntry(hostFolder, storedPrefix, localPrefix, name, walk, &folded);
}

void AddEntry(const std::string& hostFolder, const std::string& storedPrefix,
              const std::string& localPrefix, const Name& name, Walk& walk,
              FoldedNames* folded) {
  std::string stored = Joined(storedPrefix, name.stored, '\\');
  std::string local = Joined(localPrefix, name.local, '/');
  std::string path = host::JoinPath(hostFolder, name.local);
  host::EntryStatus status = host::LookAt(path);
  if (status.kind == host::EntryKind::kMissing || status.kind == host::EntryKind::kUnknown) {
    walk.problems.push_back(Shown(local) + ": cannot read");
    return;
  }
  if (status.kind == host::EntryKind::kFolder || status.kind == host::EntryKind::kFile) {
    if (!CheckName(name, stored, local, status.kind == host::EntryKind::kFile, walk, folded)) return;
  }
  if (status.kind == host::EntryKind::kFolder) {
    walk.items->push_back(PackItem{WriterEntry{stored, -1, 0}, path});
    AddFolder(path, stored, local, walk);
  } else if (status.kind == host::EntryKind::kFile) {
    if (status.size > static_cast<uint64_t>(kMaxFileSize)) {
      walk.problems.push_back(Shown(local) + ": file of 2 GiB or more");
      return;
    }
    walk.items->push_back(PackItem{WriterEntry{stored, static_cast<int32_t>(status.size), 0}, path});
  } else {
    walk.problems.push_back(Shown(local) + (status.kind == host::EntryKind::kLink
                                                ? ": links cannot be stored"
                                                : ": not a file or folder"));
  }
}

// Every refusal, one a line, the count of those past the listed ones.
std::string Problems(const std::vector<std::string>& problems) {
  std::string text;
  for (size_t i = 0; i < problems.size() && i < kMaxListedProblems; ++i) {
    text += (i == 0 ? "" : "\n") + problems[i];
  }
  if (problems.size() > kMaxListedProblems) {
    text += "\nand " + std::to_string(problems.size() - kMaxListedProblems) + " more refused";
  }
  return text;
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
  Walk walk{codePage, options, items, {}, false, host::FolderIdentity(), std::string()};
  if (!options.output.empty()) FindOutput(options.output, &walk);
  AddFolder(folder, std::string(), std::string(), walk);
  if (!walk.problems.empty()) {
    *error = Problems(walk.problems);
    items->clear();
    return false;
  }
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
