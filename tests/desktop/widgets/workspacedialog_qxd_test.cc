// The workspace dialog against the built qxd, as bob: a new workspace gets
// a name the server does not hold and the home root; editing ws1 shows the
// server's root and options with nothing changed; a stream picked for ws1
// shows the view the server generates for it.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolButton>
#include <memory>

#include "desktop/gui/views/mappingview.h"
#include "desktop/obj/client.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/shell/workspaceid.h"
#include "desktop/shell/views/speclistview.h"
#include "desktop/widgets/uilistwidget.h"
#include "desktop/widgets/uispecpicker.h"
#include "desktop/widgets/uistreamcombobox.h"
#include "desktop/widgets/workspacedialog.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/shell/testutil_shellqxd.h"

namespace {

// SetUp() leaves a server with ws1, owned by alice, and a user bob. A test calls openAsBob()
// first, as every dialog needs ws, then either editWs1() or a new dialog of its own. Message boxes
// opened on the way are closed by boxes, and their texts collect in seen.
class WorkspaceDialogAgainstQxdTest : public ShellWorkspaceOnQxdTest {
 protected:
  void SetUp() override {
    ShellWorkspaceOnQxdTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(MakeClient("ws1"));
    QxOptions o;
    // bob needs an account because saving looks up the owner: his name must be found, unlike
    // "nobody" in the saving test.
    o.input = "User: bob\nEmail: bob@example.com\nFullName: Bob\n";
    ASSERT_EQ(Qx({"user", "-f", "-i"}, o).status, 0);
  }
  void TearDown() override {
    // A box nobody expected fails the test here. A test that provokes one must therefore check
    // seen and clear it.
    EXPECT_TRUE(seen.isEmpty()) << seen.join(" | ").toStdString();
    // The dialog goes first, since it was built on both ws and the ws1 form.
    dialog.reset();
    // The form goes before its store.
    ws1 = Ptr<Obj::Client>();
    ShellWorkspaceOnQxdTest::TearDown();
  }
  // bob's workspace on this server, in client.
  void openAsBob(const QString& client) {
    Op::Configuration c = Config(client);
    c.setUser("bob");
    // The scope is made from the configuration, so the user has to be set before this line.
    const Shell::WorkspaceScopeName scope(c);
    ASSERT_TRUE(scope);
    ws.reset(new Shell::Workspace(scope, nullptr));
    ASSERT_EQ(ws->init(c, false), Op::CCS_Ok);
    // init() returning Ok does not mean its commands are done; waiting keeps them apart from those
    // of the dialog.
    ASSERT_TRUE(ws->context()->wait(20000));
  }
  // The dialog editing ws1's form, ws1, once it has read the server's.
  void editWs1() {
    // The member keeps a reference to the form, so a test can compare the dialog with the form's
    // own values after this returns.
    ws1 = Ptr<Obj::Client>(qobject_cast<Obj::Client*>(ws->stash()->formForID(Obj::CLIENT, "ws1").get()));
    ASSERT_TRUE(ws1);
    dialog.reset(new WorkspaceDialog(ws->stash(), ws.get(), WorkspaceDialog::Edit_Workspace, nullptr, ws1));
    // The spy can only be attached once the dialog exists, so this relies on initComplete coming
    // later, from the event loop, and not from the constructor.
    QSignalSpy complete(dialog.get(), &WorkspaceDialog::initComplete);
    ASSERT_TRUE(QxTest::WaitUntil([&] { return complete.count() == 1; }, 20000)) << seen.join("|").toStdString();
  }
  // Any box that opens is noted and closed, so no exec() waits forever; a
  // spec picker (shown, not run) is the test's to answer.
  GuiTest::ModalWatch boxes{[this](QWidget* w) {
    // Must come first: Escape would close the picker before the test could choose a stream in it.
    if (w->findChild<UISpecPicker*>()) return;
    // Only message boxes leave a text; other windows are just closed. The text is read before
    // Escape, which may end the box.
    if (auto* box = qobject_cast<QMessageBox*>(w)) seen << box->text();
    GuiTest::PressKey(Qt::Key_Escape)(w);
  }};
  QStringList seen;
  // Gives null for an unknown name, and callers use the result directly, so the names must match
  // the dialog's object names.
  QLineEdit* edit(const char* name) const { return dialog->findChild<QLineEdit*>(QLatin1String(name)); }
  template <class W>
  W* child(const char* name) const {
    W* w = dialog->findChild<W*>(QLatin1String(name));
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. The failure names the widget, and the caller still gets null.
    EXPECT_TRUE(w) << name;
    return w;
  }
  void input(const std::vector<std::string>& command, const std::string& form) {
    QxOptions o;
    o.input = form;
    const QxResult r = Qx(command, o);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  // The stream depot with //streams/main and its child //streams/dev.
  void makeStreams() {
    input({"depot", "-i"}, "Depot: streams\nType: stream\nMap: streams/...\n");
    input({"stream", "-i"},
          "Stream: //streams/main\nOwner: alice\nName: main\nParent: none\nType: mainline\nPaths:\n\tshare ...\n");
    // The exclude line is what later gives the generated view its second line, the one starting
    // with a minus.
    input({"stream", "-i"}, "Stream: //streams/dev\nOwner: alice\nName: dev\nParent: //streams/main\nType: "
                            "development\nPaths:\n\tshare ...\n\texclude doc/...\n");
  }

  std::unique_ptr<WorkspaceDialog> dialog;
  Ptr<Obj::Client> ws1;
};

TEST_F(WorkspaceDialogAgainstQxdTest, ANewWorkspaceGetsAFreeNameAndTheHomeRoot) {
  openAsBob(QString());
  dialog.reset(new WorkspaceDialog(ws->stash(), ws.get(), WorkspaceDialog::New_Workspace, nullptr));
  // The name is filled in after the constructor has returned, so a non-empty field is the sign
  // that the dialog is ready.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !edit("nameEdit")->text().isEmpty(); }, 20000)) << seen.join("|").toStdString();
  const QString name = edit("nameEdit")->text();
  EXPECT_TRUE(name.startsWith("bob_")) << name.toStdString();
  // The last part of the root is the workspace's name, so the expected path is built from the name
  // just read.
  EXPECT_EQ(edit("rootEdit")->text(), QDir::toNativeSeparators(QDir::homePath()) + "/Vostrell/" + name);
  EXPECT_EQ(edit("ownerEdit")->text(), "bob");
  EXPECT_TRUE(dialog->button(QDialogButtonBox::Ok)->isEnabled());
  // Nothing was saved: the server still holds ws1 only.
  const QxResult clients = Qx({"clients"});
  ASSERT_EQ(clients.status, 0);
  EXPECT_EQ(clients.out.find(name.toStdString()), std::string::npos) << clients.out;
  EXPECT_NE(clients.out.find("ws1"), std::string::npos) << clients.out;
}

TEST_F(WorkspaceDialogAgainstQxdTest, EditingWs1ShowsTheServersSpecUnchanged) {
  openAsBob(QString());
  ASSERT_NO_FATAL_FAILURE(editWs1());
  EXPECT_EQ(edit("nameEdit")->text(), "ws1");
  EXPECT_EQ(edit("rootEdit")->text(), QString::fromStdString(Path("ws1")));
  EXPECT_EQ(edit("ownerEdit")->text(), "alice");
  // The expected state comes from the form's own option words. contains() compares whole words, so
  // a word such as "noallwrite" does not count as "allwrite".
  const QStringList options = ws1->value("Options").toString().split(' ', Qt::SkipEmptyParts);
  ASSERT_FALSE(options.isEmpty());
  struct Box {
    const char* name;
    const char* word;
  };
  // Each check box is paired with its option word, as the two can differ: the box "Removedir"
  // stands for "rmdir" and "lockedCheckbox" for "locked".
  for (const Box& b : {Box{"allwrite", "allwrite"}, Box{"clobber", "clobber"}, Box{"compress", "compress"},
                       Box{"modtime", "modtime"}, Box{"Removedir", "rmdir"}, Box{"lockedCheckbox", "locked"}}) {
    auto* box = dialog->findChild<QCheckBox*>(QLatin1String(b.name));
    ASSERT_TRUE(box) << b.name;
    EXPECT_EQ(box->isChecked(), options.contains(QLatin1String(b.word))) << b.name;
  }
  // Late answers are handled before the check, so it would also catch one that wrongly marked the
  // form as changed.
  ws->context()->wait(20000);
  QCoreApplication::processEvents();
  EXPECT_FALSE(dialog->button(QDialogButtonBox::Apply)->isEnabled());
}

TEST_F(WorkspaceDialogAgainstQxdTest, SavingANewWorkspaceCreatesItOnceAndAsksAboutAnUnknownOwner) {
  openAsBob(QString());
  // A new workspace gets a root under the home directory by default; this directory takes its
  // place and is deleted when the test ends.
  QTemporaryDir roots;
  ASSERT_TRUE(roots.isValid());
  // A new dialog with its generated name replaced by name.
  auto open = [&](const QString& name) {
    dialog.reset(new WorkspaceDialog(ws->stash(), ws.get(), WorkspaceDialog::New_Workspace, nullptr));
    // The generated name must arrive first, or it could overwrite the name set on the next line.
    EXPECT_TRUE(QxTest::WaitUntil([&] { return !edit("nameEdit")->text().isEmpty(); }, 20000));
    edit("nameEdit")->setText(name);
    edit("rootEdit")->setText(roots.path() + "/" + name);
  };
  // Collects the arguments of each users command, which shows whose account was looked up on
  // saving.
  QStringList lookups;
  QObject::connect(ws->context(), &Op::Context::schedulingOperation, [&](const Op::Operation& op) {
    if (op.command() == QLatin1String("users")) lookups << op.args().join(' ');
  });
  open("bobnew");
  QSignalSpy accepted(dialog.get(), &QDialog::accepted);
  dialog->button(QDialogButtonBox::Ok)->click();
  ASSERT_TRUE(QxTest::WaitUntil([&] { return accepted.count() == 1; }, 20000)) << seen.join("|").toStdString();
  // One lookup, for the owner. bob exists, so no question was asked and the dialog could be
  // accepted.
  EXPECT_EQ(lookups, QStringList{"bob"});
  const QxResult clients = Qx({"clients"});
  ASSERT_EQ(clients.status, 0);
  EXPECT_NE(clients.out.find("bobnew"), std::string::npos) << clients.out;
  EXPECT_EQ(dialog->clientName(), "bobnew");

  // The same name a second time: the first save created bobnew, so this one has to end in an error
  // box.
  open("bobnew");
  dialog->button(QDialogButtonBox::Ok)->click();
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !seen.isEmpty(); }, 20000));
  EXPECT_EQ(seen, QStringList{"Unable to create a workspace named 'bobnew'.\nWorkspace 'bobnew' already exists."});
  // Without this the next wait for a box would end at once on the old text.
  seen.clear();

  open("bobnobody");
  edit("ownerEdit")->setText("nobody");
  dialog->button(QDialogButtonBox::Ok)->click();
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !seen.isEmpty(); }, 20000));
  // Only the first text is compared, since closing the question may lead to further boxes.
  EXPECT_EQ(seen.first(), "This user does not exist:\nnobody\n\nContinue with saving workspace?");
  ws->context()->wait(20000);
  // Whatever the closed question set off has to end before seen is cleared; a box that came later
  // would leave its text for TearDown() to report.
  QxTest::WaitUntil([&] { return !ws->context()->isBusy(); }, 20000);
  QCoreApplication::processEvents();
  seen.clear();
}

