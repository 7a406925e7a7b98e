// The shell workspace on a fake context: what init wires up, re-points or
// leaves to a later switch, its character set, its captions, the windows a
// switch closes, and the switch that follows the deletion of its spec.

#include "desktop/shell/shellworkspace.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCloseEvent>
#include <QDialog>
#include <QFileInfo>
#include <QMainWindow>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QSignalSpy>
#include <QWidget>

#include "desktop/definitions/qxvfilters.h"
#include "desktop/gui/commandhandler.h"
#include "desktop/gui/panes/centralsettingsfile.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/iconmanager.h"
#include "desktop/obj/change.h"
#include "desktop/obj/client.h"
#include "desktop/obj/filemanager.h"
#include "desktop/obj/label.h"
#include "desktop/obj/pendingchange.h"
#include "desktop/op/connectionchecker.h"
#include "desktop/settings/platform.h"
#include "desktop/settings/prefs.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/appprefs.h"
#include "desktop/shell/connectionmap.h"
#include "desktop/shell/windowmanager.h"
#include "desktop/shell/workspaceapplets.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/shell/testutil_shellworkspace.h"

namespace {

using ShellTest::Config;
using ShellTest::SetRate;
using ShellTest::TestShellWorkspace;

// A window that refuses to close.
class StubbornWindow : public QWidget {
 protected:
  // An ignored close event makes QWidget::close() return false and leaves the window visible.
  void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

// The text of every box shown while it lives; each is answered with Ok.
class BoxWatch {
 public:
  BoxWatch()
      : watch([this](QWidget* modal) {
          auto* box = qobject_cast<QMessageBox*>(modal);
          // A modal window that is no message box is recorded by its object name, so an unexpected
          // dialog shows up in the texts as well.
          texts << (box ? box->windowTitle() + ": " + box->text() : modal->objectName());
          if (box && box->button(QMessageBox::Ok))
            box->button(QMessageBox::Ok)->click();
          else
            modal->close();
        }) {}
  // Declared before the watch, whose callback appends to it: members are built in this order and
  // destroyed in reverse, so the list is there as long as the callback can run.
  QStringList texts;

 private:
  GuiTest::ModalWatch watch;
};

// Gives each test a workspace on a fake context and runs it as the QXV program, since captions and
// the handling of a failed check depend on the program. A test that needs another program or
// another workspace replaces them itself.
class ShellWorkspaceTest : public GuiTest::PrefsTest {
 protected:
  void SetUp() override {
    PrefsTest::SetUp();
    // The application key is global to the process; the one found here is put back in TearDown.
    appKey = Platform::getAppKey();
    Platform::SetApplication(Platform::QXVAppKey);
    ws.reset(new TestShellWorkspace);
  }
  void TearDown() override {
    // The workspace goes first, while the application key and the preferences it was built with
    // are still in place.
    ws.reset();
    Platform::SetApplication(appKey);
    PrefsTest::TearDown();
  }
  // Starts a new count from zero on the present workspace's timer. It replaces the spy handed out
  // before, so an older pointer must not be used after a second call, and a replaced workspace
  // needs a new call.
  QSignalSpy* refreshes() {
    spy.reset(new QSignalSpy(ws->timer(), &Shell::RefreshTimer::refresh));
    return spy.get();
  }

