// The user browser over the fake-context store: the connection's user or
// the first row preselected, Cancel and Escape, OK only once the list is
// in, its columns, a server that refuses the listing, and the dialog on
// screen.

#include "desktop/widgets/uibrowseusersdialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "desktop/obj/form.h"
#include "desktop/obj/speclistmodel.h"
#include "desktop/shell/views/speclistview.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/widgets/testutil_speclists.h"

namespace {

using Obj::Testing::FormStore;

// Runs the user browser against scripted server answers, mostly through the blocking static
// getUser and twice on a dialog built directly. A test that cares who is connected calls connectAs
// first and users after it, because connectAs opens a fresh store and scripts set earlier would
// not be in it. While getUser blocks, a ModalWatch callback acts on the dialog, usually by way of
// CurrentOnceLoaded, which waits for the list before reading the current row. Several tests end by
// checking that no override cursor is left.
struct UIBrowseUsersDialogTest : SpecListsTest::ListTest {
  // The listing answers these users, whatever the server level asks.
  void users(const QStringList& names) {
    spec("user", {"User", "Email", "FullName", "Access"});
    FakeContext::Answer a;
    for (const QString& n : names)
      a.rows << FormStore::Row({{"User", n}, {"Email", n + "@example.com"}, {"FullName", n.toUpper()},
                                {"Access", "1700000000"}, {"Update", "1700000000"}});
    // The three forms of the command get the same rows, so the tests hold whichever one the list
    // sends.
    for (const char* line : {"users", "users -a", "users -a -l"}) store->context.script(line, a);
    // Each user's own spec, which the rows read once they are shown: a
    // user the server does not answer for is taken for deleted.
    for (int i = 0; i < names.size(); ++i)
      store->context.script("user -o " + names[i], FakeContext::Answer{{a.rows[i]}, {}});
  }
  // A fresh store whose connection is the user's, settled before a list is read.
  void connectAs(const QString& user) {
    // Opening again gives each round its own store, so a user list read in an earlier round cannot
    // satisfy this one.
    open();
    Op::Configuration c = store->context.configuration();
    c.setUser(user);
    store->context.setConfiguration(c);
    // The connection's own requests are answered here, before a dialog adds its listing to them. A
    // failed ASSERT leaves this method only, not the calling test.
    ASSERT_TRUE(store->context.deliver());
    QCoreApplication::processEvents();
  }
  // The name of the current row once the list is in and OK is enabled.
  static QString CurrentOnceLoaded(QWidget* modal) {
    auto* dialog = qobject_cast<UIBrowseUsersDialog*>(modal);
    // The failure texts in parentheses are no user's name, so a comparison in the caller fails and
    // shows which stage went wrong.
    if (!dialog) return QStringLiteral("(not the browser)");
    const auto loaded = [dialog] {
      // Rows, a valid current index and an enabled OK need not arrive together, so the wait is for
      // all three.
      return dialog->okButton()->isEnabled() && dialog->model()->rowCount() > 0 &&
             dialog->view()->currentIndex().isValid();
    };
    if (!QxTest::WaitUntil(loaded)) return QStringLiteral("(never loaded)");
    return dialog->view()->currentIndex().data().toString();
  }
};

TEST_F(UIBrowseUsersDialogTest, TheConnectionsUserOrElseTheFirstRowIsCurrent) {
  struct Case {
    const char* user;
    QStringList listed;
    const char* current;
  };
  // With cat connected, who is not listed, the first row ann is expected. Bob stands second, so
  // getting him shows that the connection's user was looked up and not merely the first row taken.
  const Case cases[] = {
      {"cat", {"ann", "bob"}, "ann"},
      {"bob", {"ann", "bob"}, "bob"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    connectAs(QLatin1String(c.user));
    users(c.listed);
    QString current;
    // The watch must exist before getUser is called, as that call does not return until the dialog
    // is closed.
    GuiTest::ModalWatch watch(GuiTest::ClickButton("ok", [&](QWidget* modal) { current = CurrentOnceLoaded(modal); }));
    EXPECT_EQ(UIBrowseUsersDialog::getUser(stash, nullptr), QLatin1String(c.current));
    EXPECT_EQ(current, QLatin1String(c.current));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    ASSERT_TRUE(store->context.deliver());
  }
}

TEST_F(UIBrowseUsersDialogTest, CancelAndEscapeGiveNothing) {
  connectAs("bob");
  users({"ann", "bob"});
  {
    // Each opening has a watch in its own block, so the first one is gone before the second dialog
    // appears.
    GuiTest::ModalWatch watch(
        GuiTest::ClickButton("cancel", [](QWidget* modal) { EXPECT_EQ(CurrentOnceLoaded(modal), "bob"); }));
    EXPECT_EQ(UIBrowseUsersDialog::getUser(stash, nullptr), QString());
  }
  {
    GuiTest::ModalWatch watch([](QWidget* modal) {
      EXPECT_EQ(CurrentOnceLoaded(modal), "bob") << "a second opening loads as the first";
      QTest::keyClick(modal, Qt::Key_Escape);
    });
    EXPECT_EQ(UIBrowseUsersDialog::getUser(stash, nullptr), QString());
    // Exactly one modal came up, so Escape closed the browser without a further prompt.
    EXPECT_EQ(watch.seen(), 1);
  }
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(UIBrowseUsersDialogTest, OkWaitsForTheListAndTheColumnsAreFixed) {
  users({"ann"});
  // Built and shown directly instead of through getUser, so control returns between the steps and
  // the states before, during and after loading can be checked in turn.
  UIBrowseUsersDialog dialog(nullptr);
  EXPECT_EQ(dialog.objectName(), "browseUsers");
  EXPECT_EQ(dialog.windowTitle(), "Select User");
  EXPECT_EQ(dialog.minimumWidth(), 600);
  EXPECT_EQ(dialog.windowModality(), Qt::WindowModal);
  // The mask leaves out window flags that are not of interest here, so additional ones do not fail
  // the check.
  EXPECT_EQ(dialog.windowFlags() & (Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint),
            Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
  dialog.init(stash);
  Shell::SpecListView* view = dialog.view();
  EXPECT_EQ(view->objectName(), "users");
  EXPECT_FALSE(dialog.okButton()->isEnabled());
  EXPECT_TRUE(dialog.okButton()->isDefault());
  EXPECT_TRUE(view->ignoresDoubleClick());
  EXPECT_EQ(view->contextMenuPolicy(), Qt::PreventContextMenu);
  EXPECT_FALSE(view->header()->sectionsMovable());
  EXPECT_EQ(view->columnWidth(0), 160);
  QStringList titles;
  // Hidden sections are skipped, so the count of 4 is of the columns a user sees.
  for (int i = 0; i < view->model()->columnCount(); ++i)
    if (!view->header()->isSectionHidden(i)) titles << view->model()->headerData(i, Qt::Horizontal).toString();
  EXPECT_EQ(titles.size(), 4) << qPrintable(titles.join('|'));
  // value(0) gives an empty string when there are no titles; the size check above does not stop
  // the test.
  EXPECT_EQ(titles.value(0), "User");
  // Nothing is fetched before the dialog shows.
  EXPECT_TRUE(store->commands("users").isEmpty());
  dialog.show();
  EXPECT_TRUE(dialog.hasWaitCursor());
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_FALSE(dialog.okButton()->isEnabled());
  // Until this call the listing is unanswered, which is what holds the dialog in the waiting state
  // checked just before.
  ASSERT_TRUE(store->context.deliver());
  EXPECT_TRUE(QxTest::WaitUntil([&] { return dialog.okButton()->isEnabled(); }));
  EXPECT_FALSE(dialog.hasWaitCursor());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(dialog.getUser(), "ann");
  dialog.hide();
}

TEST_F(UIBrowseUsersDialogTest, OnTheMacItIsASheet) {
  // Set before the dialog is constructed, as the window type is read straight after construction.
  QxTest::ScopedPlatformID mac(1);
  UIBrowseUsersDialog dialog(nullptr);
  EXPECT_EQ(dialog.windowType(), Qt::Sheet);
  EXPECT_EQ(dialog.windowModality(), Qt::WindowModal);
}

TEST_F(UIBrowseUsersDialogTest, ARefusedListingIsToldOverThePageAndGivesNothing) {
  users({"ann", "bob"});
  Op::TagDict info;
  // A name with markup in it shows that the message prints the name as it stands and does not
  // render it as bold.
  info.insert("userName", "<b>bob</b>");
  store->context.script("info", FakeContext::Answer{{info}, {}});
  // Runs info so that the connection knows the user name, which the refusal quotes.
  store->context.scheduleTask(Op::Operation::Create(Op::OP_INFO));
  ASSERT_TRUE(store->context.deliver());
  store->setMaxPerm(Op::MaxPermNone);
  QWidget page;
  page.show();
  QStringList seen;
  // The box has to be closed here or getUser would keep waiting. Each box adds three strings to
  // seen, so the comparison below also fails if the refusal is told twice.
  GuiTest::ModalWatch watch([&](QWidget* modal) {
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      seen << box->text() << (box->parentWidget() == &page ? "over the page" : "elsewhere")
           << (box->textFormat() == Qt::PlainText ? "plain" : "markup");
      box->button(QMessageBox::Ok)->click();
    }
  });
  EXPECT_EQ(UIBrowseUsersDialog::getUser(stash, &page), QString());
  EXPECT_EQ(seen, (QStringList{"User '<b>bob</b>' does not have permission to browse users.", "over the page",
                               "plain"}));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_FALSE(store->commands("users").isEmpty()) << "its list load still started";
}

TEST_F(UIBrowseUsersDialogTest, OnScreenSelectUserOverBobAndAnn) {
  connectAs("bob");
  users({"bob", "ann"});
  QStringList headers;
  QString shot;
  int width = 0;
  GuiTest::ModalWatch watch(GuiTest::ClickButton("ok", [&](QWidget* modal) {
    EXPECT_EQ(CurrentOnceLoaded(modal), "bob");
    auto* dialog = qobject_cast<UIBrowseUsersDialog*>(modal);
    if (!dialog) return;
    // The grab below needs a window that is really on screen, so exposure is awaited first.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
    QHeaderView* header = dialog->view()->header();
    for (int i = 0; i < header->count(); ++i)
      if (!header->isSectionHidden(i)) headers << header->model()->headerData(i, Qt::Horizontal).toString();
    // Copied out now, because the dialog is not available to the test after getUser returns.
    width = header->sectionSize(0);
    EXPECT_EQ(dialog->windowTitle(), "Select User");
    shot = GuiTest::SaveGrab(dialog);
  }));
  EXPECT_EQ(UIBrowseUsersDialog::getUser(stash, nullptr), "bob");
  EXPECT_EQ(headers.size(), 4) << qPrintable(headers.join('|'));
  EXPECT_EQ(width, 160);
  EXPECT_FALSE(shot.isEmpty());
}

}  // namespace
