// Where LocateGame looks, what it asks and what it makes current.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "locate/locate_game.h"
#include "locate/search_dialog.h"
#include "locate/search_job.h"
#include "platform/doubles/fake_registry.h"
#include "platform/doubles/made_up_handles.h"
#include "platform/doubles/manual_threads.h"
#include "platform/doubles/recording_dialogs.h"
#include "platform/doubles/scoped_platform.h"
#include "platform/doubles/temp_drives.h"

namespace {

using Strings = std::vector<std::string>;

const char* const kKey = "SOFTWARE\\Orvessa\\Varnholt";
// The text stored under this value is taken as the game's folder, whatever the value's name
// suggests.
const char* const kValue = "DisplayDevice";
// The tests use substr(2) to drop "C:" and put another drive letter in front of the rest.
const std::string kDefault = "C:\\Program Files\\Pellvane\\Varnholt";
const std::string kAsk = "Is the game installed here: ";
const char* const kCaption = "\"Varnholt\" Updater";

// The folder browser LocateGame is given: answers as the test set it up and
// records how it was called.
struct Browser {
  // False stands for a cancelled browser, which is what a test gets unless it sets up a choice.
  bool ok = false;
  std::string choice;
  Strings titles;
  Strings initials;
};
// LocateGameWith takes FakeBrowse as a plain function, which can carry no state, so the fixture's
// record is reached through this pointer. The fixture sets it on construction and clears it on
// destruction.
Browser* browser = nullptr;

// The result is written only on success, so a caller must not read it after false. Title and
// initial path are recorded in either case.
bool FakeBrowse(const char* title, char* result, const char* initial) {
  browser->titles.push_back(title);
  browser->initials.push_back(initial);
  if (!browser->ok) return false;
  std::strcpy(result, browser->choice.c_str());
  return true;
}

// One search dialog run as LocateGame opened it.
struct SearchRun {
  int templateId;
  platform::Window owner;
  platform::DialogProc proc;
  bool fixedDrive[26];
};

// Runs LocateGame against temporary drives C and D, an empty registry and scripted dialogs. Unless
// a test changes it, the search is cancelled without a find and the browser is cancelled too, so
// Run returns false.
class LocateGameTest : public ::testing::Test {
 protected:
  LocateGameTest() {
    browser = &browse;
    files.AddDrive('C');
    files.AddDrive('D');
    // The search dialog: ends as the test says, with the found folder the
    // test gives it.
    dialogs.onRunModal = [this](int id, platform::Window owner,
                                platform::DialogProc proc, void* param) {
      SearchJob* job = static_cast<SearchJob*>(param);
      SearchRun run{id, owner, proc, {}};
      // The drive table is copied while the dialog runs, so a test can look at it afterwards
      // without needing the job to be still alive.
      std::memcpy(run.fixedDrive, job->fixedDrive, sizeof run.fixedDrive);
      searches.push_back(run);
      // The find is put into the job before the result is returned, as the real search would have
      // done by the time its dialog ends.
      if (!searchFinds.empty()) job->ReplaceFoundFolder(searchFinds.c_str());
      return searchResult;
    };
  }
  ~LocateGameTest() override { browser = nullptr; }

  // A failed assertion here leaves only this helper; the calling test carries on.
  void Make(const Strings& folders, const Strings& executables) {
    for (const std::string& f : folders) ASSERT_TRUE(files.MakeFolder(f)) << f;
    for (const std::string& f : executables) {
      ASSERT_TRUE(files.MakeFile(f + "\\Varnholt.exe")) << f;
    }
  }

  // Gives the texts of the questions in the order asked and checks each caption on the way.
  Strings Questions() const {
    Strings texts;
    for (const auto& question : dialogs.Questions()) {
      EXPECT_EQ(question.second, kCaption);
      texts.push_back(question.first);
    }
    return texts;
  }

  // Keeps the order of the attempts and includes those that failed, since probing a folder also
  // works by trying to make it current.
  Strings ChangeDirs() const {
    Strings paths;
    for (const std::string& line : files.log) {
      if (line.compare(0, 6, "chdir ") == 0) paths.push_back(line.substr(6));
    }
    return paths;
  }

