// Application preferences: the recent connections list, the cached file
// list switches following the settings, and when a workspace is reused.

#include "desktop/shell/appprefs.h"

#include <gtest/gtest.h>

#include <QSet>
#include <memory>

#include "desktop/obj/stash.h"
#include "desktop/settings/platform.h"
#include "desktop/settings/prefs.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/workspace.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/obj/fakecontext.h"

namespace {

class AppPrefsTest : public GuiTest::PrefsTest {
 protected:
  void TearDown() override {
    Platform::SetApplication(Platform::NoAppKey);
    PrefsTest::TearDown();
  }
  static void Store(const QStringList& list) {
    Prefs::SetValue<QStringList>(Prefs::FQ(Gui::RECENT_CONNECTIONS), list);
  }
};

TEST_F(AppPrefsTest, RecentConnectionsKeepFiveDistinctEntriesNewestFirst) {
  const struct {
    const char* what;
    QStringList before;
    QString added;
    QStringList after;
  } cases[] = {
      {"the third moves to the head", {"a", "b", "c", "d"}, "c", {"c", "a", "b", "d"}},
      {"a sixth drops the oldest", {"a", "b", "c", "d", "e"}, "f", {"f", "a", "b", "c", "d"}},
      {"empty changes nothing", {"a", "b"}, "", {"a", "b"}},
      {"into an empty list", {}, "a", {"a"}},
      {"the head stays", {"a", "b"}, "a", {"a", "b"}},
      {"twice stored comes out once", {"a", "b", "a", "c"}, "d", {"d", "a", "b", "c"}},
      {"more than five stored", {"a", "b", "c", "d", "e", "f", "g"}, "b", {"b", "a", "c", "d", "e"}},
  };
  for (const auto& c : cases) {
    Store(c.before);
    Gui::AddRecentConnection(c.added);
    const QStringList got = Gui::GetRecentConnections();
    EXPECT_EQ(got, c.after) << c.what;
    EXPECT_LE(got.size(), 5) << c.what;
    EXPECT_EQ(got.size(), QSet<QString>(got.begin(), got.end()).size()) << c.what;
  }
}

TEST_F(AppPrefsTest, TheFileListSwitchesFollowTheSettingsWithoutARestart) {
  Prefs::SetValue<bool>(Prefs::FQ(Gui::SHOW_FILE_TYPES), true);
  Prefs::SetValue<bool>(Prefs::FQ(Gui::SHOW_FILE_REVISIONS), true);
  Gui::AppPrefs::Init();
  const struct {
    const char* key;
    bool value;
    bool types;
    bool revisions;
  } steps[] = {{Gui::SHOW_FILE_TYPES, false, false, true},
               {Gui::SHOW_FILE_REVISIONS, false, false, false},
               {Gui::SHOW_FILE_TYPES, true, true, false},
               {Gui::SHOW_FILE_REVISIONS, true, true, true}};
  for (const auto& s : steps) {
    Prefs::SetValue<bool>(Prefs::FQ(s.key), s.value);
    EXPECT_EQ(Gui::AppPrefs::ShowFileTypes(), s.types) << s.key << s.value;
    EXPECT_EQ(Gui::AppPrefs::ShowFileRevisions(), s.revisions) << s.key << s.value;
  }
}

TEST_F(AppPrefsTest, TheFileListSwitchesFollowTheManagerThatReplacedTheFirst) {
  Prefs::SetValue<bool>(Prefs::FQ(Gui::SHOW_FILE_TYPES), false);
  ASSERT_FALSE(Gui::AppPrefs::ShowFileTypes());
  delete Prefs::pRawManager;
  Prefs::pRawManager = new Prefs::Manager;
  Prefs::SetValue<bool>(Prefs::FQ(Gui::SHOW_FILE_TYPES), true);
  EXPECT_TRUE(Gui::AppPrefs::ShowFileTypes()) << "read again from the new manager";
  Prefs::SetValue<bool>(Prefs::FQ(Gui::SHOW_FILE_TYPES), false);
  EXPECT_FALSE(Gui::AppPrefs::ShowFileTypes()) << "its changes followed";
  Prefs::SetValue<bool>(Prefs::FQ(Gui::SHOW_FILE_REVISIONS), false);
  EXPECT_FALSE(Gui::AppPrefs::ShowFileRevisions());
}

// A workspace on a fake context that is a sandbox connection or not.
class SandboxWorkspace : public Gui::Workspace {
 public:
  explicit SandboxWorkspace(bool sandbox) : Workspace(QStringLiteral("s"), nullptr) {
    context.setUser(QStringLiteral("alice"));
    setStash(new Obj::Stash(QString(), &context));
    if (!sandbox) return;
    // What an info through the broker says of it.
    std::unique_ptr<Op::Operation> info(Op::Operation::Create(Op::OP_INFO));
    emit context.schedulingOperation(*info);
    Op::TagDict row;
    row.insert(QStringLiteral("qxsandboxBrokerVersion"), QStringLiteral("QXSANDBOX/1"));
    emit info->taggedData(*info, row);
  }
  ~SandboxWorkspace() override { setStash(nullptr); }
  FakeContext context;
};

TEST_F(AppPrefsTest, AWorkspaceIsReusedFromTheCommandLineOrForASandboxUnlessTheSettingSays) {
  const struct {
    int stored;  // -1: unset
    bool commandLine;
    bool sandbox;
    bool reused;
  } cases[] = {{-1, true, false, true},  {-1, false, false, false}, {-1, false, true, true},
               {0, true, false, false},  {0, false, true, true},    {1, false, false, true}};
  for (const auto& c : cases) {
    if (c.stored < 0)
      Prefs::RemoveVariant(Prefs::FQ(Gui::REASSOCIATE_WS));
    else
      Prefs::SetValue<bool>(Prefs::FQ(Gui::REASSOCIATE_WS), c.stored == 1);
    Platform::SetApplication(c.commandLine ? Platform::QXVCommandLineAppKey : Platform::QXVAppKey);
    SandboxWorkspace ws(c.sandbox);
    EXPECT_EQ(Gui::AppPrefs::ReuseWorkspace(&ws), c.reused) << c.stored << c.commandLine << c.sandbox;
  }
}

}  // namespace
