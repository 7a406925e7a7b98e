// The central server page's checks against the built qxd: //depot/main,
// the stream //s/main, dev's workspace ws viewing //depot/main/..., the
// stream workspace sw on //s/main and wat, whose view holds an escaped at
// sign. Each refusal comes with its own words, the paths reach the wizard
// unescaped, an unchanged Next opens no connection, and a login asked for
// goes through the prompter and leaves dev's ticket.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QScreen>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWizard>
#include <unistd.h>

#include "desktop/gui/charsetcombo.h"
#include "desktop/gui/panes/formdetailspane.h"
#include "desktop/obj/form.h"
#include "desktop/obj/objecttype.h"
#include "desktop/obj/stash.h"
#include "desktop/op/connectionpool.h"
#include "desktop/op/context.h"
#include "desktop/sandboxconfig/sandboxcentralserverpage.h"
#include "desktop/settings/platform.h"
#include "desktop/settings/prefs.h"
#include "desktop/settings/xmlmanager.h"
#include "desktop/shell/connectionmap.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/obj/speclistmodel.h"
#include "desktop/shell/views/speclistview.h"
#include "desktop/widgets/speclistfilterwidget.h"
#include "desktop/widgets/uibrowseusersdialog.h"
#include "desktop/widgets/uilistwidget.h"
#include "desktop/widgets/uispecpicker.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/sandboxconfig/testutil_centralpage.h"
#include "tests/desktop/sandboxconfig/testutil_qxd.h"
#include "tests/desktop/sandboxconfig/testutil_sandboxconfig.h"

namespace {

using Replication = QPair<QStringList, ReplicationViewModes::EViewMode>;

// Runs the wizard page against a live server and judges each step by the error string, the page's
// own widgets and a recording provider that keeps the replications and charsets handed to it. The
// fixture first turns the settings to a temporary directory and fills the server with users, a
// stream and workspaces. A test then builds a page, through Page() or under a parent widget of its
// own, and drives it by direct calls or button clicks. Counts of opened links, taken before and
// after a step, tell whether an earlier check was reused. Modal dialogs are answered by a watch
// installed before the call that opens them, because that call does not return until they close.
class CentralServerPageOnQxdTest : public SandboxQxdTest {
 protected:
  void SetUp() override {
    SandboxQxdTest::SetUp();
    // An ASSERT that fails in the base SetUp returns from that function only, so without this
    // check the lines below would go on with a half-made server.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(settings.isValid());
    // The directory is redirected before the manager is made and before a page exists, so the
    // test's code does not start out on the settings of whoever runs it.
    XMLManager::setConfigDir(settings.path());
    Prefs::pRawManager = new Prefs::Manager;
    // The application key is shared by the whole process. The old one is kept here so that
    // TearDown can put it back for the tests that follow.
    appKey = Platform::getAppKey();
    Platform::SetApplication(Platform::QXSandboxConfigAppKey);

    Ok({"user", "-i", "-f"}, At("dev", "admin", "User:\tdev\nEmail:\tdev@example.com\nFullName:\tdev\n"));
    Depot("s", "stream");
    Ok({"stream", "-i"}, At("alice", "admin",
                            "Stream:\t//s/main\nOwner:\talice\nName:\tmain\nParent:\tnone\n"
                            "Type:\tmainline\nDescription:\n\tMain.\nPaths:\n\tshare ...\n"));
    Client("ws", "dev", "//depot/main/... //ws/main/...");
    // %40 is the escaped form of an at sign, which a depot path cannot hold as it is because it
    // introduces a revision there. The tests expect the page to hand it on as a plain a@b.
    Client("wat", "dev", "//depot/a%40b/... //wat/a%40b/...");
    QxOptions streamClient = At("dev", "sw", "Client:\tsw\nOwner:\tdev\nRoot:\t" + Path("sw") + "\nStream:\t//s/main\n");
    // This client is entered by hand instead of through Client(): it names a Stream in place of a
    // view, and the streams flag is set on the options of this one command.
    streamClient.streams = true;
    Ok({"client", "-i"}, streamClient);
    // The page takes host and port apart, so only the text after the last colon is kept:
    // "localhost:1666" gives "1666". With no colon rfind returns npos, npos + 1 wraps to 0 and the
    // whole string is taken.
    port_ = QString::fromStdString(port.substr(port.rfind(':') + 1));
  }
  void TearDown() override {
    // The page goes first, while the preferences, the application key and the server it was built
    // on are still there. The steps after it take back what SetUp did.
    page.reset();
    Platform::SetApplication(appKey);
    delete Prefs::pRawManager;
    // The pointer is global, so it is cleared after the delete rather than left pointing at freed
    // memory.
    Prefs::pRawManager = nullptr;
    XMLManager::unloadModule(QLatin1String(Shell::CONNECTIONMAPMODULE));
    XMLManager::setConfigDir(QString());
    SandboxQxdTest::TearDown();
  }
  // The page linked to the server as user.
  SandboxCentralServerPage* Page(const QString& user = QStringLiteral("dev"), const QString& client = QString(),
                                 const QString& stream = QString()) {
    // The new page is constructed before reset deletes the old one, so the two overlap for a
    // moment. A test that needs the old page gone first calls page.reset() itself.
    page.reset(new SandboxCentralServerPage(&provider));
    page->init(QStringLiteral("localhost"), port_, user, QString(), client, stream);
    return page.get();
  }
  // Hands its arguments straight to validate, so they may differ from what the page's fields show.
  // The result comes back through ok, apart from the text, so that a test can check the verdict
  // and the message separately.
  QString Validate(const QString& user, const QString& workspace, const QString& stream, bool* ok = nullptr) {
    QString error;
    const bool passed = page->validate("localhost", port_, user, QString(), workspace, stream, error);
    if (ok) *ok = passed;
    return error;
  }
  // findChild returns null for a name it does not find, and callers use the result at once, so
  // renaming a widget on the page crashes these tests instead of failing an expectation.
  QRadioButton* Radio(const char* name) const { return page->findChild<QRadioButton*>(QLatin1String(name)); }
  QLineEdit* Edit(const char* name) const { return page->findChild<QLineEdit*>(QLatin1String(name)); }

