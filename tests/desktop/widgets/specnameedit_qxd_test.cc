// The spec name field of a workspace against the built qxd: the variable
// entry "Current workspace" arrives only once the connection has a valid
// client, and browsing asks for the current user's workspaces.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <memory>

#include "desktop/obj/formlistfilter.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/settings/platform.h"
#include "desktop/settings/prefs.h"
#include "desktop/settings/xmlmanager.h"
#include "desktop/shell/connectionmap.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/shell/workspaceid.h"
#include "tests/desktop/widgets/testutil_specnameedit.h"
#include "tests/desktop/shell/testutil_shellqxd.h"

namespace {

class SpecNameEditAgainstQxdTest : public ShellWorkspaceOnQxdTest {
 protected:
  void SetUp() override {
    ShellWorkspaceOnQxdTest::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so without this check the
    // client would be created on a server that may not be running.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(MakeClient("ws1"));
  }
  void TearDown() override {
    ShellWorkspaceOnQxdTest::TearDown();
  }

};

QStringList ComboRows(const QComboBox& combo) {
  QStringList rows;
  for (int i = 0; i < combo.count(); ++i) rows << combo.itemText(i);
  return rows;
}

TEST_F(SpecNameEditAgainstQxdTest, WorkspaceVariableFollowsAValidClient) {
  // Opened in ws1, then switched to no workspace.
  ASSERT_NO_FATAL_FAILURE(OpenWorkspace());
  ASSERT_TRUE(ws->context()->wait(20000));
  ASSERT_TRUE(ws->stash()->isClientValid());
  {
    // Built while the client is valid, so the variable row is there from the start. The block ends
    // its life before the workspace is switched.
    SpecNameEdit valid(Obj::CLIENT, ws.get());
    EXPECT_EQ(ComboRows(valid), (QStringList{"Browse...", "Current workspace"}));
    EXPECT_EQ(valid.itemData(1, Qt::UserRole).toString(), "$QXCLIENT");
  }
  ASSERT_TRUE(ws->changeWorkspace("", Shell::Workspace::CheckRunningOperations));
  ASSERT_FALSE(ws->stash()->isClientValid());

  // Built without a valid client, so "old" directly follows the browse row, and the update below
  // must neither add a row nor emit the signal.
  PickerRecordingEdit edit(Obj::CLIENT, ws.get());
  edit.setSpecName("old");
  EXPECT_EQ(ComboRows(edit), (QStringList{"Browse...", "old"}));
  QSignalSpy updated(&edit, &SpecNameEdit::specNameEditorMenuUpdated);
  edit.updateVariableMenuItems();
  EXPECT_EQ(updated.count(), 0);

  ASSERT_TRUE(ws->changeWorkspace("ws1", Shell::Workspace::CheckRunningOperations));
  ASSERT_TRUE(ws->stash()->isClientValid());
  // The first round inserts the variable row at index 1 and pushes "old" to 2. The second finds it
  // present, so the rows and the signal count of 1 stay as they were.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    edit.updateVariableMenuItems();
    EXPECT_EQ(ComboRows(edit), (QStringList{"Browse...", "Current workspace", "old"}));
    EXPECT_EQ(edit.firstRecentIndex(), 2);
    // 15 recent names plus the two fixed rows.
    EXPECT_EQ(edit.maxCount(), 17);
    EXPECT_EQ(updated.count(), 1) << "announced once";
  }
  edit.setCurrentIndex(1);
  EXPECT_EQ(edit.specName(), "$QXCLIENT");

  // Given only to be ignored: a workspace field asks for the current user's workspaces, so bob's
  // query must not show up in the recorded pick.
  edit.setBrowseQuery(Obj::FormListFilter::UserQuery("bob"));
  emit edit.activated(0);
  ASSERT_EQ(edit.picks.size(), 1);
  EXPECT_EQ(edit.picks[0].page, ShowPage(ShowPage::WorkspacesPage));
  EXPECT_EQ(edit.picks[0].workspace, ws.get());
  EXPECT_EQ(edit.picks[0].query, Obj::FormListFilter::CurrentUserQuery());
}

}  // namespace