  std::unique_ptr<TestShellWorkspace> ws;
  std::unique_ptr<QSignalSpy> spy;
  Platform::AppKey appKey = Platform::NoAppKey;
};

TEST_F(ShellWorkspaceTest, ASwitchToTheSameClientClosesTheDefaultChangeAndSubmitWindowsAndAsksNothing) {
  ASSERT_EQ(ws->init(Config(), false), Op::CCS_Ok);
  Gui::WindowManager* windows = ws->windowManager();
  // The two pending windows share an object name and differ only in the change they are registered
  // for: the default change's window closes and that of change 12 stays.
  QWidget defaultPending, numberedPending, submit, other;
  defaultPending.setObjectName("UIPendingWindow");
  numberedPending.setObjectName("UIPendingWindow");
  submit.setObjectName("UISubmitWindow");
  other.setObjectName("UIJobWindow");
  const Ptr<Obj::PendingChange> change12 = Obj::PendingChange::Create(ws->stash(), "12");
  windows->registerAndShowWindow(ws->stash()->defaultChange(), &defaultPending);
  windows->registerAndShowWindow(change12, &numberedPending);
  windows->registerAndShowWindow(&submit, &submit);
  windows->registerAndShowWindow(&other, &other);
  BoxWatch boxes;
  // False because the client is already "ws" and nothing is switched, yet the windows have been
  // closed by then.
  EXPECT_FALSE(ws->changeWorkspace("ws", Shell::Workspace::CheckRunningOperations));
  EXPECT_FALSE(defaultPending.isVisible());
  EXPECT_FALSE(submit.isVisible());
  EXPECT_TRUE(numberedPending.isVisible());
  EXPECT_TRUE(other.isVisible());
  EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("\n").toStdString();
  EXPECT_EQ(ws->configuration().client(), "ws");
}

TEST_F(ShellWorkspaceTest, ASubmitWindowThatRefusesToCloseStopsTheSwitch) {
  ASSERT_EQ(ws->init(Config(), false), Op::CCS_Ok);
  StubbornWindow submit;
  submit.setObjectName("UISubmitWindow");
  ws->windowManager()->registerAndShowWindow(&submit, &submit);
  QSignalSpy changed(ws.get(), &Gui::Workspace::workspaceChanged);
  // The submit window is asked to close before anything is changed. Its refusal therefore leaves
  // the configuration and the stash on "ws" and sends no workspaceChanged, even when running
  // operations are ignored.
  EXPECT_FALSE(ws->changeWorkspace("", Shell::Workspace::IgnoreRunningOperations));
  EXPECT_TRUE(submit.isVisible());
  EXPECT_EQ(ws->configuration().client(), "ws");
  EXPECT_EQ(ws->stash()->configuration().client(), "ws");
  EXPECT_EQ(changed.count(), 0);
}

TEST_F(ShellWorkspaceTest, AnEmptyNameSwitchesToNoClientWithoutABoxAndRetitlesTheMainWindow) {
  ASSERT_EQ(ws->init(Config(), false), Op::CCS_Ok);
  QMainWindow main;
  ws->windowManager()->registerWindow(Gui::WindowManager::MainWorkspaceWindowKey(), &main, true);
  QSignalSpy changed(ws.get(), &Gui::Workspace::workspaceChanged);
  BoxWatch boxes;
  EXPECT_TRUE(ws->changeWorkspace("", Shell::Workspace::CheckRunningOperations));
  EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("\n").toStdString();
  EXPECT_EQ(ws->configuration().client(), "");
  EXPECT_EQ(ws->stash()->configuration().client(), "");
  EXPECT_EQ(changed.count(), 1);
  // Without a client its part and the comma after it drop out: "ws,  h:1666,  bob" becomes
  // "h:1666,  bob".
  EXPECT_EQ(main.windowTitle(), "h:1666,  bob - Vostrell QXV");
  // The window lives on the stack and goes before the workspace does, so it has to leave the
  // window manager here.
  ws->windowManager()->unregisterWindow(Gui::WindowManager::MainWorkspaceWindowKey(), &main);
}

TEST_F(ShellWorkspaceTest, InitOfAValidWorkspaceOnlyRepointsTheStore) {
  ASSERT_EQ(ws->init(Config(), false), Op::CCS_Ok);
  ASSERT_TRUE(ws->isValid());
  EXPECT_EQ(ws->checks, 1);
  QSignalSpy* refreshed = refreshes();
  // On a valid workspace init answers Ok without a second check and without a refresh; only the
  // stash moves on to "ws2".
  EXPECT_EQ(ws->init(Config("ws2"), false), Op::CCS_Ok);
  EXPECT_EQ(ws->checks, 1);
  EXPECT_EQ(refreshed->count(), 0);
  EXPECT_EQ(ws->stash()->configuration().client(), "ws2");
  // Wired once: the file manager's call refreshes once.
  emit ws->stash()->fileManager()->refreshAll();
  // Had the second init connected the signal again, this would be 2.
  EXPECT_EQ(refreshed->count(), 1);
}

TEST_F(ShellWorkspaceTest, AClosedWorkspaceOpensAgainOnANewContextWiredOnce) {
  ASSERT_EQ(ws->init(Config(), false), Op::CCS_Ok);
  ws->setCharset("utf8");
  // Kept to look at the old context after closed(), which shuts it down; the next init has to
  // bring one that is not shut down.
  Op::Context* first = ws->context();
  ws->closed();
  EXPECT_FALSE(ws->isValid());
  EXPECT_TRUE(first->isShutdown());
  // Closing writes the character set to the workspace's own preferences, without a call to save().
  EXPECT_EQ(Prefs::Value<QString>(Prefs::WS(ShellTest::kScope, Shell::WORKSPACE_CHARSET), QString()), "utf8");
  QSignalSpy* refreshed = refreshes();
  ASSERT_EQ(ws->init(Config(), false), Op::CCS_Ok);
  EXPECT_TRUE(ws->isValid());
  EXPECT_FALSE(ws->context()->isShutdown());
  EXPECT_EQ(ws->checks, 2);
  // One refresh from the second init, and below one more for the file manager's signal. A
  // connection left over or made twice would push the count above 2.
  EXPECT_EQ(refreshed->count(), 1);
  emit ws->stash()->fileManager()->refreshAll();
  EXPECT_EQ(refreshed->count(), 2);
}

TEST_F(ShellWorkspaceTest, TheModifiedFileIconFollowsItsPreference) {
  const Prefs::Path pref = Prefs::FQ(Gui::USE_DISTINCT_ICON_FOR_MODIFIED_FILES);
  const struct {
    const char* name;
    // Three states, because a preference never set has to behave like off and is not the same as a
    // saved false.
    int saved;  // -1: unset
    bool used;
  } cases[] = {{"unset", -1, false}, {"on", 1, true}, {"off", 0, false}};
  for (const auto& c : cases) {
    // What an earlier workspace left must not decide.
    Gui::IconManager::SetUseModifiedFileIcon(!c.used);
    if (c.saved < 0)
      Prefs::RemoveVariant(pref);
    else
      Prefs::SetValue<bool>(pref, c.saved == 1);
    // Building the workspace is enough to apply the preference; init is not called.
    TestShellWorkspace w;
    EXPECT_EQ(Gui::IconManager::UsesModifiedFileIcon(), c.used) << c.name;
    // The living workspace follows a later change as well.
    Prefs::SetValue<bool>(pref, !c.used);
    EXPECT_EQ(Gui::IconManager::UsesModifiedFileIcon(), !c.used) << c.name << ", then changed";
  }
  // The icon setting is static and outlasts the workspaces, so it is left off for the tests that
  // follow.
  Gui::IconManager::SetUseModifiedFileIcon(false);
}

TEST_F(ShellWorkspaceTest, TheSavedCharacterSetUnlessNoneOrTheConfigurationNamesOne) {
  // A saved "none" counts as nothing saved. A character set in the configuration wins over the
  // saved one: "utf8" saved and "iso8859-1" given yields "iso8859-1".
  const struct {
    const char* saved;  // the preference
    const char* given;  // the configuration's
    const char* used;
  } cases[] = {{"", "", ""},
               {"none", "", ""},
               {"none", "iso8859-1", "iso8859-1"},
               {"utf8", "", "utf8"},
               {"utf8", "iso8859-1", "iso8859-1"}};
  for (const auto& c : cases) {
    TestShellWorkspace w;
    // Written after the workspace was built and before init, so it is init that reads it.
    Prefs::SetValue<QString>(Prefs::WS(ShellTest::kScope, Shell::WORKSPACE_CHARSET), c.saved);
    Op::Configuration config = Config();
    config.setCharset(c.given);
    ASSERT_EQ(w.init(config, false), Op::CCS_Ok);
    EXPECT_EQ(w.configuration().charset(), c.used) << c.saved << "/" << c.given;
    EXPECT_EQ(w.context()->configuration().charset(), c.used) << c.saved << "/" << c.given;
  }
  // What a workspace saves, a later one reads.
  {
    TestShellWorkspace w;
    ASSERT_EQ(w.init(Config(), false), Op::CCS_Ok);
    w.setCharset("shiftjis");
    // setCharset reaches the context at once and does not wait for the next init.
    EXPECT_EQ(w.context()->configuration().charset(), "shiftjis");
    w.setConfiguration(Config("ws3"));
    EXPECT_EQ(w.configuration().charset(), "shiftjis") << "an empty character set keeps the one held";
    w.save();
  }
  // A separate workspace on the same scope, so it can know "shiftjis" only from what was saved.
  TestShellWorkspace later;
  ASSERT_EQ(later.init(Config(), false), Op::CCS_Ok);
  EXPECT_EQ(later.configuration().charset(), "shiftjis");
}

TEST_F(ShellWorkspaceTest, ARejectedOrUnreachableWorkspaceByProgram) {
  // Every program is told the failure, whatever else init does with it.
  const struct {
    Op::CheckConnectionStatus status;
    bool unreachable;
    Platform::AppKey program;
    // When false, init does not refresh and the file manager's signal is not heard either, so the
    // count stays 0. When true it goes to 1 and then to 2. An unreachable server still gets the
    // wiring; a rejected workspace does not.
    bool wired;         // refreshed by init, and by the file manager
    // A missing or unloaded client leads to the switch, but not in the command line program. An
    // unknown user or a general error leaves the client as it is.
    bool switchQueued;  // to no client
  } cases[] = {
      {Op::CCS_NoSuchClient, false, Platform::QXVAppKey, false, true},
      {Op::CCS_NoSuchClient, false, Platform::QXVCommandLineAppKey, false, false},
      {Op::CCS_ClientIsUnloaded, false, Platform::QXSandboxConfigAppKey, false, true},
      {Op::CCS_NoSuchUser, false, Platform::QXVAppKey, false, false},
      {Op::CCS_GeneralError, true, Platform::QXVAppKey, true, false},
      {Op::CCS_NoSuchClient, true, Platform::QXVAppKey, true, true},
  };
  for (const auto& c : cases) {
    Platform::SetApplication(c.program);
    TestShellWorkspace w;
    QSignalSpy refreshed(w.timer(), &Shell::RefreshTimer::refresh);
    // The outcome the workspace's connection check is to report; it has to be set before init runs
    // the check.
    w.statuses = {c.status};
    w.unreachable = c.unreachable;
    EXPECT_EQ(w.init(Config(), false), c.status) << c.status << " " << c.program;
    EXPECT_EQ(w.lastCheckStatus(), c.status);
    EXPECT_FALSE(w.isValid());
    EXPECT_EQ(w.configuration().client(), "ws") << "a switch waits for the event loop";
    EXPECT_EQ(refreshed.count(), c.wired ? 1 : 0) << c.status << " " << c.program;
    emit w.stash()->fileManager()->refreshAll();
    EXPECT_EQ(refreshed.count(), c.wired ? 2 : 0) << c.status << " " << c.program;
    // Runs the queued switch. Until here the caller of init still sees the client it asked for.
    QCoreApplication::processEvents();
    EXPECT_EQ(w.configuration().client(), c.switchQueued ? "" : "ws") << c.status << " " << c.program;
  }
}

TEST_F(ShellWorkspaceTest, CaptionsByPlatformAndForASandbox) {
  // On the Mac the program name at the end is left off, an empty client drops its part, and a
  // sandbox puts "Sandbox - " in front of whatever remains.
  const struct {
    int platform;
    bool sandbox;
    const char* client;
    const char* caption;
  } cases[] = {
      {Platform::OtherID, false, "ws", "ws,  h:1666,  bob - Vostrell QXV"},
      {Platform::MacID, false, "ws", "ws,  h:1666,  bob"},
      {Platform::OtherID, false, "", "h:1666,  bob - Vostrell QXV"},
      {Platform::OtherID, true, "ws", "Sandbox - ws,  h:1666,  bob - Vostrell QXV"},
      {Platform::MacID, true, "ws", "Sandbox - ws,  h:1666,  bob"},
  };
  for (const auto& c : cases) {
    QxTest::ScopedPlatformID id(c.platform);
    TestShellWorkspace w;
    ASSERT_EQ(w.init(Config(c.client), false), Op::CCS_Ok);
    Op::TagDict info;
    info.insert("serverAddress", "h:1666");
    // Whether this tag is in the server's answer is all that separates the sandbox rows from the
    // others.
    if (c.sandbox) info.insert("qxsandboxBrokerVersion", "1");
    w.fake()->script("info", FakeContext::Answer{{info}, {}});
    // The caption takes the sandbox from the server's answer, so the scripted info has to be
    // fetched before the caption is read.
    Op::ConnectionChecker(w.context()).check(Op::CheckPortOnly);
    EXPECT_EQ(w.getCaption(), c.caption);
    // The Qt property and the method have to give the same text.
    EXPECT_EQ(w.property("caption").toString(), w.caption());
  }
}

TEST_F(ShellWorkspaceTest, ASpecDeletedInAViewsSignalSwitchesToNoClientAfterTheSignal) {
  ASSERT_EQ(ws->init(Config(), false), Op::CCS_Ok);
  const Ptr<Obj::Form> current(new Obj::Client(ws->stash(), "ws"));
  // Only the deletion of the client spec the workspace is on concerns it. This one has another
  // name, and the label below has the same name but another type.
  const Ptr<Obj::Form> another(new Obj::Client(ws->stash(), "ws2"));
  const Ptr<Obj::Form> label(new Obj::Label(ws->stash(), "ws"));
  QObject view;
  QString clientInSignal;
  // Any signal of a plain object will do: setObjectName emits it synchronously, so the deletions
  // happen while a view's signal is still being delivered.
  QObject::connect(&view, &QObject::objectNameChanged, [&] {
    for (const Ptr<Obj::Form>& form : {another, label, current}) ws->stash()->emitFormDeleted(form.get());
    clientInSignal = ws->configuration().client();
  });
  view.setObjectName("deleting");
  EXPECT_EQ(clientInSignal, "ws");
  // The signal has returned and the client is still "ws": the switch is queued and needs the event
  // loop, which the wait below runs. Switching inside the signal would change the workspace
  // beneath the view that is emitting.
  EXPECT_EQ(ws->configuration().client(), "ws");
  ASSERT_TRUE(QxTest::WaitUntil([&] { return ws->configuration().client().isEmpty(); }));
}

// Records the objects of the spec commands it is handed.
class OpenSpecHandler : public Gui::CommandHandler {
 public:
  explicit OpenSpecHandler(QStringList* opened) : opened(opened) {}
  bool handle(const Gui::Command& command, Gui::Workspace*, const QVariant&) override {
    // A command may carry no object; that is recorded as "none" rather than followed as a null
    // pointer.
    const Ptr<Obj::Object> o = command.getObject();
    *opened << (o ? QString::number(o->objectType()) + ":" + o->name() : QString("none"));
    return true;
  }