TEST_F(WorkspaceDialogAgainstQxdTest, APickedStreamShowsTheServersViewAndAnInvalidOneTheWorkspacesOwn) {
  makeStreams();
  // A failed ASSERT inside input() only leaves input(), so makeStreams() returns normally and the
  // failure must be asked for.
  if (HasFatalFailure()) return;
  openAsBob(QString());
  ASSERT_NO_FATAL_FAILURE(editWs1());
  dialog->show();
  auto* browse = child<QPushButton>("streamBrowse");
  // The button is enabled only after the dialog has learned that there are streams, which is why
  // they are made before it opens.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return browse->isEnabled(); }, 20000)) << "the server has streams";
  auto* tree = child<Gui::MappingView>("mappingView");
  auto* text = child<QTextEdit>("textView");
  // formatView() separates the depot side from the workspace side with a tab; the text view
  // checked below uses a space.
  const QStringList own{"//depot/...\t//ws1/..."};
  ASSERT_EQ(tree->formatView(), own);

  // Browse, pick //streams/dev in the streams picker and press OK.
  browse->click();
  // Becomes null by itself when the picker is deleted, which is how the test later sees that it
  // has closed.
  QPointer<UISpecPicker> picker;
  ASSERT_TRUE(QxTest::WaitUntil([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* p = w->findChild<UISpecPicker*>()) picker = p;
    return !picker.isNull();
  }));
  QAbstractItemView* list = picker->listWidget()->listView();
  QModelIndex dev;
  // The rows arrive from the server, so the search is repeated until one matches. It tries each
  // column and goes into child rows, as a stream may be listed below its parent, then moves to
  // column 0 of the row found.
  ASSERT_TRUE(QxTest::WaitUntil([&] {
    QAbstractItemModel* m = list->model();
    for (int c = 0; c < m->columnCount() && !dev.isValid(); ++c) {
      const QModelIndexList found =
          m->match(m->index(0, c), Qt::DisplayRole, "//streams/dev", 1, Qt::MatchExactly | Qt::MatchRecursive);
      if (!found.isEmpty()) dev = found.first().siblingAtColumn(0);
    }
    return dev.isValid();
  }, 20000));
  // dev is a plain index that a change of the model could make stale, so it is used right after
  // the wait. Selecting the whole row is what enables OK.
  list->selectionModel()->setCurrentIndex(dev, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  ASSERT_TRUE(picker->okButton()->isEnabled());
  picker->okButton()->click();
  EXPECT_TRUE(QxTest::WaitUntil([&] { return picker.isNull(); }));

  // The server's generated lines, under the workspace's name, and nothing to edit.
  const QStringList generated{"//streams/dev/...\t//ws1/...", "-//streams/dev/doc/...\t//ws1/doc/..."};
  ASSERT_TRUE(QxTest::WaitUntil([&] { return tree->formatView() == generated; }, 20000))
      << tree->formatView().join(" | ").toStdString() << " / " << seen.join("|").toStdString();
  EXPECT_EQ(text->toPlainText(), "//streams/dev/... //ws1/...\n-//streams/dev/doc/... //ws1/doc/...");
  EXPECT_TRUE(tree->isRestricted());
  EXPECT_EQ(tree->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_TRUE(text->isReadOnly());
  // isHidden() tells the label's own state, even if it sits on a page that is not on show.
  EXPECT_FALSE(child<QLabel>("streamMappingNote")->isHidden());
  for (const char* b : {"addLineButton", "deleteLineButton", "clearLineButton"})
    EXPECT_FALSE(child<QToolButton>(b)->isEnabled()) << b;
  auto* atChange = edit("streamAtChangeEdit");
  EXPECT_TRUE(atChange->isEnabled());
  EXPECT_EQ(atChange->text(), "") << "ws1 has no stream at change";
  EXPECT_EQ(child<UIStreamComboBox>("Stream ComboBox")->streamFromText(), "//streams/dev");
  // The dialog tracks changes by widget, so the picked stream counts as an edit of the combo.
  EXPECT_TRUE(dialog->changed().contains(child<UIStreamComboBox>("Stream ComboBox")));

  // A stream the server does not have: the workspace's own view again,
  // editable. Typing it must not make the store believe in it.
  QSignalSpy validated(child<UIStreamComboBox>("Stream ComboBox"), &UIStreamComboBox::streamValidated);
  child<UIStreamComboBox>("Stream ComboBox")->setFilterText("//streams/nope");
  ASSERT_TRUE(QxTest::WaitUntil([&] { return validated.count() == 1; }, 20000));
  EXPECT_EQ(validated.last()[0].toInt(), UIStreamComboBox::StreamInvalid);
  EXPECT_FALSE(text->isReadOnly());
  // The generated lines were only on display: the workspace's own view was kept and is back in the
  // tree, and view() returns it too.
  EXPECT_EQ(tree->formatView(), own);
  EXPECT_FALSE(tree->isRestricted());
  EXPECT_EQ(tree->editTriggers(), QAbstractItemView::SelectedClicked);
  EXPECT_TRUE(child<QLabel>("streamMappingNote")->isHidden());
  for (const char* b : {"addLineButton", "deleteLineButton", "clearLineButton"})
    EXPECT_TRUE(child<QToolButton>(b)->isEnabled()) << b;
  EXPECT_FALSE(atChange->isEnabled());
  EXPECT_EQ(dialog->view(), own);
  ASSERT_TRUE(ws->context()->wait(20000));
  QCoreApplication::processEvents();
}

TEST_F(WorkspaceDialogAgainstQxdTest, AWorkspaceMadeThroughThePickersNewWorkspaceIsThePickedOne) {
  openAsBob(QString());
  QTemporaryDir roots;
  ASSERT_TRUE(roots.isValid());
  UISpecPicker* picker = UISpecPicker::CreateFormPicker(ShowPage(ShowPage::WorkspacesPage), ws.get(), Query(), false,
                                                        nullptr, UISpecPicker::NewWorkspacePicker);
  ASSERT_TRUE(picker);
  // Watches the picker's window, so the end of the test can tell that it was really deleted and
  // not just hidden.
  QPointer<QWidget> window(picker->window());
  QStringList picked;
  // The names are taken while the signal runs, because the array of forms belongs to the sender.
  QObject::connect(picker, &UISpecPicker::itemsSelected, [&](Obj::Form** forms, int count) {
    for (int i = 0; i < count; ++i) picked << forms[i]->name();
  });
  ASSERT_TRUE(picker->newWorkspaceButton());
  picker->newWorkspaceButton()->click();
  // The click returns with the new dialog already made as a child of the picker, so it can be
  // looked up at once.
  QPointer<WorkspaceDialog> made(picker->findChild<WorkspaceDialog*>());
  ASSERT_TRUE(made);
  auto* name = made->findChild<QLineEdit*>("nameEdit");
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !name->text().isEmpty(); }, 20000)) << seen.join("|").toStdString();
  name->setText("bobpicked");
  made->findChild<QLineEdit*>("rootEdit")->setText(roots.path() + "/bobpicked");
  made->button(QDialogButtonBox::Ok)->click();
  // Nothing is selected by hand: saving the new workspace alone must make the picker announce it.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !picked.isEmpty(); }, 20000)) << seen.join("|").toStdString();
  EXPECT_EQ(picked, QStringList{"bobpicked"});
  EXPECT_TRUE(QxTest::WaitUntil([&] {
    // Qt holds back objects marked with deleteLater() until control returns to the right event
    // loop level, so their deletion is asked for explicitly on each round of the wait.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return window.isNull() && made.isNull();
  })) << "the picker closes, and its dialog with it";
  const QxResult clients = Qx({"clients"});
  ASSERT_EQ(clients.status, 0);
  EXPECT_NE(clients.out.find("bobpicked"), std::string::npos) << clients.out;
  ASSERT_TRUE(ws->context()->wait(20000));
}

}  // namespace
