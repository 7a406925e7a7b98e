// The workspace base on recording fake contexts: what init makes once and
// keeps, the check it repeats while the user asks, how it decides whether
// streams are on, what refresh asks of the depot list; and the error
// prompter made for a workspace.

#include "desktop/shell/workspace.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QWidget>
#include <deque>
#include <memory>
#include <vector>

#include "desktop/gui/errorprompter.h"
#include "desktop/gui/selectionmanager.h"
#include "desktop/gui/thumbnailprovider.h"
#include "desktop/obj/depot.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/streamsniffer.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/windowmanager.h"
#include "desktop/shell/workspaceviewoptions.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/obj/fakecontext.h"
#include "tests/desktop/obj/testutil_obj.h"

namespace {

Op::Configuration Config(const QString& port, const QString& user = "alice", const QString& client = "ws") {
  Op::Configuration c;
  c.setPort(port);
  c.setUser(user);
  c.setClient(client);
  return c;
}

// A workspace whose stores sit on fake contexts, whose connection check
// answers from a script (and leaves the server at a protocol level), and
// whose error explanations answer from a script too.
class TestWorkspace : public Gui::Workspace {
 public:
  // Level 31 is the default because, when online, it leaves streams on and makes the workspace
  // follow the depot list; at 30 it does neither.
  explicit TestWorkspace(int level = 31) : Workspace(QStringLiteral("0001Clients"), nullptr), level(level) {}
  // The contexts member is destroyed before the base class destructor runs, so the store that sits
  // on one of them has to be let go here, while its context still exists.
  ~TestWorkspace() override { setStash(nullptr); }

  // The context of the newest store, or null until init has made the first one.
  FakeContext* fake() const { return contexts.empty() ? nullptr : contexts.back().get(); }

  // Answers for checkConnection, used up from the front. Once the queue is empty, each further
  // check answers CCS_Ok.
  std::deque<Op::CheckConnectionStatus> statuses;
  // Answers for showError, used up from the front. An empty queue means no retry, so a test that
  // scripts nothing can't loop.
  std::deque<bool> retries;
  int checks = 0;
  std::vector<Op::CheckConnectionStatus> shown;
  int level;

 protected:
  // Each new store gets its own context, and the earlier contexts stay alive in the vector. A test
  // can therefore compare a replaced context's address with the new one without the address being
  // reused.
  Obj::Stash* createStash() override {
    contexts.emplace_back(new FakeContext);
    return new Obj::Stash(scopeName(), contexts.back().get());
  }
  // The server level is put on the context before a status is returned, so it is there for init to
  // read whichever status the script gives.
  Op::CheckConnectionStatus checkConnection() override {
    ++checks;
    Op::ServerProtocol p;
    p.setServerVersion(level);
    fake()->setServerProtocol(p);
    if (statuses.empty()) return Op::CCS_Ok;
    const Op::CheckConnectionStatus s = statuses.front();
    statuses.pop_front();
    return s;
  }
  bool showError(Op::CheckConnectionStatus status) override {
    shown.push_back(status);
    if (retries.empty()) return false;
    const bool again = retries.front();
    retries.pop_front();
    return again;
  }