 private:
  QStringList* opened;
};

TEST_F(ShellWorkspaceTest, AValidSpecOpensAsTheChangeTypeItsStatusSays) {
  ASSERT_EQ(ws->init(Config(), false), Op::CCS_Ok);
  // Declared before the handler map, so it outlives the handlers that write to it.
  QStringList opened;
  Gui::CommandHandlerMap handlers;
  handlers.registerHandler(CMD_OPEN_SPEC, new OpenSpecHandler(&opened));
  // The status decides and not the class: a PendingChange marked "submitted" opens as type 1, and
  // a plain Change marked "pending" as type 7. A label keeps its own type, and a form not marked
  // valid opens nothing.
  const struct {
    Ptr<Obj::Form> form;
    const char* status;
    bool valid;
    const char* opened;  // type:name, empty for nothing opened
  } cases[] = {
      {Ptr<Obj::Form>(new Obj::Change(ws->stash(), "12")), "pending", true, "7:12"},
      {Ptr<Obj::Form>(new Obj::Change(ws->stash(), "13")), "submitted", true, "1:13"},
      {Obj::PendingChange::Create(ws->stash(), "14"), "submitted", true, "1:14"},
      {Obj::PendingChange::Create(ws->stash(), "15"), "pending", true, "7:15"},
      {Obj::PendingChange::Create(ws->stash(), "16"), "pending", false, ""},
      {Ptr<Obj::Form>(new Obj::Label(ws->stash(), "rel")), "", true, "6:rel"},
  };
  for (const auto& c : cases) {
    opened.clear();
    c.form->setValue("Status", c.status);
    if (c.valid) c.form->markValid(true);
    // Called by name through the meta object. A renamed slot or a changed signature returns false
    // and ends the test here, instead of looking like a spec that did not open.
    ASSERT_TRUE(QMetaObject::invokeMethod(ws.get(), "onOpenValidSpec", Q_ARG(Obj::Object*, c.form.get())));
    EXPECT_EQ(opened, *c.opened ? QStringList{c.opened} : QStringList()) << c.form->name().toStdString();
  }
}

TEST_F(ShellWorkspaceTest, ThePasswordDialogRunsWithRefreshingStopped) {
  SetRate(10);
  ASSERT_EQ(ws->init(Config(), false), Op::CCS_Ok);
  ASSERT_TRUE(ws->refreshTimer()->isActive());
  // Starts as true, the wrong answer, so a dialog that never appears cannot pass for one that
  // stopped the refreshing.
  bool refreshingDuring = true;
  QString kind;
  Qt::WindowModality modality = Qt::NonModal;
  GuiTest::ModalWatch watch([&](QWidget* modal) {
    refreshingDuring = ws->refreshTimer()->isActive();
    kind = modal->metaObject()->className();
    modality = modal->windowModality();
    // Ends the dialog's modal run so that changePassword can return; no password is changed.
    qobject_cast<QDialog*>(modal)->reject();
  });
  ws->changePassword();
  EXPECT_EQ(watch.seen(), 1);
  EXPECT_EQ(kind, "Gui::ChangePasswordDialog");
  EXPECT_EQ(modality, Qt::WindowModal);
  EXPECT_FALSE(refreshingDuring);
  // Refreshing resumes after a rejected dialog too, with the full 10 * 60000 ms.
  EXPECT_TRUE(ws->refreshTimer()->isActive());
  EXPECT_EQ(ws->refreshTimer()->interval(), 600000);
}

TEST_F(ShellWorkspaceTest, WithoutAppletsHookThereIsNoManagerNorSettingsFile) {
  // The hook is global, so one left installed by another test would make the two null results
  // below meaningless.
  ASSERT_EQ(Shell::WorkspaceApplets::Installed(), nullptr);
  ASSERT_EQ(ws->init(Config(), false), Op::CCS_Ok);
  // Null is a regular answer of both getters, and their callers have to expect it.
  EXPECT_EQ(ws->networkAccessManager(), nullptr);
  EXPECT_EQ(ws->centralSettingsFile(), nullptr);
}

class NeverLoaded : public CentralSettingsFile {
 public:
  bool isLoaded() const override { return false; }
  QStringList entryPointsAsStrings(const QString&) const override { return {}; }
};

// Records what the workspaces ask of it; installed while it lives.
class RecordingApplets : public Shell::WorkspaceApplets {
 public:
  RecordingApplets() { Install(this); }
  // Clears the hook rather than restoring an earlier one, so two of these must not be alive at the
  // same time.
  ~RecordingApplets() override { Install(nullptr); }

