// The folder browser as the player meets it: BrowseForGameFolder runs the
// dialog procedure through a simulated modal loop (the recording dialogs
// and the tree double), over folders of a temporary drive tree.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "locate/browse_dialog.h"
#include "locate/browse_for_game_folder.h"
#include "locate/locate_game.h"
#include "platform/doubles/fake_registry.h"
#include "platform/doubles/fake_tree_view.h"
#include "platform/doubles/made_up_handles.h"
#include "platform/doubles/recording_dialogs.h"
#include "platform/doubles/scoped_platform.h"
#include "platform/doubles/temp_drives.h"

namespace {

using platform::TreeItem;
using Strings = std::vector<std::string>;

// The ids of the tree and the edit box in the browser's dialog. The first test checks that the
// request carries the same two, so a change in the template or the request must be matched here.
constexpr int kTree = 1013;
constexpr int kEdit = 1014;

// Packs a command message's first parameter as Windows does: the control id in the low 16 bits,
// the notification code above it. Command(1014, 1) is 65536 + 1014 = 66550. An id above 65535
// would spill into the code.
uintptr_t Command(int id, unsigned code) {
  return (static_cast<uintptr_t>(code) << 16) | static_cast<uintptr_t>(id);
}

// What the dialog was opened with.
struct Opening {
  int templateId;
  platform::Window owner;
  platform::DialogProc proc;
  BrowseRequest request;  // as it stood on opening
  intptr_t fontAnswer;
  intptr_t initAnswer;
};

// The tables of one run of the browser. RunModal sends the creation
// messages, lets the test act while the dialog is open and returns the
// value the dialog was ended with.
struct Session {
  // Files and registry are borrowed and must outlive the session; resources and threads are the
  // real ones. The lambda below keeps this session's address, so a session must stay where it was
  // built, which is why the fixture holds it by pointer.
  Session(platform::FileSystem* files, platform::Registry* registry)
      : scope{platform::Platform{files, &dialogs, platform::Os().resources,
                                 platform::Os().threads, registry, &view}} {
    dialogs.onRunModal = [this](int id, platform::Window owner,
                                platform::DialogProc proc, void* param) {
      BrowseRequest* request = static_cast<BrowseRequest*>(param);
      // The tree must be attached before the creation messages, because the opening message
      // already fills it and selects the initial path: the tests find both done when whileOpen
      // starts.
      view.Attach(window, proc, kTree);
      // The request is copied before the procedure sees any message, so the record shows what the
      // caller passed and can still be read after BrowseForGameFolder has returned.
      Opening opening{id, owner, proc, *request, 0, 0};
      // Windows sends the font message before the opening message, so the procedure has to answer
      // it while it has no request yet.
      opening.fontAnswer = proc(window, platform::kMsgSetFont, 0, 0);
      opening.initAnswer = proc(window, platform::kMsgInitDialog, 0,
                                reinterpret_cast<intptr_t>(request));
      // Recorded before whileOpen runs, because a test may read openings[0] while the dialog is
      // still open.
      openings.push_back(opening);
      if (whileOpen) whileOpen();
      intptr_t result = -1;
      // A test that leaves the dialog open gets -1, the same value as for a dialog that could not
      // be created, instead of waiting forever.
      return dialogs.Ended(&result) ? result : -1;
    };
  }

  // Calls the dialog procedure directly, with no message queue between, so its answer comes back
  // at once and its effects can be checked on the next line.
  intptr_t Send(unsigned message, uintptr_t first = 0, intptr_t second = 0) {
    return BrowseDialogProc(window, message, first, second);
  }
  intptr_t Ok() {
    return Send(platform::kMsgCommand, Command(platform::kIdOk, 0));
  }
  intptr_t Cancel() {
    return Send(platform::kMsgCommand, Command(platform::kIdCancel, 0));
  }
  void Type(const std::string& text) {
    dialogs.SetItemText(window, kEdit, text.c_str());
  }
  std::string Edit() const { return dialogs.Text(kEdit); }