  QTemporaryDir settings;
  // Declared before the page, which is given its address, so that the provider is also destroyed
  // after it. Its lists grow over a whole test and are not cleared between the rows of a table.
  RecordingCentralProvider provider;
  std::unique_ptr<SandboxCentralServerPage> page;
  QString port_;

 private:
  Platform::AppKey appKey = Platform::NoAppKey;
};

TEST_F(CentralServerPageOnQxdTest, EachRefusalComesWithItsOwnWords) {
  struct Case {
    const char* name;
    QString user, workspace, stream;
    const char* radio;
    QString error;
  };
  // The two empty rows pass the same user and the same empty names. Only the checked radio button
  // differs, and it alone decides whether a workspace or a stream is reported as missing.
  const Case cases[] = {
      {"unknown user", "nobody", "ws", "", "workspaceRadioButton", "User 'nobody' not found."},
      {"workspace and stream", "dev", "ws", "//s/main", "workspaceRadioButton",
       "Workspace and stream cannot be specified at the same time. Please provide either workspace or stream."},
      {"empty workspace", "dev", "", "", "workspaceRadioButton", "A workspace name must be provided."},
      {"empty stream", "dev", "", "", "streamLabel", "A stream name must be provided."},
      {"unknown workspace", "dev", "nows", "", "workspaceRadioButton", "Workspace 'nows' not found."},
      {"unknown stream", "dev", "", "//s/none", "streamLabel", "Stream '//s/none' does not exist."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets a fresh page, so no row can be answered from what an earlier one had checked.
    Page(c.user);
    Radio(c.radio)->setChecked(true);
    bool ok = true;
    EXPECT_EQ(Validate(c.user, c.workspace, c.stream, &ok), c.error);
    EXPECT_FALSE(ok);
    // The provider is shared by all rows, so this also shows that none of the earlier refusals
    // handed anything on. The page must not keep a workspace after a refusal either.
    EXPECT_TRUE(provider.replications.isEmpty());
    EXPECT_FALSE(page->getWorkspace());
  }
}

TEST_F(CentralServerPageOnQxdTest, AWorkspaceHandsItsViewAndAStreamWorkspaceItsStream) {
  Page("dev", "ws");
  bool ok = false;
  EXPECT_EQ(Validate("dev", "ws", "", &ok), "");
  ASSERT_TRUE(ok);
  // An ASSERT, because the next line indexes the list and must not run when it is empty.
  ASSERT_EQ(provider.replications.size(), 1);
  EXPECT_EQ(provider.replications[0],
            Replication(QStringList{"//depot/main/... //ws/main/..."}, ReplicationViewModes::vm_NewReplication));
  // A list holding one empty string, not an empty list: the charset is handed on even when the
  // server needs none.
  EXPECT_EQ(provider.charsets, QStringList{""});
  ASSERT_TRUE(page->getWorkspace());
  EXPECT_FALSE(page->isValidStream());

  EXPECT_EQ(Validate("dev", "wat", "", &ok), "");
  ASSERT_TRUE(ok);
  EXPECT_EQ(provider.replications.last().first, QStringList{"//depot/a@b/... //wat/a@b/..."});

  // Only the workspace name is given, yet the page ends up on the stream. It reads //s/main from
  // sw, checks the stream button, fills the stream field and hands on //s/main/... in stream mode
  // instead of the workspace's view lines.
  EXPECT_EQ(Validate("dev", "sw", "", &ok), "");
  ASSERT_TRUE(ok);
  EXPECT_TRUE(Radio("streamLabel")->isChecked());
  EXPECT_EQ(Edit("streamLineEdit")->text(), "//s/main");
  EXPECT_EQ(provider.replications.last(),
            Replication(QStringList{"//s/main/..."}, ReplicationViewModes::vm_Stream));
  // The decorated name puts the stream's Name field before its path in brackets, here main and
  // //s/main.
  EXPECT_EQ(page->getStreamDecoratedName(), "main (//s/main)");
  EXPECT_TRUE(page->isValidStream());

  // The page now names the stream alone, which the cache does not hold.
  EXPECT_EQ(page->getWorkspaceName(), "");
  EXPECT_EQ(page->getStreamName(), "//s/main");
  // The counter covers the whole process and is not reset between tests, so only the difference
  // between two readings means anything.
  const int links = Op::ConnectionPool::LinksOpenedInProcess();
  ASSERT_TRUE(page->validatePage());
  EXPECT_GT(Op::ConnectionPool::LinksOpenedInProcess(), links);
  EXPECT_EQ(provider.replications.last(),
            Replication(QStringList{"//s/main/..."}, ReplicationViewModes::vm_Stream));
}

TEST_F(CentralServerPageOnQxdTest, NextAgainWithTheSameValuesOpensNoConnection) {
  Page("dev", "ws");
  ASSERT_TRUE(page->validatePage());
  const std::shared_ptr<Shell::Workspace> first = page->getWorkspace();
  ASSERT_TRUE(first);
  // Commands still running in the background could open a link of their own. Waiting for the
  // context to finish keeps them out of the count taken next.
  ASSERT_TRUE(first->context()->wait(20000));
  const int links = Op::ConnectionPool::LinksOpenedInProcess();
  const int charsets = provider.charsets.size();
  ASSERT_TRUE(page->validatePage());
  EXPECT_EQ(Op::ConnectionPool::LinksOpenedInProcess(), links);
  // The second Next hands the replication over again, equal to the first, although nothing was
  // fetched. The charset is not handed over a second time, which the size check below covers.
  ASSERT_EQ(provider.replications.size(), 2);
  EXPECT_EQ(provider.replications[1], provider.replications[0]);
  EXPECT_EQ(provider.charsets.size(), charsets);
  // Holding first keeps the earlier workspace alive, so a new one could not be given the same
  // address and equal pointers really mean the same object.
  EXPECT_EQ(page->getWorkspace(), first);
}

TEST_F(CentralServerPageOnQxdTest, AUnicodeServerAsksForACharsetBeforeItGoesOn) {
  // The server is stopped while its database is switched to Unicode, then started again. port_ was
  // read in SetUp and is used unchanged, so this relies on the restart keeping the port.
  KillServer();
  ASSERT_EQ(QxdMode({"-xi"}).status, 0);
  RestartServer();
  Page("dev", "ws");
  {
    // The first dialog is rejected, which must end in the message below. The braces end this watch
    // before the next one is installed, so the two do not both answer a dialog.
    GuiTest::ModalWatch watch([](QWidget* modal) {
      if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
    });
    EXPECT_EQ(Validate("dev", "ws", ""), "A character encoding must be selected to connect to this server.");
    EXPECT_EQ(watch.seen(), 1);
  }
  QString shownName;
  {
    GuiTest::ModalWatch watch([&](QWidget* modal) {
      shownName = modal->objectName();
      // The charset has to be set before accept is called, since accepting closes the dialog and
      // the page then takes the choice from it.
      if (CharsetCombo* combo = modal->findChild<CharsetCombo*>()) combo->setCharset("utf8");
      if (auto* d = qobject_cast<QDialog*>(modal)) d->accept();
    });
    bool ok = false;
    EXPECT_EQ(Validate("dev", "ws", "", &ok), "");
    EXPECT_TRUE(ok);
    EXPECT_EQ(watch.seen(), 1);
  }
  EXPECT_EQ(shownName, "charset");
  EXPECT_EQ(page->getCharset(), "utf8");
  // One entry although two checks ran: the rejected attempt handed no charset on.
  EXPECT_EQ(provider.charsets, QStringList{"utf8"});
}

TEST_F(CentralServerPageOnQxdTest, ALoginGoesThroughThePrompterAndLeavesTheTicket) {
  // The password stands twice in the input, once as the new password and once to confirm it. It is
  // set before the security level is raised.
  Ok({"passwd"}, As("dev", "Secret123\nSecret123\n"));
  ASSERT_EQ(QxdMode({"-c", "set security=3"}).status, 0);
  // A cancelled login is asked for once (a wrong password once more) and
  // ends on the page without a message.
  struct Case {
    const char* name;
    // The answers are used up in order, one for each prompt. A null QString stands for Cancel, so
    // {"Wrong999", QString()} answers the first prompt wrongly and cancels the second, which gives
    // the 2 in prompts.
    QStringList answers;
    int prompts;
  };
  const Case cases[] = {
      {"cancelled", {QString()}, 1},
      {"a wrong password, then cancelled", {QStringLiteral("Wrong999"), QString()}, 2},
  };
  for (const Case& c : cases) {
    ScopedAnsweringPrompters refuse{c.answers};
    Page("dev", "ws");
    QStringList shown;
    // No dialog is expected here. The watch still rejects any that opens, because a modal box left
    // alone would hang the test, and it keeps the text for the failure message.
    GuiTest::ModalWatch watch([&](QWidget* modal) {
      if (auto* box = qobject_cast<QMessageBox*>(modal)) shown << box->text();
      if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
    });
    EXPECT_FALSE(page->validatePage()) << c.name;
    EXPECT_EQ(refuse.calls(), c.prompts) << c.name;
    EXPECT_EQ(watch.seen(), 0) << c.name << ": " << Str(shown.join('|'));
    EXPECT_TRUE(provider.replications.isEmpty()) << c.name;
    // The page is a member and would outlive refuse, which ends with this round of the loop.
    // Resetting it here makes it go while the prompters it was used with are still in place.
    page.reset();
  }
  page.reset();
  ScopedAnsweringPrompters answer(QStringLiteral("Secret123"));
  Page("dev", "ws");
  ASSERT_TRUE(page->validatePage());
  EXPECT_GE(answer.calls(), 1);
  // The search starts at the colon before the port because the address in front of it can vary:
  // for port 1666 it looks for ":1666=dev:". The password itself must not appear anywhere in the
  // file.
  const std::string tickets = ReadFile("desktop-tickets");
  // The library keys the ticket by the address localhost resolves to.
  EXPECT_NE(tickets.find(":" + port_.toStdString() + "=dev:"), std::string::npos) << tickets;
  EXPECT_EQ(tickets.find("Secret123"), std::string::npos);
}

// With the program's own login dialog: a wrong password, then Cancel on
// the dialog asking again, ends on the page with nothing more shown, for
// Next as for a Browse (no error box, no empty picker).
TEST_F(CentralServerPageOnQxdTest, ACancelledLoginAfterAWrongPasswordShowsNothingMore) {
  Ok({"passwd"}, As("dev", "Secret123\nSecret123\n"));
  ASSERT_EQ(QxdMode({"-c", "set security=3"}).status, 0);
  for (const char* action : {"next", "browseWorkspacePushButton", "browseStreamPushButton"}) {
    SCOPED_TRACE(action);
    // No ticket: each asks.
    WriteFile("desktop-tickets", "");
    Page("dev", "ws");
    QStringList shown;
    int asked = 0;
    GuiTest::ModalWatch watch([&](QWidget* modal) {
      auto* field = modal->findChild<QLineEdit*>();
      // inherits compares the class by name, so the dialog's own header is not needed here. Once
      // it matches, the cast to QDialog holds. Any other modal widget falls through and is
      // recorded as unexpected.
      if (modal->inherits("Gui::PasswordDialog") && field) {
        // The first dialog gets the wrong password and the next one is cancelled, so asked must be
        // exactly 2 at the end: 1 would mean no second chance, 3 a prompt after Cancel.
        if (++asked == 1) {
          field->setText("Wrong999");
          static_cast<QDialog*>(modal)->accept();
        } else {
          static_cast<QDialog*>(modal)->reject();
        }
        return;
      }
      shown << QString::fromLatin1(modal->metaObject()->className()) + " " + modal->objectName();
      if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
    });
    if (QString(action) == "next") {
      EXPECT_FALSE(page->validatePage());
    } else {
      page->findChild<QPushButton*>(QLatin1String(action))->click();
      EXPECT_FALSE(page->picker());
    }
    // A message box may be queued and appear only after the call has returned. Running the event
    // loop for 200 ms while the watch is still installed gives it time to show up in the list.
    QTest::qWait(200);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(shown, QStringList());
    EXPECT_TRUE(provider.replications.isEmpty());
  }
}

TEST_F(CentralServerPageOnQxdTest, UpdateLoadsAnotherLinkButLeavesTheShownOneAlone) {
  Page("dev", "ws");
  ASSERT_TRUE(page->validatePage());
  const int links = Op::ConnectionPool::LinksOpenedInProcess();
  const int checks = provider.replications.size();
  QString error;
  // Same server, port and user, and the workspace already checked: update answers true from what
  // the page holds, so neither the link count nor the provider's list may grow.
  EXPECT_TRUE(page->update("localhost", port_, "dev", "ws", "ws", error));
  EXPECT_EQ(Op::ConnectionPool::LinksOpenedInProcess(), links);
  EXPECT_EQ(provider.replications.size(), checks);

  Ok({"user", "-i", "-f"}, At("eve", "admin", "User:\teve\nEmail:\teve@example.com\nFullName:\teve\n"));
  Client("evews", "eve", "//depot/eve/... //evews/eve/...");
  page.reset(new SandboxCentralServerPage(&provider));
  // Starting with everything empty leaves the new page unlinked, so the expectations after update
  // show that update itself linked it and filled the fields.
  page->init("", "", "", "", "", "");
  EXPECT_TRUE(page->update("localhost", port_, "eve", "evews", "evews", error)) << Str(error);
  EXPECT_TRUE(page->isLinkedToCentralServer());
  EXPECT_EQ(Edit("userLineEdit")->text(), "eve");
  EXPECT_EQ(Edit("workspaceLineEdit")->text(), "evews");
  EXPECT_TRUE(Radio("workspaceRadioButton")->isChecked());
  EXPECT_FALSE(page->isWorkspaceUnknown());
  EXPECT_EQ(provider.replications.last().first, QStringList{"//depot/eve/... //evews/eve/..."});
  // The same link with no workspace of hers known: the one checked is not
  // shown as hers, and nothing is checked again.
  const int before = provider.replications.size();
  EXPECT_TRUE(page->update("localhost", port_, "eve", "evews", QString(), error)) << Str(error);
  EXPECT_EQ(Edit("workspaceLineEdit")->text(), "");
  EXPECT_TRUE(page->isWorkspaceUnknown());
  EXPECT_EQ(provider.replications.size(), before);
}

TEST_F(CentralServerPageOnQxdTest, PickedFormsFillTheFieldsWithoutTouchingTheRadios) {
  Page("dev", "ws");
  ASSERT_TRUE(page->validatePage());
  Obj::Stash* stash = page->getWorkspace()->stash();
  Ptr<Obj::Form> sw = stash->formForID(Obj::CLIENT, "sw");
  ASSERT_TRUE(sw);
  // The form from the stash may not hold its values yet. validate asks for them and returns at
  // once, so the test waits until the form is valid before handing it over.
  sw->validate(stash, 0, true);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return sw->isValid(); }, 20000));
  // The slot takes a plain array of pointers and a count, as a picker would hand it. The array
  // owns nothing; the Ptr above keeps the form alive during the call.
  Obj::Form* forms[] = {sw.get()};
  // Called by name through the meta-object, so the type written in Q_ARG must match the slot's
  // signature. Page and test share a thread, so the slot has finished when this returns. If no
  // slot matched, the expectations below would fail.
  QMetaObject::invokeMethod(page.get(), "handleSelectedClient", Q_ARG(Obj::Form**, forms), Q_ARG(int, 1));
  EXPECT_EQ(Edit("workspaceLineEdit")->text(), "sw");
  EXPECT_EQ(Edit("streamLineEdit")->text(), "//s/main");
  EXPECT_TRUE(Radio("workspaceRadioButton")->isChecked());
}

