// The workspace list against the built qxd: alice's list starts from her
// own workspaces, and the host option keeps those usable on this computer
// (one without a host whose root is here); the workspaces picker and the
// user browser over the same server; pickers opened a second time, and a
// picker with nothing to select.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <string>
#include <vector>

#include "desktop/gui/panes/formdetailspane.h"
#include "desktop/obj/form.h"
#include "desktop/obj/speclistmodel.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/shell/workspaceid.h"
#include "desktop/widgets/speclistfilterwidget.h"
#include "desktop/obj/formlistfilter.h"
#include "desktop/widgets/uibrowseusersdialog.h"
#include "desktop/widgets/uiquerylists.h"
#include "desktop/widgets/uispecpicker.h"
#include "desktop/shell/views/speclistview.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/shell/testutil_shellqxd.h"

namespace {

class SpecListsAgainstQxdTest : public ShellWorkspaceOnQxdTest {
 protected:
  void SetUp() override {
    ShellWorkspaceOnQxdTest::SetUp();
    if (HasFatalFailure()) return;
    for (const char* owner : {"alice", "bob"}) {
      const std::string name = owner == std::string("alice") ? "ws1" : "ws2";
      QxOptions o;
      o.input = "Client: " + name + "\nOwner: " + owner + "\nRoot: " + Path(name) + "\nView:\n\t//depot/... //" +
                name + "/...\n";
      ASSERT_EQ(Qx({"client", "-i"}, o).status, 0) << name;
      // A workspace without a host is usable here when its root is.
      ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Path(name))));
    }
  }
  QStringList rows(const Obj::SpecListModel* model) const {
    QStringList names;
    for (int r = 0; r < model->rowCount(); ++r)
      if (Ptr<Obj::Form> f = model->formForRow(r)) names << f->name();
    return names;
  }
};

TEST_F(SpecListsAgainstQxdTest, AlicesWorkspaceListShowsHerWorkspaceWithAndWithoutTheHostOption) {
  ASSERT_NO_FATAL_FAILURE(OpenWorkspace());
  ASSERT_TRUE(ws->context()->wait(20000));
  {
    UIClientListWidget list(ws.get(), Obj::CLIENT, nullptr);
    list.init(Query());
    list.model()->connectToList();
    list.refreshList();
    ASSERT_TRUE(QxTest::WaitUntil([&] { return list.filterWidget()->matchCount() == 1; }, 20000))
        << list.filterWidget()->matchCount();
    EXPECT_EQ(rows(list.model()), QStringList{"ws1"});

    list.hostBox()->setChecked(true);
    EXPECT_FALSE(list.query().subQueryForPropertyName("Host").isNull());
    ASSERT_TRUE(ws->context()->wait(20000));
    EXPECT_TRUE(QxTest::WaitUntil([&] { return list.filterWidget()->matchCount() == 1; }, 5000))
        << list.filterWidget()->matchCount() << " " << list.model()->adjustedRowCount();
    EXPECT_EQ(rows(list.model()), QStringList{"ws1"});
  }
  ASSERT_TRUE(ws->context()->wait(20000));
}

// Alice and bob are users of the server too.
class PickersAgainstQxdTest : public SpecListsAgainstQxdTest {
 protected:
  void SetUp() override {
    SpecListsAgainstQxdTest::SetUp();
    if (HasFatalFailure()) return;
    for (const char* user : {"alice", "bob"}) {
      QxOptions o;
      o.input = std::string("User: ") + user + "\nEmail: " + user + "@example.com\nFullName: " + user + "\n";
      ASSERT_EQ(Qx({"user", "-i", "-f"}, o).status, 0) << user;
    }
    ASSERT_NO_FATAL_FAILURE(OpenWorkspace());
    ASSERT_TRUE(ws->context()->wait(20000));
  }
};

TEST_F(PickersAgainstQxdTest, TheUserBrowserListsBothUsersWithAliceCurrent) {
  QStringList listed;
  QString current;
  GuiTest::ModalWatch watch(GuiTest::ClickButton("ok", [&](QWidget* modal) {
    auto* dialog = qobject_cast<UIBrowseUsersDialog*>(modal);
    if (!dialog) return;
    const bool loaded = QxTest::WaitUntil(
        [&] { return dialog->model()->rowCount() == 2 && dialog->view()->currentIndex().isValid(); }, 20000);
    EXPECT_TRUE(loaded) << dialog->model()->rowCount();
    listed = rows(dialog->model());
    current = dialog->view()->currentIndex().data().toString();
  }));
  EXPECT_EQ(UIBrowseUsersDialog::getUser(ws->stash(), nullptr), "alice");
  listed.sort();
  EXPECT_EQ(listed, (QStringList{"alice", "bob"}));
  EXPECT_EQ(current, "alice");
  ASSERT_TRUE(ws->context()->wait(20000));
}

