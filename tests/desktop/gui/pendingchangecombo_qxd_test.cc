// The pending change combo against the built qxd: alice's change 12 and
// the default change of ws1 as items, and a new change that the server
// then lists.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "desktop/gui/pendingchangecombo.h"
#include "desktop/obj/object.h"
#include "desktop/shell/workspace.h"
#include "tests/desktop/obj/testutil_stashqxd.h"

namespace {

// Each test starts with workspace ws1 and numbered change 12 on the server, and with the inherited
// stash connected as alice. A failed ASSERT in SetUp keeps the test body from running.
class PendingChangeComboAgainstQxdTest : public StashOnQxdTest {
 protected:
  void SetUp() override {
    StashOnQxdTest::SetUp();
    QxOptions o;
    o.client = "ws1";
    o.input = "Client: ws1\nOwner: alice\nRoot: " + Path("ws1") + "\nView:\n\t//depot/... //ws1/...\n";
    // The client has to exist before the change form below names it in its Client field.
    ASSERT_EQ(Qx({"client", "-i"}, o).status, 0);
    // The next change the server numbers is 12.
    ASSERT_EQ(Qx({"counter", "-f", "change", "11"}, o).status, 0);
    o.input = "Change: new\nClient: ws1\nUser: alice\nStatus: new\nDescription:\n\tfix build\n";
    const QxResult made = Qx({"change", "-i"}, o);
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_NE(made.out.find("Change 12 created"), std::string::npos) << made.out;
    ASSERT_TRUE(ConnectStash("alice", "ws1"));
  }
};

TEST_F(PendingChangeComboAgainstQxdTest, TheWorkspacesChangesAreOfferedAndANewOneIsMade) {
  auto* workspace = new Gui::Workspace(QStringLiteral("comboQxd"), nullptr);
  // release() hands the stash over, so the fixture's own pointer is empty from here on.
  workspace->setStash(stash.release());
  {
    // The inner block destroys the combo before the workspace it was initialised with is deleted.
    Gui::PendingChangeCombo combo;
    QSignalSpy updated(&combo, &Gui::PendingChangeCombo::changesUpdated);
    combo.init(workspace, false, QString());
    ASSERT_TRUE(QxTest::WaitUntil([&] { return updated.count() > 0; }, 20000));
    QStringList items;
    for (int i = 0; i < combo.count(); ++i) items << combo.itemText(i);
    EXPECT_EQ(items, (QStringList{"New", "default", "12  fix build"}));
    EXPECT_EQ(combo.currentText(), "default");

    QSignalSpy ready(&combo, &Gui::PendingChangeCombo::newChangeReady);
    combo.createNewChange("Reconciled offline work");
    ASSERT_TRUE(QxTest::WaitUntil([&] { return ready.count() == 1; }, 20000));
    // Change 12 took the last number, so the server gives the new one 13.
    EXPECT_EQ(ready.at(0).at(0).toString(), "13");
  }
  delete workspace;

  // A separate command asks the server itself, which shows that change 13 exists there and was not
  // merely reported by the signal.
  QxOptions o;
  o.client = "ws1";
  const QxResult changes = Qx({"changes"}, o);
  ASSERT_EQ(changes.status, 0) << changes.err;
  EXPECT_NE(changes.out.find("Change 13 "), std::string::npos) << changes.out;
  EXPECT_NE(changes.out.find("Reconciled offline work"), std::string::npos) << changes.out;
  EXPECT_NE(changes.out.find("Change 12 "), std::string::npos) << changes.out;
}

}  // namespace