TEST_F(CentralServerPageOnQxdTest, ABrowseReplacesItsPickerAndTheParentsEndClosesIt) {
  auto parent = std::make_unique<QWidget>();
  // The parent owns the page, as Qt parents do, so a raw pointer is enough and p must not be
  // deleted by hand or used after parent.reset().
  auto* p = new SandboxCentralServerPage(&provider, parent.get());
  p->init(QStringLiteral("localhost"), port_, "dev", QString(), "ws", QString());
  p->findChild<QPushButton*>("browseWorkspacePushButton")->click();
  QPointer<UISpecPicker> first(p->picker());
  ASSERT_TRUE(first);
  p->findChild<QPushButton*>("browseWorkspacePushButton")->click();
  // A QPointer turns null once its object is destroyed. It is read without running the event loop,
  // so the second click must already have deleted the first picker when it returns.
  EXPECT_TRUE(first.isNull());
  QPointer<UISpecPicker> second(p->picker());
  ASSERT_TRUE(second);
  parent.reset();
  EXPECT_TRUE(second.isNull());
}

// Beside ws, wat and sw: one of dev's on this host, one of dev's bound to
// another host, and one of alice's.
TEST_F(CentralServerPageOnQxdTest, TheWorkspacePickerListsDevsWorkspacesValidOnThisHost) {
  // The buffer starts as zeros and gethostname is given one byte less, so the name is terminated
  // even if it fills the space.
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  Client("near", "dev", "//depot/main/... //near/main/...", std::string("Host:\t") + host + "\n");
  Client("far", "dev", "//depot/main/... //far/main/...", "Host:\televsewhere.invalid\n");
  Client("alien", "alice", "//depot/main/... //alien/main/...");
  auto parent = std::make_unique<QWidget>();
  auto* p = new SandboxCentralServerPage(&provider, parent.get());
  p->init(QStringLiteral("localhost"), port_, "dev", QString(), "ws", QString());
  p->findChild<QPushButton*>("browseWorkspacePushButton")->click();
  UISpecPicker* picker = p->picker();
  ASSERT_TRUE(picker);
  Obj::SpecListModel* m = picker->listWidget()->model();
  // Finished alone is not enough: a list could report that with no rows yet, and the loop below
  // would then collect nothing.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return m->listFinishedUpdating() && m->adjustedRowCount() > 0; }, 60000));
  // The rows shown, not the list's cache, which holds every workspace read.
  QStringList names;
  for (int r = 0; r < m->adjustedRowCount(); ++r) names << m->index(r, 0).data().toString();
  names.sort();
  // far is left out because its Host names another machine, alien because alice owns it. The names
  // are sorted first, so the order of the rows does not matter.
  EXPECT_EQ(names, (QStringList{"near", "sw", "wat", "ws"}));
  parent.reset();
}