  QNetworkAccessManager* createNetworkAccessManager(Shell::Workspace* workspace) override {
    managersFor << workspace;
    // Handed over without a parent; it is the workspace that takes it as its child, which the test
    // checks.
    return new QNetworkAccessManager;
  }
  CentralSettingsFile* createCentralSettingsFile(Shell::Workspace* workspace) override {
    auto* file = new NeverLoaded;
    file->setParent(workspace);
    made << file;
    return file;
  }
  void loadCentralSettings(Shell::Workspace* workspace, CentralSettingsFile* file) override {
    // Only notes the request. The file is never loaded, so the tests count requests and not
    // results.
    loads << qMakePair(workspace, file);
  }

  QList<Shell::Workspace*> managersFor;
  // Guarded pointers turn null when a file is deleted, which is how a test sees that it went with
  // its workspace.
  QList<QPointer<CentralSettingsFile>> made;
  QList<QPair<Shell::Workspace*, CentralSettingsFile*>> loads;
};

TEST_F(ShellWorkspaceTest, TheAppletsHookMakesOneManagerOnDemandAndTheSettingsFileWithTheWorkspace) {
  const bool webkit = Platform::IsWebkitCompatible();
  // Has to be set before the workspace is built, because the settings file is made in its
  // constructor.
  Platform::SetWebkitCompatible(true);
  {
    RecordingApplets hook;
    // The workspace from SetUp was built before the hook was installed and has no settings file,
    // so it is replaced.
    ws.reset(new TestShellWorkspace);
    ASSERT_EQ(hook.made.size(), 1);
    EXPECT_EQ(ws->centralSettingsFile(), hook.made.at(0).data());
    EXPECT_EQ(hook.made.at(0)->parent(), ws.get());
    EXPECT_TRUE(hook.managersFor.isEmpty()) << "the manager waits for its first use";

    QNetworkAccessManager* manager = ws->networkAccessManager();
    ASSERT_TRUE(manager);
    EXPECT_EQ(manager->parent(), ws.get());
    // The second request returns the same manager, and the hook is asked only once.
    EXPECT_EQ(ws->networkAccessManager(), manager);
    EXPECT_EQ(hook.managersFor, QList<Shell::Workspace*>{ws.get()});

    QPointer<QNetworkAccessManager> managerKept(manager);
    // Destroyed while the hook is still installed; the guarded pointers then show that the manager
    // and the settings file went as its children.
    ws.reset();
    EXPECT_TRUE(managerKept.isNull());
    EXPECT_TRUE(hook.made.at(0).isNull()) << "the settings file goes with its workspace";
  }
  Platform::SetWebkitCompatible(webkit);
}

TEST_F(ShellWorkspaceTest, InitStartsTheSettingsLoadOnceForAConfigurationWithAppletsOn) {
  const bool webkit = Platform::IsWebkitCompatible();
  // Each of the last three rows takes away one condition: a configuration that is not empty, the
  // applets feature, or the web engine when the workspace is built. Any one missing means no load.
  const struct {
    const char* name;
    bool empty;
    bool webkit;     // at the workspace's construction
    bool appletsOn;  // switched after it
    int loads;
  } cases[] = {
      {"configured", false, true, true, 1},
      {"empty configuration", true, true, true, 0},
      {"applets switched off", false, true, false, 0},
      {"no web engine", false, false, true, 0},
  };
  for (const auto& c : cases) {
    Platform::SetWebkitCompatible(c.webkit);
    RecordingApplets hook;
    ws.reset(new TestShellWorkspace);
    // Switched off after construction, so the settings file may already exist; it is init that
    // must not load it.
    if (!c.appletsOn) ws->setFeatureEnabled(Gui::Features::QXVAPPLETS, false);
    ws->init(c.empty ? Op::Configuration() : Config(), false);
    // A second init only re-points the valid connection.
    ws->init(c.empty ? Op::Configuration() : Config(), false);
    // Init ran twice, so the 1 in the first row also says that the second call asks for no further
    // load. It is an ASSERT because the first entry is read next.
    ASSERT_EQ(hook.loads.size(), c.loads) << c.name;
    if (c.loads) {
      EXPECT_EQ(hook.loads.at(0).first, ws.get());
      EXPECT_EQ(hook.loads.at(0).second, ws->centralSettingsFile());
    }
    // The workspace goes before the hook does, which is destroyed at the end of this pass.
    ws.reset();
  }
  Platform::SetWebkitCompatible(webkit);
}

TEST_F(ShellWorkspaceTest, TheFilterStoreIsSavedWhenTheWorkspaceGoes) {
  // Taken while a workspace exists, because the path and the later reading need the scope after it
  // has gone.
  const QString scope = ws->scopeName();
  const QString saved = root() + QLatin1Char('/') + scope + QStringLiteral("/filters.xml");
  ws.reset();
  EXPECT_FALSE(QFileInfo::exists(saved)) << "a store nobody asked for writes nothing";

  ws.reset(new TestShellWorkspace);
  // The first call creates the store. The workspace destroyed above never made this call and so
  // left no file.
  QXVFilters* filters = ws->filterPrefs();
  ASSERT_TRUE(filters);
  EXPECT_EQ(ws->filterPrefs(), filters) << "one store per workspace";
  filters->setFilterList(Obj::FILE, QXVFilters::PathList, {"//depot/a/...", "/home/u"});
  filters->setLastFilter(Obj::FILE, QXVFilters::PathList, "/home/u");
  EXPECT_EQ(filters->getFilterList(Obj::FILE, QXVFilters::PathList), (QStringList{"//depot/a/...", "/home/u"}));
  EXPECT_FALSE(QFileInfo::exists(saved)) << "nothing reaches the disk before the workspace goes";
  // Destroying the workspace is what writes the filters; no save is called.
  ws.reset();
  ASSERT_TRUE(QFileInfo::exists(saved));
  // A new store on the same scope, built after the workspace has gone, so the list and the last
  // filter can only come from the file.
  QXVFilters reread(scope);
  EXPECT_EQ(reread.getFilterList(Obj::FILE, QXVFilters::PathList), (QStringList{"//depot/a/...", "/home/u"}));
  EXPECT_EQ(reread.getLastFilter(Obj::FILE, QXVFilters::PathList), "/home/u");
}

}  // namespace
