// Times the drive search over a generated folder tree against
// `find ROOT -name Varnholt.exe` over the same tree. Not a test; built on
// POSIX hosts only.
//
//   vh_search_bench make ROOT FOLDERS [FILES]
//                                        a tree of FOLDERS folders below ROOT,
//                                        ten to a folder, each holding FILES
//                                        empty files (1 unless given), and
//                                        the game in the last folder made
//   vh_search_bench run ROOT [REPEATS]  the search (drive C: is ROOT) and
//                                        find, each REPEATS times after a
//                                        warm-up run
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "locate/search_drives.h"
#include "locate/search_job.h"
#include "platform/null_dialogs.h"
#include "platform/platform.h"
#include "platform/posix/posix_file_system.h"

// POSIX leaves it to the program to declare this; TimeFind hands it on to the child.
extern char** environ;

namespace {

// Fills the tree breadth first: `queue` holds every folder made, and `next` is the one now getting
// its ten children. With 25 folders, the root and folder0 get ten each and folder1 gets five, so
// the game lands in folder1/folder4. A root that already exists is refused, as mkdir fails on it.
bool MakeTree(const std::string& root, long folders, int files) {
  if (mkdir(root.c_str(), 0777) != 0) return false;
  std::vector<std::string> queue{root};
  long made = 0;
  for (size_t next = 0; made < folders && next < queue.size(); ++next) {
    for (int i = 0; i < 10 && made < folders; ++i, ++made) {
      std::string folder = queue[next] + "/folder" + std::to_string(i);
      if (mkdir(folder.c_str(), 0777) != 0) return false;
      for (int f = 0; f < files; ++f) {
        std::string name = folder + "/data" + std::to_string(f) + ".bin";
        FILE* file = std::fopen(name.c_str(), "wb");
        if (file == nullptr) return false;
        std::fclose(file);
      }
      queue.push_back(folder);
    }
  }
  // With no folders asked for, the queue's last element is the root itself, and the game goes
  // there.
  FILE* game = std::fopen((queue.back() + "/Varnholt.exe").c_str(), "wb");
  if (game == nullptr) return false;
  std::fclose(game);
  std::printf("%ld folders below %s; the game in %s\n", made, root.c_str(),
              queue.back().c_str());
  return true;
}

// Counts what the search asks of the platform, per kind.
class CountingDialogs : public platform::NullDialogs {
 public:
  void SetItemText(platform::Window, int, const char*) override { ++shows; }
  long shows = 0;
};

// Each override counts and then forwards to the real file system, so the search gets the same
// answers as in an uncounted run.
class CountingFiles : public platform::PosixFileSystem {
 public:
  bool Exists(const char* path) override {
    ++tests;
    return PosixFileSystem::Exists(path);
  }
  bool ListFolder(const char* folder, platform::FolderVisitor visit,
                  void* context) override {
    ++listings;
    return PosixFileSystem::ListFolder(folder, visit, context);
  }
  long tests = 0;
  long listings = 0;
};

double Seconds(std::chrono::steady_clock::duration elapsed) {
  return std::chrono::duration<double>(elapsed).count();
}

// One search of drive C:, with the given tables; returns its time.
double TimeSearch(platform::FileSystem* files, platform::Dialogs* dialogs,
                  std::string* found) {
  // Starts from the installed tables, so that only the file system and the dialogs differ during
  // the search.
  platform::Platform tables = platform::Os();
  tables.files = files;
  tables.dialogs = dialogs;
  platform::Platform previous = platform::Install(tables);
  SearchJob job;
  // Index 2 is C, counting from A as 0; it must agree with the letter that Run passes to SetDrive.
  job.fixedDrive[2] = true;
  auto start = std::chrono::steady_clock::now();
  SearchAllDrives(&job);
  // The clock stops before the result is copied and the tables are restored, so neither counts as
  // search time.
  double seconds = Seconds(std::chrono::steady_clock::now() - start);
  *found = job.foundFolder == nullptr ? "(none)" : job.foundFolder;
  platform::Install(previous);
  return seconds;
}

// The time covers starting the process, its walk and its exit. Returns -1 when find cannot be
// started.
double TimeFind(const std::string& root) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 1 is redirected in the child only, which keeps find's matches out of this program's
  // report.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // argv takes pointers to non-const characters, hence the writable copies of the root and of the
  // fixed words.
  std::string rootArg = root;
  char find[] = "find", name[] = "-name", game[] = "Varnholt.exe";
  char* argv[] = {find, &rootArg[0], name, game, nullptr};
  auto start = std::chrono::steady_clock::now();
  pid_t child;
  if (posix_spawnp(&child, "find", &actions, nullptr, argv, environ) != 0) {
    return -1;
  }
  int status = 0;
  // Waiting reaps the child and keeps the clock running until find has ended.
  waitpid(child, &status, 0);
  double seconds = Seconds(std::chrono::steady_clock::now() - start);
  posix_spawn_file_actions_destroy(&actions);
  return seconds;
}

// Takes a copy, so sorting leaves the caller's order alone. An even count gives the upper of the
// middle two: index 2 of four values. The list must not be empty.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int Run(const std::string& root, int repeats) {
  CountingFiles counting;
  counting.SetDrive('c', root);
  CountingDialogs shown;
  std::string found;
  // The counters are read after this single search, so the figures printed below are per search.
  TimeSearch(&counting, &shown, &found);  // also the warm-up
  std::printf("search found %s\n", found.c_str());
  std::printf("per search: %ld folder-line updates, %ld file tests, "
              "%ld listings\n",
              shown.shows, counting.tests, counting.listings);
  // The timed runs use the plain classes, which keeps the cost of counting out of them.
  platform::PosixFileSystem files;
  files.SetDrive('c', root);
  platform::NullDialogs dialogs;
  // Warm-up for find; its time is dropped.
  TimeFind(root);
  std::vector<double> search, find;
  // The two take turns, so that a slow spell of the machine tends to weigh on both.
  for (int i = 0; i < repeats; ++i) {
    search.push_back(TimeSearch(&files, &dialogs, &found));
    find.push_back(TimeFind(root));
  }
  double s = Median(search), f = Median(find);
  // A ratio above 1 means that the search took longer than find.
  std::printf("median of %d: search %.3f s, find %.3f s, ratio %.2f\n",
              repeats, s, f, s / f);
  std::printf("best of %d:   search %.3f s, find %.3f s\n", repeats,
              *std::min_element(search.begin(), search.end()),
              *std::min_element(find.begin(), find.end()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "make") == 0) {
    int files = argc >= 5 ? std::atoi(argv[4]) : 1;
    return MakeTree(argv[2], std::atol(argv[3]), files) ? 0 : 1;
  }
  if (argc >= 3 && std::strcmp(argv[1], "run") == 0) {
    // At least one repeat, since Median and min_element need a value; atoi turns text that is no
    // number into 0, which becomes 1 here.
    return Run(argv[2], argc >= 4 ? std::max(1, std::atoi(argv[3])) : 5);
  }
  std::fprintf(stderr,
               "usage: %s make ROOT FOLDERS [FILES] | run ROOT [REPEATS]\n", argv[0]);
  return 2;
}
