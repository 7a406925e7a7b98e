#include <gtest/gtest.h>

#include <QApplication>
#include <QSet>
#include <QTest>

#include "desktop/gui/actionstore.h"
#include "desktop/gui/cmdaction.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/objectcommandglobals.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/commandtest.h"
#include "tests/desktop/gui/testutil_images.h"

namespace {

class ObjectCommandsTest : public ShortcutSettingsTest {
 protected:
  void define(QObject* parent = nullptr) { ObjectCommandGlobals::DefineObjectCommands(parent, &store); }
  CmdAction* action(const StringID& id) { return store.findAction(id); }
  ActionStore store;
};

TEST_F(ObjectCommandsTest, DefinesOneActionPerRow) {
  define();
  int count = 0;
  for (ActionStoreIterator it(store); it.hasNext();) {
    ASSERT_NE(it.next(), nullptr);
    ++count;
  }
  EXPECT_EQ(count, 125);
  EXPECT_NE(action(CMD_TOGGLE_TOOLBAR), nullptr);
  EXPECT_EQ(action(CMD_BRANCHES), nullptr) << "an id without a row";
}

TEST_F(ObjectCommandsTest, MenuTextsFollowTheSelection) {
  define();
  CmdAction* refresh = action(CMD_REFRESH_ITEM);
  struct Case {
    int count;
    const char* name;
    const char* expected;
  } cases[] = {{0, "", "&Refresh"},
               {1, "", "&Refresh Selected Item"},
               {1, "File 'a.c'", "&Refresh File 'a.c'"},
               {2, "", "&Refresh Selected Items"}};
  for (const Case& c : cases) EXPECT_EQ(refresh->defaultMenuText(c.count, c.name), QString(c.expected));
  EXPECT_EQ(action(CMD_SUBMIT)->defaultMenuText(3), QString("&Submit..."));

  CmdAction* fromTemplate = action(CMD_NEW_SPEC_TEMPLATE);
  EXPECT_EQ(fromTemplate->defaultMenuText(), QString("Cre&ate from Template..."));
  EXPECT_EQ(fromTemplate->text(), QString("Cre&ate..."));
}

TEST_F(ObjectCommandsTest, KeysAndTextsByPlatform) {
  struct Case {
    int platform;
    QKeySequence cancel;
    QKeySequence refreshAll;
    const char* reveal;
  } cases[] = {{1, QKeySequence(Qt::CTRL | Qt::Key_Period), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R), "Show in Finder"},
               {0, QKeySequence(), QKeySequence(Qt::Key_F5), "Show in File Manager"}};
  for (const Case& c : cases) {
    QxTest::ScopedPlatformID platform(c.platform);
    ActionStore fresh;
    ObjectCommandGlobals::DefineObjectCommands(nullptr, &fresh);
    EXPECT_EQ(fresh.findAction(CMD_CANCEL_OPERATION)->shortcut(), c.cancel) << c.platform;
    EXPECT_EQ(fresh.findAction(CMD_REFRESH_ALL)->shortcut(), c.refreshAll) << c.platform;
    EXPECT_EQ(fresh.findAction(CMD_REVEAL_FILE)->text(), QString(c.reveal));
    EXPECT_EQ(fresh.findAction(CMD_REFRESH_ALL)->icon().isNull(), c.platform == 1);
  }
}

// The label row and the New rows of the spec types show the icon manager's
// form icon of their type; the other rows keep theirs.
TEST_F(ObjectCommandsTest, FormIconRowsShowTheFormIconOfTheirType) {
  QxTest::ScopedPlatformID platform(0);
  QxTest::ScopedImageLoader images;
  define();
  const struct {
    const StringID* id;
    const char* image;
  } cases[] = {{&CMD_LABELS, "labels_icon"},         {&CMD_NEW_BRANCH, "branches_icon"},
               {&CMD_NEW_CHANGELIST, "pending_icon"}, {&CMD_NEW_JOB, "jobs_icon"},
               {&CMD_NEW_LABEL, "labels_icon"},       {&CMD_NEW_STREAM, "stream"},
               {&CMD_NEW_WORKSPACE, ""},             {&CMD_NEW_SPEC, ""}};
  for (const auto& c : cases) EXPECT_EQ(images.nameOf(action(*c.id)->icon()), c.image) << c.id->bytes().constData();
  EXPECT_FALSE(action(CMD_FIND_FILES)->icon().isNull());
  EXPECT_FALSE(action(CMD_SHOW_STREAM_GRAPH)->icon().isNull());
}

// Answers Folder History and History, enabling only what it is told.
class HistoryPane : public QWidget, public Responder {
  Q_OBJECT
 public:
  HistoryPane() : Responder(this) { setFocusPolicy(Qt::StrongFocus); }
  void customizeAction(const StringID& command, QAction* action) override {
    action->setEnabled(!disabled.contains(command.bytes()));
  }
  QSet<QByteArray> disabled;
  int folderHistory = 0;
  int history = 0;
 public slots:
  void submittedChangelists(QVariant) { ++folderHistory; }
  void showRevisionHistory(QVariant) { ++history; }
};

TEST_F(ObjectCommandsTest, SharedKeyRunsOneCommand) {
  struct Case {
    bool folderHistoryEnabled;
    int folderHistory;
    int history;
  } cases[] = {{true, 1, 0}, {false, 0, 1}};
  for (const Case& c : cases) {
    HistoryPane pane;
    ActionStore fresh;
    ObjectCommandGlobals::DefineObjectCommands(&pane, &fresh);
    ASSERT_EQ(fresh.findAction(CMD_SUBMITTED_CHANGELISTS)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_T));
    ASSERT_EQ(fresh.findAction(CMD_REVISION_HISTORY)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_T));
    if (!c.folderHistoryEnabled) pane.disabled.insert(CMD_SUBMITTED_CHANGELISTS.bytes());
    // Qt takes a key only for actions shown somewhere, as in a menu bar.
    pane.addAction(fresh.findAction(CMD_SUBMITTED_CHANGELISTS));
    pane.addAction(fresh.findAction(CMD_REVISION_HISTORY));
    pane.show();
    pane.activateWindow();
    QApplication::setActiveWindow(&pane);
    ASSERT_TRUE(QxTest::WaitUntil([&] { return pane.isActiveWindow(); }, 2000));
    pane.setFocus();
    // The actions aim at the pane once it has the focus.
    for (CmdAction* a : {fresh.findAction(CMD_SUBMITTED_CHANGELISTS), fresh.findAction(CMD_REVISION_HISTORY)})
      ASSERT_EQ(a->foundTarget(), &pane);
    QTest::keyClick(&pane, Qt::Key_T, Qt::ControlModifier);
    EXPECT_TRUE(QxTest::WaitUntil([&] { return pane.folderHistory + pane.history > 0; }, 1000));
    QCoreApplication::processEvents();
    EXPECT_EQ(pane.folderHistory, c.folderHistory) << c.folderHistoryEnabled;
    EXPECT_EQ(pane.history, c.history) << c.folderHistoryEnabled;
  }
}

}  // namespace

#include "objectcommands_test.moc"