 private:
  std::vector<std::unique_ptr<FakeContext>> contexts;
};

// Hands back the list that the workspace itself listens to, since both go through the same store.
// That lets a test emit updated() on it in place of a real answer.
Ptr<Obj::FormList> Depots(Gui::Workspace& ws) { return ws.stash()->formListForType(Obj::DEPOT); }

// With an empty configuration init still builds the store and context but returns CCS_GeneralError
// without calling checkConnection, which the count of 0 checks shows.
TEST(WorkspaceTest, AnEmptyConfigurationMakesTheStoreAndAsksNothing) {
  TestWorkspace ws;
  EXPECT_FALSE(ws.context());
  EXPECT_FALSE(ws.stash());
  EXPECT_EQ(ws.init(Op::Configuration(), false), Op::CCS_GeneralError);
  ASSERT_TRUE(ws.stash());
  ASSERT_EQ(ws.context(), ws.fake());
  // Queued commands are delivered first, so the empty record proves that none was waiting.
  ws.fake()->deliver();
  EXPECT_TRUE(ws.fake()->records.isEmpty());
  EXPECT_EQ(ws.checks, 0);
  EXPECT_EQ(ws.selectionManager()->parent(), &ws);
  EXPECT_EQ(ws.windowManager()->parent(), &ws);
  ASSERT_TRUE(ws.thumbnailProvider());
  EXPECT_EQ(ws.thumbnailProvider()->parent(), &ws);
  ASSERT_TRUE(ws.workspaceViewOptions());
  EXPECT_EQ(ws.workspaceViewOptions()->parent(), &ws);
}

class WorkspaceSettingsTest : public GuiTest::PrefsTest {};

TEST_F(WorkspaceSettingsTest, InitRestoresTheViewOptionsOfThatWorkspace) {
  Prefs::SetValue<QString>(Prefs::WS("0001Clients", Gui::SORT_OPTION), "size");
  Prefs::SetValue<int>(Prefs::WS("0001Clients", Gui::FILE_VIEW_OPTION), Gui::FileViewOption_LargeThumb);
  // A value under another workspace's scope, which must not show up in the options of 0001Clients.
  Prefs::SetValue<QString>(Prefs::WS("0002Clients", Gui::SORT_OPTION), "date");
  TestWorkspace ws;
  Gui::WorkspaceViewOptions* options = ws.workspaceViewOptions();
  EXPECT_EQ(options->sortOption(), "name") << "not before init";
  ws.init(Op::Configuration(), false);
  EXPECT_EQ(options->sortOption(), "size");
  EXPECT_EQ(options->fileViewOption(), Gui::FileViewOption_LargeThumb);
  // Nothing is stored for this option, so it shows the default that restore applies, which differs
  // from the value a new options object holds.
  EXPECT_EQ(options->depotViewOption(), Gui::DepotViewOption_Unfiltered);
}

TEST(WorkspaceTest, ASecondInitKeepsWhatTheFirstMadeAndAShutContextIsReplaced) {
  TestWorkspace ws;
  ASSERT_EQ(ws.init(Config("127.0.0.1:1"), false), Op::CCS_Ok);
  Obj::Stash* stash = ws.stash();
  Op::Context* context = ws.context();
  Op::ErrorPrompter* prompter = context->errorPrompter();
  ASSERT_TRUE(qobject_cast<Gui::ErrorPrompter*>(prompter));
  EXPECT_EQ(qobject_cast<Gui::ErrorPrompter*>(prompter)->stash(), stash);
  ASSERT_EQ(context->findChildren<Obj::StreamSniffer*>().size(), 1);
  Obj::StreamSniffer* sniffer = context->findChildren<Obj::StreamSniffer*>().first();

  // Only the user changes. The store takes the new configuration in place, so pointers to the
  // store, context, prompter and sniffer held elsewhere stay good, while the connection is checked
  // again.
  ASSERT_EQ(ws.init(Config("127.0.0.1:1", "bob"), false), Op::CCS_Ok);
  EXPECT_EQ(ws.stash(), stash);
  EXPECT_EQ(ws.context(), context);
  EXPECT_EQ(context->errorPrompter(), prompter);
  // Comparing the whole list shows both that the old sniffer is still there and that the second
  // init added no other.
  EXPECT_EQ(context->findChildren<Obj::StreamSniffer*>(), QList<Obj::StreamSniffer*>{sniffer});
  EXPECT_EQ(stash->configuration().user(), "bob");
  EXPECT_EQ(ws.checks, 2);

  // A context that has been shut down can't be used again, so the next init has to build a new one
  // and give it its own sniffer and prompter.
  ASSERT_TRUE(context->shutdown(5000));
  ASSERT_EQ(ws.init(Config("127.0.0.1:1"), false), Op::CCS_Ok);
  EXPECT_NE(ws.context(), context);
  EXPECT_FALSE(ws.context()->isShutdown());
  EXPECT_EQ(ws.context()->findChildren<Obj::StreamSniffer*>().size(), 1);
  EXPECT_TRUE(qobject_cast<Gui::ErrorPrompter*>(ws.context()->errorPrompter()));
}

// The first check answers CCS_NeedPassword and showError takes the scripted true, so a second
// check runs and answers CCS_Ok. That status goes to showError as well, where the empty queue
// answers false and ends the loop.
TEST(WorkspaceTest, TheCheckRepeatsWhileTheUserAsksToTryAgain) {
  TestWorkspace ws;
  ws.statuses = {Op::CCS_NeedPassword, Op::CCS_Ok};
  ws.retries = {true};
  EXPECT_EQ(ws.init(Config("127.0.0.1:1"), false), Op::CCS_Ok);
  EXPECT_EQ(ws.checks, 2);
  EXPECT_EQ(ws.shown, (std::vector<Op::CheckConnectionStatus>{Op::CCS_NeedPassword, Op::CCS_Ok}));
}

TEST(WorkspaceTest, StreamsFollowTheServerLevelTheDepotListAndTheOfflineFlag) {
  // Offline, the level has no effect: 30 and 31 both leave streams on, and the depot list is not
  // followed. Online, 30 switches streams off at once, while 31 leaves them on until the list has
  // its say.
  const struct {
    int level;
    bool offline;
    bool streamsAfterInit;   // the workspace's switch
    bool contextStreams;     // the context's after init
    bool depotListFollowed;  // a depot update sets the switch
  } cases[] = {{31, false, true, true, true}, {30, false, false, false, false}, {30, true, true, true, false},
               {31, true, true, true, false}};
  for (const auto& c : cases) {
    TestWorkspace ws(c.level);
    EXPECT_EQ(ws.init(Config("127.0.0.1:1"), c.offline), Op::CCS_Ok);
    EXPECT_EQ(ws.checks, 1) << "the check runs offline too";
    EXPECT_EQ(ws.isFeatureEnabled(Gui::Features::STREAMS), c.streamsAfterInit) << c.level << c.offline;
    EXPECT_EQ(ws.context()->streamsEnabled(), c.contextStreams) << c.level << c.offline;
    ws.fake()->deliver();
    EXPECT_TRUE(ws.fake()->commandLines().isEmpty()) << "listening fetches nothing";
    // Sets the context's switch apart from the workspace's, then announces a depot update. A
    // workspace that follows the list copies the false; one that doesn't keeps the value it had
    // after init.
    ws.context()->setStreamsEnabled(false);
    emit Depots(ws)->updated();
    EXPECT_EQ(ws.isFeatureEnabled(Gui::Features::STREAMS), c.depotListFollowed ? false : c.streamsAfterInit)
        << c.level << c.offline;
    // The switch has to follow in both directions, so a later update with streams on in the
    // context turns the feature back on.
    if (c.depotListFollowed) {
      ws.context()->setStreamsEnabled(true);
      emit Depots(ws)->updated();
      EXPECT_TRUE(ws.isFeatureEnabled(Gui::Features::STREAMS));
    }
  }
}

// Both workspaces are alive together, so a switch kept in shared state would turn streams off for
// the level 31 one too.
TEST(WorkspaceTest, AnOldServerSwitchesStreamsOffForItsOwnWorkspaceOnly) {
  TestWorkspace old(30);
  TestWorkspace current(31);
  ASSERT_EQ(old.init(Config("127.0.0.1:1"), false), Op::CCS_Ok);
  ASSERT_EQ(current.init(Config("127.0.0.1:2"), false), Op::CCS_Ok);
  EXPECT_FALSE(old.isFeatureEnabled(Gui::Features::STREAMS));
  EXPECT_TRUE(current.isFeatureEnabled(Gui::Features::STREAMS));
  EXPECT_FALSE(old.features()->isFeatureEnabled(Gui::Features::STREAMS));
}

TEST(WorkspaceTest, RefreshRevalidatesTheDepotListOnlyFromLevel31AndWhenItIsOld) {
  // The clock is shared by both rounds and never set back. This does no harm, because each round
  // has a new workspace with its own depot list and only the time since that list's fetch counts.
  ManualClock clock;
  for (int level : {30, 31}) {
    TestWorkspace ws(level);
    ASSERT_EQ(ws.init(Config("127.0.0.1:1"), false), Op::CCS_Ok);
    QSignalSpy all(&ws, &Gui::Workspace::refreshAll);
    // The advances add up, while depotsSent is a running total. The refreshes come at 0, 1000 and
    // 2001 after the start of the round: the first fetches the list, the second finds it fresh
    // enough, and the third fetches it again.
    const struct {
      qint64 advance;
      int depotsSent;  // from level 31
    } steps[] = {{0, 1}, {1000, 1}, {1001, 2}};
    for (const auto& s : steps) {
      clock.advance(s.advance);
      ws.refresh();
      ws.fake()->deliver();
      EXPECT_EQ(ws.fake()->commandLines().filter(QRegularExpression("^depots")).size(), level > 30 ? s.depotsSent : 0)
          << level << " +" << s.advance;
    }
    // refreshAll is emitted on every refresh, whether or not the depot list was asked for and at
    // either level.
    EXPECT_EQ(all.count(), 3);
  }
}

TEST(WorkspaceTest, ItsPrompterUsesItsStoreItsMainWindowAndSwitchesItsWindowsOff) {
  TestWorkspace ws;
  ASSERT_EQ(ws.init(Config("127.0.0.1:1"), false), Op::CCS_Ok);
  Gui::ErrorPrompter prompter(&ws);
  EXPECT_EQ(prompter.stash(), ws.stash());
  // No main window is registered yet. The same prompter finds it further down, so the window is
  // looked up when asked for, not when the prompter is made.
  EXPECT_EQ(prompter.parentWindow(), nullptr);
  // The main window stays open through group operations, so the prompt
  // over it stays usable.
  QWidget main, other;
  ws.windowManager()->registerWindow(Gui::WindowManager::MainWorkspaceWindowKey(), &main, true);
  ws.windowManager()->registerWindow(&other, &other);
  EXPECT_EQ(prompter.parentWindow(), &main);

  bool otherDisabled = false, mainEnabled = false;
  QWidget* parentOfPrompt = nullptr;
  // The watch has to be in place before the prompt opens, because promptLoginPassword blocks until
  // its dialog closes. The enabled states are recorded inside the callback, the only point where
  // the dialog is up.
  GuiTest::ModalWatch watch(GuiTest::ClickButton("reject", [&](QWidget* modal) {
    otherDisabled = !other.isEnabled();
    mainEnabled = main.isEnabled();
    parentOfPrompt = modal->parentWidget();
  }));
  EXPECT_FALSE(prompter.promptLoginPassword(Config("h:1666", "bob"), Op::Message()));
  EXPECT_EQ(watch.seen(), 1);
  EXPECT_TRUE(otherDisabled);
  EXPECT_TRUE(mainEnabled);
  EXPECT_EQ(parentOfPrompt, &main);
  // Once the prompt has closed, the windows it switched off are usable again, even though it was
  // rejected.
  EXPECT_TRUE(main.isEnabled());
  EXPECT_TRUE(other.isEnabled());
  // Both widgets are destroyed before ws, so they are unregistered first and the manager is not
  // left with pointers to dead windows.
  ws.windowManager()->unregisterWindow(Gui::WindowManager::MainWorkspaceWindowKey(), &main);
  ws.windowManager()->unregisterWindow(&other, &other);
}

TEST(WorkspaceTest, ThePromptOverAMainWindowTheManagerSwitchesOffStaysUsable) {
  TestWorkspace ws;
  ASSERT_EQ(ws.init(Config("127.0.0.1:1"), false), Op::CCS_Ok);
  Gui::ErrorPrompter prompter(&ws);
  QWidget main;
  // With false as the last argument the main window is switched off with the group. The dialog has
  // it as parent, so this checks that the parent's disabled state doesn't reach the dialog.
  ws.windowManager()->registerWindow(Gui::WindowManager::MainWorkspaceWindowKey(), &main, false);
  bool mainDisabled = false, promptEnabled = false;
  GuiTest::ModalWatch watch(GuiTest::ClickButton("accept", [&](QWidget* modal) {
    mainDisabled = !main.isEnabled();
    promptEnabled = modal->isEnabled();
    // The password is typed before the accept button is clicked, and newPassword() returns it
    // after the dialog has closed.
    if (auto* field = modal->findChild<QLineEdit*>(QStringLiteral("password"))) field->setText("s3cret");
  }));
  EXPECT_TRUE(prompter.promptLoginPassword(Config("h:1666", "bob"), Op::Message()));
  EXPECT_EQ(watch.seen(), 1);
  EXPECT_TRUE(mainDisabled);
  EXPECT_TRUE(promptEnabled);
  EXPECT_EQ(prompter.newPassword(), "s3cret");
  EXPECT_TRUE(main.isEnabled());
  ws.windowManager()->unregisterWindow(Gui::WindowManager::MainWorkspaceWindowKey(), &main);
}

}  // namespace