  bool Run() { return LocateGameWith(FakeBrowse); }

  platform::TempDrives files;
  platform::RecordingDialogs dialogs;
  platform::ManualThreads threads;
  platform::FakeRegistry registry;
  platform::ScopedPlatform scope{platform::Platform{
      &files, &dialogs, platform::Os().resources, &threads, &registry}};
  Browser browse;
  std::vector<SearchRun> searches;
  // The result of Cancel; only 1 together with a found folder makes LocateGame accept the search.
  intptr_t searchResult = 2;
  std::string searchFinds;
};

// Which source leads where: the question (with which folder), or the search.
TEST_F(LocateGameTest, EachSourceLeadsToTheQuestionOrTheSearch) {
  // A registry folder only has to exist, while the default folder must also hold the executable
  // before it is offered. If C has the default folder without the game, the copy on D is not
  // considered and the search follows.
  struct Case {
    const char* name;
    const char* registryFolder;  // null for no value
    Strings folders;
    Strings withGame;
    const char* asked;  // null when the search dialog follows
  } cases[] = {
      {"registry folder, even without the game", "C:\\Games\\VH",
       {"C:\\Games\\VH", kDefault}, {kDefault}, "C:\\Games\\VH"},
      {"registry folder that does not exist", "C:\\Gone", {kDefault},
       {kDefault}, kDefault.c_str()},
      {"no registry value, default with the game", nullptr, {kDefault},
       {kDefault}, kDefault.c_str()},
      {"default with the game only on D", nullptr, {"D:" + kDefault.substr(2)},
       {"D:" + kDefault.substr(2)}, "d:\\Program Files\\Pellvane\\Varnholt"},
      {"default on C without the game, with it on D", nullptr,
       {kDefault, "D:" + kDefault.substr(2)}, {"D:" + kDefault.substr(2)},
       nullptr},
      {"default nowhere", nullptr, {"C:\\Other"}, {"C:\\Other"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has drives, dialogs and a registry of its own, so no folder or question from an
    // earlier case can affect it.
    platform::TempDrives fresh;
    fresh.AddDrive('C');
    fresh.AddDrive('D');
    platform::RecordingDialogs asked;
    platform::FakeRegistry values;
    // Yes is the answer throughout, so a question leads straight to the folder being made current.
    asked.answers = {true};
    int searched = 0;
    asked.onRunModal = [&](int, platform::Window, platform::DialogProc,
                           void*) -> intptr_t {
      ++searched;
      return 2;
    };
    platform::ScopedPlatform local{platform::Platform{
        &fresh, &asked, platform::Os().resources, &threads, &values}};
    if (c.registryFolder != nullptr) values.SetString(kKey, kValue, c.registryFolder);
    for (const std::string& f : c.folders) ASSERT_TRUE(fresh.MakeFolder(f));
    for (const std::string& f : c.withGame) {
      ASSERT_TRUE(fresh.MakeFile(f + "\\Varnholt.exe"));
    }
    // The reset leaves the browser cancelled, which is why the cases that reach the search end
    // with false.
    browse = Browser{};
    bool located = Run();
    if (c.asked != nullptr) {
      ASSERT_EQ(asked.Questions().size(), 1u);
      EXPECT_EQ(asked.Questions()[0].first, kAsk + c.asked);
      EXPECT_EQ(asked.Questions()[0].second, kCaption);
      EXPECT_EQ(searched, 0);
      EXPECT_TRUE(located);
      // The current folder is compared with the one asked about, so the question and the final
      // change of folder must agree.
      EXPECT_TRUE(fresh.IsCurrent(c.asked));
    } else {
      EXPECT_EQ(asked.Questions().size(), 0u);
      EXPECT_EQ(searched, 1);
      EXPECT_FALSE(located) << "the browser was cancelled";
    }
  }
}

TEST_F(LocateGameTest, ReadsTheOneRegistryValueIntoAPathBuffer) {
  Run();
  // Exactly one read is expected even though nothing is stored, so a missing value is not looked
  // for elsewhere.
  ASSERT_EQ(registry.Reads().size(), 1u);
  EXPECT_EQ(registry.Reads()[0].key, kKey);
  EXPECT_EQ(registry.Reads()[0].valueName, kValue);
  EXPECT_EQ(registry.Reads()[0].size, 260u);
}

TEST_F(LocateGameTest, ARegistryValueCountsOnlyWhenItFitsAPathBuffer) {
  // "C:\" + 200 + "\" + 55 is 259 characters, the most a path holds.
  std::string longest = "C:\\" + std::string(200, 'r') + "\\" + std::string(55, 's');
  struct Case {
    std::string value;
    std::string asked;
  } cases[] = {
      {longest, longest},
      {longest + "x", kDefault},
  };
  // Both folders are created, so the longer value is refused for its length and not because its
  // folder is missing.
  if (!files.MakeFolder(longest) || !files.MakeFolder(longest + "x")) {
    GTEST_SKIP() << "this host refuses long paths";
  }
  // The default holds the game, so dropping the long value shows up as a question about the
  // default.
  Make({kDefault}, {kDefault});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.size());
    platform::RecordingDialogs asked;
    asked.answers = {true};
    platform::FakeRegistry values;
    values.SetString(kKey, kValue, c.value);
    platform::ScopedPlatform local{platform::Platform{
        &files, &asked, platform::Os().resources, &threads, &values}};
    files.log.clear();
    EXPECT_TRUE(Run());
    ASSERT_EQ(asked.Questions().size(), 1u);
    EXPECT_EQ(asked.Questions()[0].first, kAsk + c.asked);
    EXPECT_TRUE(files.IsCurrent(c.asked));
  }
}

TEST_F(LocateGameTest, TheRegistryFolderIsNeitherProbedNorFollowedByTheDefault) {
  // The default with the game is in place as a lure: if a declined registry folder led on to it,
  // there would be a second change of folder and another question.
  Make({"D:\\Games", kDefault}, {kDefault});
  registry.SetString(kKey, kValue, "D:\\Games");
  dialogs.answers = {false};
  EXPECT_FALSE(Run());
  EXPECT_EQ(ChangeDirs(), Strings{"D:\\Games"});
  for (const std::string& line : files.log) {
    // A file test would show up in the log as an "exists" line; the registry folder is taken
    // without one.
    EXPECT_EQ(line.find("exists"), std::string::npos) << line;
  }
  EXPECT_TRUE(searches.empty());
  EXPECT_EQ(browse.initials, Strings{"D:\\Games"})
      << "declining opens the browser at the folder asked about";
  EXPECT_EQ(browse.titles, Strings{"Select the location of the game"});
}

TEST_F(LocateGameTest, DriveLettersAreTriedInLowerCaseOnFixedDrivesOnly) {
  files.AddDrive('F');
  Make({"F:" + kDefault.substr(2)}, {"F:" + kDefault.substr(2)});
  dialogs.answers = {true};
  EXPECT_TRUE(Run());
  // The default is tried as written first, then with the letter of each fixed drive, so C comes up
  // twice. A, B and E are not fixed drives here and are passed over.
  EXPECT_EQ(ChangeDirs(), (Strings{kDefault, "c:" + kDefault.substr(2),
                                   "d:" + kDefault.substr(2),
                                   "f:" + kDefault.substr(2),
                                   "f:" + kDefault.substr(2)}))
      << "the last is the finish making the accepted folder current";
  EXPECT_EQ(Questions(), Strings{kAsk + "f:" + kDefault.substr(2)});
  // The executable is looked for on the probe path alone.
  Strings probes;
  for (const std::string& line : files.log) {
    if (line.compare(0, 7, "exists ") == 0) probes.push_back(line.substr(7));
  }
  // The first folder that can be entered ends the probing, so there is just one look for the
  // executable. It uses the path with the replaced letter.
  EXPECT_EQ(probes, Strings{"f:" + kDefault.substr(2) + "\\Varnholt.exe"});
}

TEST_F(LocateGameTest, TheFirstDriveWithTheDefaultFolderDecidesEvenWithoutTheGame) {
  files.AddDrive('E');
  // D has the folder without the game and E has both, so the test fails if probing goes on after
  // the first folder found.
  Make({"D:" + kDefault.substr(2), "E:" + kDefault.substr(2)},
       {"E:" + kDefault.substr(2)});
  EXPECT_FALSE(Run());
  EXPECT_EQ(searches.size(), 1u);
  EXPECT_TRUE(Questions().empty());
  EXPECT_EQ(browse.initials, Strings{"d:" + kDefault.substr(2)})
      << "the browser starts at the replaced default";
}

TEST_F(LocateGameTest, TheSearchDialogGetsTheJobWithTheFixedDriveTable) {
  files.AddDrive('Z');
  Run();
  ASSERT_EQ(searches.size(), 1u);
  EXPECT_EQ(searches[0].templateId, 108);
  EXPECT_EQ(searches[0].owner, nullptr);
  EXPECT_EQ(searches[0].proc, &SearchDialogProc);
  // Index 0 stands for A, so C, D and the added Z are entries 2, 3 and 25.
  for (int i = 0; i < 26; ++i) {
    EXPECT_EQ(searches[0].fixedDrive[i], i == 2 || i == 3 || i == 25) << i;
  }
}

TEST_F(LocateGameTest, AFolderFoundByTheSearchIsMadeCurrentWithoutAQuestion) {
  // The folder has no executable in it, which shows that LocateGame takes the search's word and
  // does not check again.
  Make({"D:\\Found"}, {});
  searchResult = 1;
  searchFinds = "D:\\Found";
  EXPECT_TRUE(Run());
  EXPECT_TRUE(files.IsCurrent("D:\\Found"));
  EXPECT_TRUE(Questions().empty());
  EXPECT_TRUE(browse.titles.empty());
}

// Result 1 needs a find to go with it, and a find needs result 1. Failing either, the browser
// opens, and a folder found before Cancel or close is dropped.
TEST_F(LocateGameTest, ASearchWithoutAnAcceptedFindOpensTheBrowserAtTheDefault) {
  struct Case {
    const char* name;
    intptr_t result;
    const char* found;
  } cases[] = {
      {"OK after nothing was found", 1, ""},
      {"Cancel, with a folder found so far", 2, "D:\\Found"},
      {"closed", 0, "D:\\Found"},
      {"the dialog failed to open", -1, ""},
  };
  Make({"D:\\Found"}, {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    browse = Browser{};
    searchResult = c.result;
    searchFinds = c.found;
    EXPECT_FALSE(Run());
    // No drive has the default folder, so the browser gets the original text with its capital C
    // and not the last letter tried.
    EXPECT_EQ(browse.initials, Strings{kDefault});
    EXPECT_FALSE(files.IsCurrent("D:\\Found"));
  }
}

TEST_F(LocateGameTest, TheFolderPickedInTheBrowserIsMadeCurrent) {
  Make({"D:\\Picked"}, {});
  for (const char* choice : {"D:\\Picked", "D:\\Picked\\"}) {
    SCOPED_TRACE(choice);
    // The first round would leave the picked folder current, so the second starts from elsewhere
    // to prove that it changes folder itself.
    ASSERT_TRUE(files.ChangeDir("C:\\"));
    browse.ok = true;
    browse.choice = choice;
    EXPECT_TRUE(Run());
    EXPECT_TRUE(files.IsCurrent("D:\\Picked"));
    // The choice is passed on exactly as picked, with or without the trailing backslash.
    EXPECT_EQ(ChangeDirs().back(), choice);
  }
}

TEST_F(LocateGameTest, AnAcceptedFolderThatCannotBeMadeCurrentGivesFalseOnce) {
  struct Case {
    const char* name;
    intptr_t searchResult;
    const char* found;
    bool browserOk;
  } cases[] = {
      {"picked in the browser", 2, "", true},
      {"found by the search", 1, "D:\\Gone", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    browse = Browser{};
    browse.ok = c.browserOk;
    // This folder is never created, so making it current has to fail after the choice was
    // accepted.
    browse.choice = "D:\\Gone";
    searchResult = c.searchResult;
    searchFinds = c.found;
    files.log.clear();
    EXPECT_FALSE(Run());
    EXPECT_EQ(ChangeDirs().back(), "D:\\Gone");
    // The failure goes straight back to the caller: the browser is not shown again, and a failed
    // find does not open it either.
    EXPECT_EQ(browse.titles.size(), c.browserOk ? 1u : 0u) << "no second try";
    EXPECT_TRUE(Questions().empty());
  }
}

TEST_F(LocateGameTest, ConfirmedFolderStaysCurrentAfterYes) {
  // The folder has no executable, so the player's yes is enough on its own.
  Make({"C:\\Games\\VH"}, {});
  registry.SetString(kKey, kValue, "C:\\Games\\VH");
  dialogs.answers = {true};
  EXPECT_TRUE(Run());
  EXPECT_TRUE(files.IsCurrent("C:\\Games\\VH"));
  EXPECT_TRUE(browse.titles.empty());
}

TEST_F(LocateGameTest, DecliningTheDefaultOpensTheBrowserThereWithoutASearch) {
  Make({"D:" + kDefault.substr(2), "D:\\Picked"}, {"D:" + kDefault.substr(2)});
  dialogs.answers = {false};
  browse.ok = true;
  browse.choice = "D:\\Picked";
  EXPECT_TRUE(Run());
  EXPECT_TRUE(searches.empty());
  // The browser starts at the folder that was declined, with the drive letter found by probing.
  EXPECT_EQ(browse.initials, Strings{"d:" + kDefault.substr(2)});
  EXPECT_TRUE(files.IsCurrent("D:\\Picked"));
}

TEST_F(LocateGameTest, LocateGameReturnsFalseWhenTheBrowserIsCancelled) {
  // The real browser runs a dialog of its own: cancel whatever opens.
  dialogs.onRunModal = [](int, platform::Window, platform::DialogProc,
                          void*) -> intptr_t { return 2; };
  // This call goes through the public entry with the real browser. Both the search and the browser
  // run as modal dialogs, so one handler cancels them both.
  EXPECT_FALSE(LocateGame());
}

// The search dialog as LocateGame runs it: the real procedure, a real search
// thread, and the player pressing OK once the search is over.
TEST_F(LocateGameTest, ARealSearchFindsTheGameAndLocateGameMakesItCurrent) {
  Make({"C:\\Stuff", "D:\\Games\\VH"}, {"D:\\Games\\VH"});
  // The folder holds both executables here. The other tests script the search and so get by with
  // the first.
  ASSERT_TRUE(files.MakeFile("D:\\Games\\VH\\VHUpdater.exe"));
  int windowTag = 0;
  // Replaces the fixture's manual threads for the rest of the test, so that the search starts by
  // itself when the dialog opens.
  platform::ScopedPlatform realThreads{platform::Platform{
      &files, &dialogs, platform::Os().resources,
      platform::NativePlatform().threads, &registry}};
  dialogs.onRunModal = [&](int, platform::Window, platform::DialogProc proc,
                           void* param) -> intptr_t {
    // Passing the job in the init message starts the search thread, as opening the real dialog
    // would.
    proc(platform::MadeUpWindow(&windowTag), platform::kMsgInitDialog, 0,
         reinterpret_cast<intptr_t>(param));
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // OK is ignored until the search is over, so the press must wait for the button. The limit of
    // 20 seconds keeps a stuck search from hanging the test run.
    while (!dialogs.Enabled(platform::kIdOk) &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    proc(platform::MadeUpWindow(&windowTag), platform::kMsgCommand, platform::kIdOk, 0);
    // If the dialog was not ended, -1 is returned, LocateGame falls back to the browser and the
    // checks below fail.
    intptr_t result = -1;
    dialogs.Ended(&result);
    return result;
  };
  EXPECT_TRUE(Run());
  EXPECT_TRUE(files.IsCurrent("D:\\Games\\VH"));
  EXPECT_TRUE(Questions().empty());
  EXPECT_TRUE(browse.titles.empty());
}

}  // namespace