  int windowTag = 0;
  platform::Window window = platform::MadeUpWindow(&windowTag);
  platform::RecordingDialogs dialogs;
  platform::FakeTreeView view;
  // Declared after dialogs and view, whose addresses it is given: members are destroyed in reverse
  // order, so the scope ends while both doubles still exist.
  platform::ScopedPlatform scope;
  std::function<void()> whileOpen;
  std::vector<Opening> openings;
};

// Holds the drive tree and the registry for a whole test, while the session may be replaced
// between cases. Both are declared before the session and so are destroyed after it.
class BrowseDialogTest : public ::testing::Test {
 protected:
  BrowseDialogTest() {
    files.AddDrive('C');
    files.AddDrive('D');
    // Maps and Saves are what the tree should list below D:\Games. The folder beginning with a dot
    // is there to be left out, and Music is a second folder beside Games.
    for (const char* folder : {"D:\\Games\\Maps", "D:\\Games\\Saves",
                               "D:\\Games\\.config", "D:\\Music"}) {
      EXPECT_TRUE(files.MakeFolder(folder)) << folder;
    }
    // A plain file among the folders: it must not appear in the tree, nor count as a folder when
    // it is typed.
    EXPECT_TRUE(files.MakeFile("D:\\Games\\notes.txt"));
    Fresh();
  }

  // A new run: fresh dialogs and tree, the same folders.
  Session& Fresh() {
    // The old session is destroyed first. Assigning the new one directly would build it while the
    // old one still lived, and two platform scopes would overlap.
    session.reset();
    session = std::make_unique<Session>(&files, &registry);
    return *session;
  }