// What a Browse lists is read when it opens: a workspace or stream made
// after a check had read the server's lists is there without a refresh.
TEST_F(CentralServerPageOnQxdTest, ABrowseListsWhatWasMadeSinceTheLastCheck) {
  struct Case {
    const char* button;
    const char* workspace;  // the earlier check's
    const char* stream;
    const char* made;
  };
  const Case cases[] = {{"browseWorkspacePushButton", "ws", "", "late"},
                        {"browseStreamPushButton", "", "//s/late", "//s/late"}};
  // A workspace made here names this host, as the client's form does.
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    auto parent = std::make_unique<QWidget>();
    auto* p = new SandboxCentralServerPage(&provider, parent.get());
    p->init(QStringLiteral("localhost"), port_, "dev", QString(), c.workspace, c.stream);
    QString error;
    // The result is ignored on purpose. For the stream row //s/late does not exist yet and the
    // check cannot pass; the call is there to have the server asked before the new spec is made.
    p->validate("localhost", port_, "dev", QString(), c.workspace, c.stream, error);
    // Looks at the first character: an empty stream name means the row is about workspaces, and
    // late is made as a client instead.
    if (*c.stream)
      Ok({"stream", "-i"}, At("alice", "admin",
                              std::string("Stream:\t") + c.made +
                                  "\nOwner:\tdev\nName:\tlate\nParent:\tnone\nType:\tmainline\n"
                                  "Description:\n\tLate.\nPaths:\n\tshare ...\n"));
    else
      Client(c.made, "dev", "//depot/main/... //late/main/...", std::string("Host:\t") + host + "\n");
    p->findChild<QPushButton*>(QLatin1String(c.button))->click();
    UISpecPicker* picker = p->picker();
    ASSERT_TRUE(picker);
    Obj::SpecListModel* m = picker->listWidget()->model();
    EXPECT_TRUE(QxTest::WaitUntil(
        [&] { return m->listFinishedUpdating() && !picker->workspace()->context()->isBusy(); }, 60000));
    QStringList names;
    for (int r = 0; r < m->rowCount(); ++r)
      if (Ptr<Obj::Form> f = m->formForRow(r)) names << f->name();
    EXPECT_TRUE(names.contains(c.made)) << names.join(" ").toStdString();
    // The filter's count, the list's rows and the rows in the view must agree, so that a late
    // entry is not merely held in the model but also counted and shown. A row must be current as
    // well.
    EXPECT_EQ(picker->listWidget()->filterWidget()->matchCount(), m->adjustedRowCount());
    EXPECT_EQ(picker->listWidget()->listView()->model()->rowCount(), m->rowCount());
    EXPECT_TRUE(picker->listWidget()->listView()->currentIndex().isValid());
    parent.reset();
  }
}