TEST_F(PickersAgainstQxdTest, TheWorkspacesPickerOfAlicesUsableWorkspacesDeliversWs1) {
  UISpecPicker* picker = UISpecPicker::CreateFormPicker(ShowPage(ShowPage::WorkspacesPage), ws.get(),
                                                        Obj::FormListFilter::CurrentUserAndValidHostQuery(), true,
                                                        nullptr);
  ASSERT_TRUE(picker);
  QPointer<QDialog> dialog(qobject_cast<QDialog*>(picker->parentWidget()));
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return picker->okButton()->isEnabled(); }, 20000))
      << picker->listWidget()->model()->rowCount();
  EXPECT_EQ(rows(picker->listWidget()->model()), QStringList{"ws1"});
  QStringList picked;
  QObject::connect(picker, &UISpecPicker::itemsSelected, [&](Obj::Form** forms, int count) {
    for (int i = 0; i < count; ++i) picked << forms[i]->name();
  });
  picker->okButton()->click();
  EXPECT_EQ(picked, QStringList{"ws1"});
  EXPECT_TRUE(QxTest::WaitUntil([&] { return dialog.isNull(); }));
  ASSERT_TRUE(ws->context()->wait(20000));
}

// A picker reads its list when it opens. The users, groups and depots
// lists are the connection's own, already read by an earlier picker, and
// these pickers have no filter bar whose refresh button could read them
// again.
TEST_F(PickersAgainstQxdTest, APickerOpenedAgainListsWhatWasMadeSinceTheFirstOne) {
  struct Case {
    ShowPage::PageType page;
    std::vector<std::string> command;
    std::string spec;
    const char* made;
  };
  const Case cases[] = {
      {ShowPage::UsersPage, {"user", "-i", "-f"}, "User: carol\nEmail: carol@example.com\nFullName: carol\n", "carol"},
      {ShowPage::DepotsPage, {"depot", "-i"}, "Depot: late\nType: local\nMap: late/...\n", "late"},
      {ShowPage::GroupsPage, {"group", "-i"}, "Group: late\nUsers:\n\talice\n", "late"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.made);
    // The rows of a picker once its list is read and nothing runs.
    auto listed = [&] {
      UISpecPicker* picker = UISpecPicker::CreateFormPicker(ShowPage(c.page), ws.get(), Query(), true, nullptr);
      EXPECT_TRUE(picker);
      if (!picker) return QStringList();
      QPointer<QDialog> dialog(qobject_cast<QDialog*>(picker->parentWidget()));
      Obj::SpecListModel* m = picker->listWidget()->model();
      EXPECT_TRUE(QxTest::WaitUntil(
          [&] { return m->listFinishedUpdating() && !m->list()->isUpdating() && !ws->context()->isBusy(); }, 20000));
      const QStringList names = rows(m);
      delete dialog.data();
      EXPECT_TRUE(ws->context()->wait(20000));
      return names;
    };
    EXPECT_FALSE(listed().contains(c.made));
    QxOptions o;
    o.input = c.spec;
    ASSERT_EQ(Qx(c.command, o).status, 0);
    const QStringList again = listed();
    EXPECT_TRUE(again.contains(c.made)) << again.join(' ').toStdString();
  }
}

// A list without a row to select leaves the details empty: no field shows
// its own name (the workspace field "Client") as its value. The server's
// form description is known before the picker opens, as after any earlier
// listing, so the fields are laid out at once.
TEST_F(PickersAgainstQxdTest, WithNothingSelectedTheDetailsShowNoValues) {
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !ws->stash()->formDesc(Obj::CLIENT).isNull(); }, 20000));
  const Query nobodys =
      Query::ComparisonQuery(QStringLiteral("Owner"), Query::ComparisonTypeEqualTo, QVariant(QStringLiteral("carol")));
  UISpecPicker* picker =
      UISpecPicker::CreateFormPicker(ShowPage(ShowPage::WorkspacesPage), ws.get(), nobodys, true, nullptr);
  ASSERT_TRUE(picker);
  QPointer<QDialog> dialog(qobject_cast<QDialog*>(picker->parentWidget()));
  Obj::SpecListModel* m = picker->listWidget()->model();
  ASSERT_TRUE(QxTest::WaitUntil([&] { return m->listFinishedUpdating() && !ws->context()->isBusy(); }, 20000));
  EXPECT_EQ(picker->listWidget()->filterWidget()->matchCount(), 0);
  EXPECT_FALSE(picker->okButton()->isEnabled());
  ASSERT_TRUE(picker->formDetailsPane());
  const QList<QLineEdit*> fields = picker->formDetailsPane()->findChildren<QLineEdit*>();
  ASSERT_FALSE(fields.isEmpty());
  for (QLineEdit* field : fields) EXPECT_EQ(field->text().toStdString(), "") << field->objectName().toStdString();
  delete dialog.data();
  ASSERT_TRUE(ws->context()->wait(20000));
}

}  // namespace