  platform::TempDrives files;
  platform::FakeRegistry registry;
  std::unique_ptr<Session> session;
};

TEST_F(BrowseDialogTest,
       TheDialogOpensFromItsTemplateWithTheRequestAndTheFolderImages) {
  Session& s = *session;
  // These two checks have to run while the dialog is open, since the image list is expected to be
  // destroyed by the time BrowseForGameFolder returns.
  s.whileOpen = [&] {
    EXPECT_EQ(s.view.NormalImageList(), s.openings[0].request.imageList);
    EXPECT_FALSE(s.view.ImageLists()[0].destroyed)
        << "the tree only borrows it";
    s.Cancel();
  };
  char result[kPathSize] = "D:\\Games";
  // One buffer serves as both result and initial path, as a caller may do. The request checked
  // below holds the path with a backslash added: D:\Games becomes D:\Games\.
  EXPECT_FALSE(BrowseForGameFolder("Pick it", result, result));
  ASSERT_EQ(s.openings.size(), 1u);
  const Opening& o = s.openings[0];
  EXPECT_EQ(o.templateId, 113);
  EXPECT_EQ(o.owner, nullptr);
  EXPECT_EQ(o.proc, &BrowseDialogProc);
  EXPECT_STREQ(o.request.path, "D:\\Games\\");
  EXPECT_STREQ(o.request.title, "Pick it");
  EXPECT_EQ(o.request.treeId, 1013);
  EXPECT_EQ(o.request.editId, 1014);
  EXPECT_EQ(o.fontAnswer, 0);
  EXPECT_EQ(o.initAnswer, 0) << "no focus is set by the dialog manager";
  EXPECT_EQ(s.dialogs.Placements(), 1);
  EXPECT_EQ(s.dialogs.Icons(), 1);
  EXPECT_EQ(s.dialogs.Caption(), "Pick it");
  EXPECT_EQ(s.view.Labels(nullptr), (Strings{"C:", "D:"}));
  ASSERT_EQ(s.view.ImageLists().size(), 1u);
  const platform::FakeTreeView::ImageListRecord& list = s.view.ImageLists()[0];
  EXPECT_EQ(list.width, 16);
  EXPECT_EQ(list.height, 16);
  EXPECT_EQ(list.flags, 8u) << "ILC_COLOR8, no mask";
  EXPECT_EQ(list.initial, 2);
  EXPECT_EQ(list.grow, 2);
  // The order matters, because tree items name their images by position: the first bitmap added
  // becomes image 0, the second image 1.
  EXPECT_EQ(list.bitmaps, (std::vector<int>{114, 115}));
  EXPECT_TRUE(list.destroyed) << "destroyed once the dialog has ended";
}

TEST_F(BrowseDialogTest, WithoutAnImageListOrATitleEverythingElseWorks) {
  Session& s = *session;
  s.view.refuseImageList = true;
  s.dialogs.promptAnswers = {true};  // no game there: install anyway
  s.whileOpen = [&] {
    EXPECT_EQ(s.Edit(), "D:\\Games\\");
    s.Ok();
  };
  char result[kPathSize] = "D:\\Games";
  // On OK the buffer receives the edit box's text, so it gains the backslash that the selection
  // wrote there.
  EXPECT_TRUE(BrowseForGameFolder(nullptr, result, result));
  EXPECT_STREQ(result, "D:\\Games\\");
  EXPECT_EQ(s.openings[0].request.imageList, nullptr);
  EXPECT_EQ(s.view.NormalImageList(), nullptr);
  EXPECT_EQ(s.dialogs.Caption(), "") << "the template's caption stays";
}

TEST_F(BrowseDialogTest, OkayIsTracedOncePerOpening) {
  for (int opening = 1; opening <= 2; ++opening) {
    session->whileOpen = [&] { session->Cancel(); };
    char result[kPathSize] = "";
    BrowseForGameFolder(nullptr, result, nullptr);
    // The same session serves both openings and its traces add up: one "Okay" after the first run,
    // two after the second. A trace per message or per item would break the count.
    EXPECT_EQ(session->view.traces, Strings(opening, "Okay"));
  }
}

// Where the walk of the initial path ends: the selected item, the edit box,
// which items were opened.
TEST_F(BrowseDialogTest, TheInitialPathIsSelectedAsFarDownAsItExists) {
  struct Case {
    const char* name;
    const char* initial;
    const char* selected;  // labels of the selected item, or null
    const char* edit;
    bool selectedExpanded;
  } cases[] = {
      {"every folder exists", "D:\\Games\\Maps", "D:\\Games\\Maps",
       "D:\\Games\\Maps\\", false},
      {"other case", "d:\\GAMES\\maps\\", "D:\\Games\\Maps",
       "D:\\Games\\Maps\\", false},
      {"last folder missing", "D:\\Games\\Nothing\\", "D:\\Games",
       "D:\\Games\\", true},
      {"a folder beginning with a dot", "D:\\Games\\.config\\", "D:\\Games",
       "D:\\Games\\", true},
      {"a file", "D:\\Games\\notes.txt", "D:\\Games", "D:\\Games\\", true},
      {"drive root", "D:\\", "D:", "D:\\", false},
      {"drive alone", "D:", "D:", "D:\\", false},
      {"drive that is not fixed", "E:\\Games\\", nullptr, "", false},
      {"no drive", "Games\\Maps", nullptr, "", false},
      {"null", nullptr, nullptr, "", false},
      {"empty", "", nullptr, "", false},
      {"forward slash at the end", "D:\\Games/", "D:", "D:\\", false},
      {"doubled backslash", "D:\\\\Games\\", "D:", "D:\\", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session& s = Fresh();
    s.whileOpen = [&] {
      // A null label means that nothing may be selected, so the comparison below is then with
      // null.
      TreeItem expected =
          c.selected != nullptr ? s.view.Find(c.selected) : nullptr;
      EXPECT_EQ(s.view.Selected(), expected);
      EXPECT_EQ(s.Edit(), c.edit);
      if (expected != nullptr) {
        EXPECT_EQ(s.view.IsExpanded(expected), c.selectedExpanded);
        // Climbs from the selected item to its drive: for D:\Games\Maps it checks D:\Games, then
        // D:. A closed folder on the way would hide the selection from the player.
        for (TreeItem up = s.view.GetParent(s.view.Tree(), expected);
             up != nullptr; up = s.view.GetParent(s.view.Tree(), up)) {
          EXPECT_TRUE(s.view.IsExpanded(up)) << s.view.Label(up);
        }
      } else {
        // With no usable initial path no drive may be opened either, so opening the browser lists
        // no folders the player did not ask for.
        EXPECT_FALSE(s.view.IsExpanded(s.view.Find("C:")));
        EXPECT_FALSE(s.view.IsExpanded(s.view.Find("D:")));
      }
      s.Cancel();
    };
    // A text that is no path shows that Cancel leaves the buffer alone. The initial path is passed
    // separately here because some cases need it null.
    char result[kPathSize] = "as the caller gave it";
    EXPECT_FALSE(BrowseForGameFolder(nullptr, result, c.initial));
    EXPECT_STREQ(result, "as the caller gave it");
  }
}

TEST_F(BrowseDialogTest, AnInitialPathThatWouldNotFitIsRefusedWhole) {
  // 259 characters need a backslash, which leaves no room for the NUL.
  std::string initial = "D:\\Games\\" + std::string(250, 'x');
  Session& s = *session;
  s.whileOpen = [&] {
    // D:\Games exists, so a path that was merely cut short would have led the walk to it. No
    // selection shows that the whole path was dropped.
    EXPECT_EQ(s.view.Selected(), nullptr);
    EXPECT_EQ(s.Edit(), "");
    s.Cancel();
  };
  char result[kPathSize];
  std::strcpy(result, initial.c_str());
  EXPECT_FALSE(BrowseForGameFolder(nullptr, result, result));
  EXPECT_EQ(std::string(result), initial);
  EXPECT_STREQ(s.openings[0].request.path, "");
}

// OK hands back the edit box's text as it stands, but only a folder that
// exists, and one without the game only once the player said Yes; any other
// text keeps the browser open with a message owned by it, and the player
// can go on to pick another folder.
TEST_F(BrowseDialogTest, OkTakesAnExistingFolderWithTheGameOrAfterYes) {
  // Makes Saves the one folder that holds the game. It is accepted without a question, so the
  // cases that are refused at first can end by picking it.
  ASSERT_TRUE(files.MakeFile("D:\\Games\\Saves\\Varnholt.exe"));
  // 3 characters of drive and 297 of y. The last case expects the message to name the first 259 of
  // them.
  const std::string tooLong = "D:\\" + std::string(297, 'y');  // 300
  const std::string noGame =
      "Varnholt.exe is not in this folder:\n\nD:\\Music\n\n"
      "Install the update here anyway?";
  using platform::Prompt;
  struct Case {
    const char* name;
    std::string typed;
    // The scripted replies to yes-or-no questions, in order. The cases that end in a notice need
    // none.
    std::vector<bool> answers;
    bool taken;
    std::vector<Prompt> prompts;
    std::string text;  // of the one message, if any
  } cases[] = {
      {"the game's folder", "D:\\Games\\Saves", {}, true, {}, ""},
      {"with a backslash", "D:\\Games\\Saves\\", {}, true, {}, ""},
      {"no game, Yes", "D:\\Music", {true}, true, {Prompt::kYesNoDefaultNo}, noGame},
      {"no game, No", "D:\\Music", {false}, false, {Prompt::kYesNoDefaultNo}, noGame},
      {"a drive that does not exist", "F:\\Typed\\Folder", {}, false,
       {Prompt::kNotice}, "This folder does not exist:\n\nF:\\Typed\\Folder"},
      {"a folder that does not exist", "D:\\Games\\Nothing\\", {}, false,
       {Prompt::kNotice}, "This folder does not exist:\n\nD:\\Games\\Nothing\\"},
      {"a file", "D:\\Games\\notes.txt", {}, false, {Prompt::kNotice},
       "This folder does not exist:\n\nD:\\Games\\notes.txt"},
      {"nothing", "", {}, false, {Prompt::kNotice},
       "Type or pick the game's folder."},
      {"300 characters, cut to 259", tooLong, {}, false, {Prompt::kNotice},
       "This folder does not exist:\n\n" + tooLong.substr(0, 259)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session& s = Fresh();
    s.dialogs.promptAnswers = c.answers;
    // Starts at a value the procedure does not give here, so that a 1 below must come from the OK
    // message itself.
    intptr_t answer = -1;
    bool endedAtOnce = false;
    s.whileOpen = [&] {
      s.Type(c.typed);
      answer = s.Ok();
      endedAtOnce = s.dialogs.Ended(nullptr);
      if (endedAtOnce) return;
      // Still open: the player picks the game's folder after all.
      s.view.PlayerExpand(s.view.Find("D:"));
      // A folder's children are put in the tree when it is opened, so Saves cannot be found before
      // this.
      s.view.PlayerExpand(s.view.Find("D:\\Games"));
      s.view.PlayerSelect(s.view.Find("D:\\Games\\Saves"));
      s.Ok();
    };
    char result[kPathSize] = "D:\\Games";
    EXPECT_TRUE(BrowseForGameFolder(nullptr, result, result));
    // The 1 means that the command was handled, not that the folder was accepted: it is the same
    // for the cases that keep the browser open.
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(endedAtOnce, c.taken);
    // Typed text comes back exactly, with no backslash added: D:\Games\Saves stays as it is. After
    // a refusal the result comes from the selection, which does end in one.
    EXPECT_EQ(std::string(result), c.taken ? c.typed : "D:\\Games\\Saves\\");
    std::vector<platform::PromptRecord> asked = s.dialogs.Prompts();
    // Also shows that the second OK, on the game's folder, asks nothing: a refused case has one
    // prompt in all.
    ASSERT_EQ(asked.size(), c.prompts.size());
    if (asked.empty()) continue;
    EXPECT_EQ(asked[0].prompt, c.prompts[0]);
    EXPECT_EQ(asked[0].text, c.text);
    EXPECT_EQ(asked[0].caption, "\"Varnholt\" Updater");
    EXPECT_EQ(asked[0].owner, s.window) << "modal to the browser";
  }
}

TEST_F(BrowseDialogTest, TheEditBoxFollowsTheSelection) {
  Session& s = *session;
  s.whileOpen = [&] {
    s.Type("typed by the player");
    s.view.PlayerExpand(s.view.Find("D:"));
    s.view.PlayerSelect(s.view.Find("D:\\Music"));
    EXPECT_EQ(s.Edit(), "D:\\Music\\") << "a selection replaces typed text";
    s.view.PlayerSelect(nullptr);
    EXPECT_EQ(s.Edit(), "D:\\Music\\") << "a change that names no item";
    s.view.PlayerExpand(s.view.Find("D:\\Games"));
    s.view.PlayerCollapse(s.view.Find("D:\\Games"));
    s.view.PlayerExpand(s.view.Find("D:\\Games"));
    // Opening the folder a second time must not list it again, or Maps and Saves would each stand
    // there twice. The dot folder and notes.txt are missing as well.
    EXPECT_EQ(s.view.Labels(s.view.Find("D:\\Games")),
              (Strings{"Maps", "Saves"}));
    s.view.PlayerSelect(s.view.Find("D:\\Games\\Saves"));
    s.Ok();
  };
  s.dialogs.promptAnswers = {true};  // no game there: install anyway
  char result[kPathSize] = "";
  EXPECT_TRUE(BrowseForGameFolder(nullptr, result, nullptr));
  EXPECT_STREQ(result, "D:\\Games\\Saves\\");
}

TEST_F(BrowseDialogTest, CancelEscapeAndCloseLeaveTheCallersBuffer) {
  struct Way {
    const char* name;
    unsigned message;
    uintptr_t first;
  } ways[] = {
      // The dialog manager turns Escape into the Cancel command.
      {"Cancel or Escape", platform::kMsgCommand,
       Command(platform::kIdCancel, 0)},
      {"close box", platform::kMsgClose, 0},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    Session& s = Fresh();
    intptr_t answer = -1;
    s.whileOpen = [&] {
      // The edit box now differs from the caller's buffer, so a text copied out on the way to
      // closing would show.
      s.Type("D:\\Music");
      answer = s.Send(way.message, way.first);
    };
    char result[kPathSize] = "D:\\Games";
    EXPECT_FALSE(BrowseForGameFolder("t", result, result));
    EXPECT_EQ(answer, 1);
    EXPECT_STREQ(result, "D:\\Games");
  }
}

TEST_F(BrowseDialogTest, ADialogThatCannotBeCreatedReturnsFalse) {
  session->dialogs.onRunModal = nullptr;  // RunModal gives -1
  char result[kPathSize] = "D:\\Games";
  EXPECT_FALSE(BrowseForGameFolder("t", result, result));
  EXPECT_STREQ(result, "D:\\Games");
  // The image list is made before the dialog is run, so it has to be destroyed on this path too,
  // although no dialog message ever arrived.
  ASSERT_EQ(session->view.ImageLists().size(), 1u);
  EXPECT_TRUE(session->view.ImageLists()[0].destroyed);
}

TEST_F(BrowseDialogTest, MessagesTheDialogDoesNotAnswerChangeNothing) {
  // Once a browser has ended its request is gone, and until the next
  // opening message there is none: a notification then does nothing.
  session->whileOpen = [&] { session->Cancel(); };
  char ended[kPathSize] = "";
  BrowseForGameFolder(nullptr, ended, "D:\\Games");
  Session& s = Fresh();
  // Attached by hand, because no modal loop runs in this part: the tree's notifications reach the
  // procedure with no browser open.
  s.view.Attach(s.window, BrowseDialogProc, kTree);
  // An item marked as having children still to be listed. With a browser open, expanding it would
  // read the drive; here it must stay empty.
  s.view.InsertSorted(s.view.Tree(), nullptr, "D:", 0, 1,
                      platform::kChildrenDeferred);
  s.view.PlayerSelect(s.view.Find("D:"));
  s.view.PlayerExpand(s.view.Find("D:"));
  EXPECT_EQ(s.Edit(), "");
  EXPECT_EQ(s.view.Labels(s.view.Find("D:")), Strings{});
  // Drops what the setup and the first run logged, so that the last check covers the second
  // browser alone.
  files.log.clear();
  s.whileOpen = [&] {
    s.Type("typed");
    TreeItem drive = s.view.Find("D:");
    // A complete selection change, which would overwrite the edit box if it were accepted. The
    // sends below each spoil one part of it: the block, the sender, then the code.
    platform::TreeNotification note{s.view.Tree(), kTree,
                                    platform::kTreeSelectionChanged, drive};
    intptr_t fromTree = reinterpret_cast<intptr_t>(&note);
    EXPECT_EQ(s.Send(platform::kMsgNotify, kTree, 0), 0) << "no block";
    note.senderId = kEdit;
    EXPECT_EQ(s.Send(platform::kMsgNotify, kEdit, fromTree), 0)
        << "another control";
    note.senderId = kTree;
    note.code = -403;  // TVN_GETDISPINFOA
    EXPECT_EQ(s.Send(platform::kMsgNotify, kTree, fromTree), 0);
    EXPECT_EQ(s.Edit(), "typed");
    EXPECT_EQ(s.view.Labels(drive), Strings{});
    // The OK id with code 1 instead of 0 must not count as a press of the button, and code 0 from
    // the edit box is no button at all.
    EXPECT_EQ(s.Send(platform::kMsgCommand, Command(platform::kIdOk, 1)), 0);
    EXPECT_EQ(s.Send(platform::kMsgCommand, Command(kEdit, 0)), 0);
    EXPECT_EQ(s.Send(0x0200), 0);
    EXPECT_FALSE(s.dialogs.Ended(nullptr));
    s.Cancel();
  };
  char result[kPathSize] = "";
  EXPECT_FALSE(BrowseForGameFolder(nullptr, result, nullptr));
  EXPECT_EQ(files.log, Strings{}) << "nothing was listed";
}

// LocateGame's last resort: after a declined question the browser opens at
// the folder asked about.
TEST_F(BrowseDialogTest, LocateGameOpensTheBrowserAtTheDeclinedFolder) {
  // None of these folders holds the game: OK asks whether to install there
  // anyway, and No goes back to the browser.
  struct Case {
    const char* name;
    bool ok;
    const char* typed;  // null: keep what the selection put there
    bool installAnyway;
    bool located;
    const char* current;
  } cases[] = {
      {"OK on the selection, Yes", true, nullptr, true, true, "D:\\Games\\Maps"},
      {"a typed folder, Yes", true, "D:\\Music", true, true, "D:\\Music"},
      {"OK, No, then Cancel", true, nullptr, false, false, nullptr},
      {"Cancel", false, nullptr, false, false, nullptr},
  };
  // This value supplies the folder that LocateGame asks about. It exists but lacks the game, so
  // the question comes up and can be declined.
  registry.SetString("SOFTWARE\\Orvessa\\Varnholt", "DisplayDevice",
                     "D:\\Games\\Maps");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session& s = Fresh();
    // Two separate scripts: this one declines LocateGame's own question, which leads to the
    // browser, and the next answers the browser's question about installing anyway.
    s.dialogs.answers = {false};
    s.dialogs.promptAnswers = {c.installAnyway};
    s.whileOpen = [&] {
      EXPECT_EQ(s.dialogs.Caption(), "Select the location of the game");
      EXPECT_EQ(s.view.Selected(), s.view.Find("D:\\Games\\Maps"));
      EXPECT_EQ(s.Edit(), "D:\\Games\\Maps\\");
      if (c.typed != nullptr) s.Type(c.typed);
      if (c.ok) s.Ok();
      // After No the browser is still open and has to be cancelled to end the run. After Yes it
      // has already ended, and a Cancel would come too late.
      if (!s.dialogs.Ended(nullptr)) s.Cancel();
    };
    // Each case starts from a folder that none of them expects, so the check at the end shows that
    // LocateGame itself changed the current folder.
    ASSERT_TRUE(files.ChangeDir("C:\\"));
    EXPECT_EQ(LocateGame(), c.located);
    ASSERT_EQ(s.openings.size(), 1u);
    EXPECT_EQ(s.dialogs.Questions().size(), 1u);
    // OK leads to one question about installing anyway, whichever way it is answered; a plain
    // Cancel leads to none.
    EXPECT_EQ(s.dialogs.Prompts().size(), c.ok ? 1u : 0u);
    if (c.current != nullptr) {
      EXPECT_TRUE(files.IsCurrent(c.current));
    }
  }
}

}  // namespace