// Alice has no workspace and dev no stream: a Browse with nothing to pick
// shows the spec's fields without values, not their names.
TEST_F(CentralServerPageOnQxdTest, ABrowseWithNothingToPickShowsNoValues) {
  struct Case {
    const char* button;
    const char* user;
    const char* stream;
  };
  const Case cases[] = {{"browseWorkspacePushButton", "alice", ""}, {"browseStreamPushButton", "dev", "//s/main"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    auto parent = std::make_unique<QWidget>();
    auto* p = new SandboxCentralServerPage(&provider, parent.get());
    // Exactly one of the two names is filled: the row with a stream leaves the workspace empty,
    // the other starts from ws although alice does not own it.
    p->init(QStringLiteral("localhost"), port_, c.user, QString(), *c.stream ? "" : "ws", c.stream);
    p->findChild<QPushButton*>(QLatin1String(c.button))->click();
    UISpecPicker* picker = p->picker();
    ASSERT_TRUE(picker);
    Obj::SpecListModel* m = picker->listWidget()->model();
    Obj::Stash* stash = picker->workspace()->stash();
    const Obj::ObjectType type = *c.stream ? Obj::STREAM : Obj::CLIENT;
    // The pane's fields depend on the description of the spec type, which arrives separately from
    // the list. An empty list can be finished before that, so the test waits for both and for the
    // stash to fall idle.
    ASSERT_TRUE(QxTest::WaitUntil(
        [&] {
          return m->listFinishedUpdating() && !stash->formDesc(type).isNull() && !stash->context()->isBusy();
        },
        60000));
    EXPECT_EQ(picker->listWidget()->filterWidget()->matchCount(), 0);
    ASSERT_TRUE(picker->formDetailsPane());
    const QList<QLineEdit*> fields = picker->formDetailsPane()->findChildren<QLineEdit*>();
    // Without this check the loop below would pass on a pane that has no fields at all.
    EXPECT_FALSE(fields.isEmpty());
    for (QLineEdit* field : fields) EXPECT_EQ(Str(field->text()), "") << Str(field->objectName());
    parent.reset();
  }
}

TEST_F(CentralServerPageOnQxdTest, TheUserBrowserFillsTheUserField) {
  // The page starts with alice, so dev can get into the field only through the dialog.
  Page("alice", "ws");
  GuiTest::ModalWatch watch([](QWidget* modal) {
    auto* dialog = qobject_cast<UIBrowseUsersDialog*>(modal);
    if (!dialog) return;
    QxTest::WaitUntil([&] { return dialog->model()->rowCount() >= 2; }, 20000);
    // Rows are looked up in the view's model, not the dialog's. The view may show another model
    // over it, and its selection model accepts only indexes of the model it shows.
    QAbstractItemModel* shown = dialog->view()->model();
    for (int r = 0; r < shown->rowCount(); ++r) {
      const QModelIndex i = shown->index(r, 0);
      if (i.data().toString() == "dev")
        dialog->view()->selectionModel()->select(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    dialog->accept();
  });
  page->findChild<QPushButton*>("browseUserPushButton")->click();
  EXPECT_EQ(watch.seen(), 1);
  EXPECT_EQ(Edit("userLineEdit")->text(), "dev");
}

}  // namespace

namespace {

// The link checked on the server in a real window: Next on dev's stream
// workspace fetches it and the page then shows the workspace's stream.
TEST_F(CentralServerPageOnQxdTest, OnScreenShowsTheLinkInAWizard) {
  QWizard wizard;
  auto* p = new SandboxCentralServerPage(&provider, &wizard);
  p->init(QStringLiteral("localhost"), port_, "dev", QString(), "sw", QString());
  wizard.addPage(p);
  wizard.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
  EXPECT_EQ(wizard.currentPage()->title(), "Specify Central Server Settings");
  const int links = Op::ConnectionPool::LinksOpenedInProcess();
  // Called directly rather than through the Next button, so the wizard stays on this page and the
  // widgets can still be checked as visible.
  ASSERT_TRUE(p->validatePage());
  EXPECT_GT(Op::ConnectionPool::LinksOpenedInProcess(), links);
  QApplication::processEvents();
  EXPECT_FALSE(GuiTest::SaveGrab(&wizard).isEmpty());
  auto* server = p->findChild<QLineEdit*>("hostLineEdit");
  ASSERT_TRUE(server);
  EXPECT_TRUE(server->isVisible());
  EXPECT_EQ(server->text(), "localhost");
  // What the server told: sw is a workspace of the stream //s/main.
  auto* stream = p->findChild<QRadioButton*>("streamLabel");
  ASSERT_TRUE(stream);
  EXPECT_TRUE(stream->isVisible());
  EXPECT_TRUE(stream->isChecked());
  EXPECT_EQ(p->findChild<QLineEdit*>("streamLineEdit")->text(), "//s/main");
  EXPECT_EQ(p->getStreamDecoratedName(), "main (//s/main)");
  ASSERT_FALSE(provider.replications.isEmpty());
  EXPECT_EQ(provider.replications.last(),
            Replication(QStringList{"//s/main/..."}, ReplicationViewModes::vm_Stream));
  EXPECT_TRUE(p->findChild<QPushButton*>("browseUserPushButton")->isEnabled());
}

// A picker opens over the wizard, within its screen, wide enough for the
// columns of its list.
TEST_F(CentralServerPageOnQxdTest, OnScreenAPickerOpensOverTheWizardWithItsColumnsInSight) {
  for (const char* button : {"browseWorkspacePushButton", "browseStreamPushButton"}) {
    SCOPED_TRACE(button);
    QWizard wizard;
    auto* p = new SandboxCentralServerPage(&provider, &wizard);
    p->init(QStringLiteral("localhost"), port_, "dev", QString(), "ws", "//s/main");
    wizard.addPage(p);
    wizard.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
    p->findChild<QPushButton*>(QLatin1String(button))->click();
    UISpecPicker* picker = p->picker();
    ASSERT_TRUE(picker);
    QWidget* window = picker->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    Obj::SpecListModel* m = picker->listWidget()->model();
    ASSERT_TRUE(QxTest::WaitUntil(
        [&] { return m->listFinishedUpdating() && !picker->workspace()->context()->isBusy(); }, 60000));
    // Gives late resizing of the window and its columns time to settle before they are measured.
    QTest::qWait(200);
    const QRect screen = wizard.screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(window->frameGeometry()));
    // manhattanLength adds the distance across to the distance down, so centres 25 and 15 pixels
    // apart just pass with 40, while 30 and 15 do not.
    EXPECT_LE((window->frameGeometry().center() - wizard.frameGeometry().center()).manhattanLength(), 40);
    auto* view = picker->listWidget()->listView();
    // The header's length is the sum of its visible columns. Fitting the viewport means the list
    // needs no sideways scrolling.
    EXPECT_LE(view->header()->length(), view->viewport()->width())
        << "columns " << view->header()->length() << " in " << view->viewport()->width();
    // No column is narrower than what it shows, such as a whole date.
    for (int c = 0; c < view->header()->count(); ++c)
      if (!view->header()->isSectionHidden(c)) {
        // QTreeView redeclares sizeHintForColumn as protected, while the base class has it public,
        // hence the cast. The call is virtual, so the tree view's own measure is still the one
        // used.
        EXPECT_GE(view->header()->sectionSize(c), static_cast<QAbstractItemView*>(view)->sizeHintForColumn(c))
            << "column " << c;
      }
    EXPECT_FALSE(GuiTest::SaveGrab(window, button).isEmpty());
  }
}

}  // namespace
