// "Reconcile Offline Work" on ws1's root folder against the built qxd: one
// file edited, one added and one deleted outside the server's knowledge
// land in the dialog's three lists, checked; Reconcile into a new
// changelist opens them there; a second reconcile finds nothing. The same
// dialog in a real window.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest/QTest>

#include "desktop/gui/command.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/pendingchangecombo.h"
#include "desktop/gui/views/defaulttreeview.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/form.h"
#include "desktop/shell/windowmanager.h"
#include "desktop/widgets/speclistfilterwidget.h"
#include "desktop/windows/diff/diffhandler.h"
#include "desktop/windows/diff/reconcilediff.h"
#include "desktop/windows/diff/reconcilemodel.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/windows/diff/testutil_diffqxd.h"

namespace {

// A server with three submitted files, of which SetUp edits one and deletes one behind the
// server's back and adds a fourth. kept.txt stays untouched as the control. Tests send the
// reconcile command through the handler and watch the dialog, the commands in sent and the message
// boxes in boxes.
class ReconcileOnQxdTest : public DiffOnQxdFixture<DiffHandler> {
 protected:
  ReconcileOnQxdTest() : DiffOnQxdFixture({"edited.txt", "gone.txt", "kept.txt"}) {}
  void SetUp() override {
    DiffOnQxdFixture::SetUp();
    // A fatal assertion in the base's SetUp leaves just that function, so it has to be asked for
    // here before the files are touched.
    if (HasFatalFailure()) return;
    const QString edited = QString::fromStdString(Path("ws1/edited.txt"));
    QFile::setPermissions(edited, QFile::ReadOwner | QFile::WriteOwner);
    WriteFile("ws1/edited.txt", "edited offline\n");
    // Written to disk without an add command, so the server does not know it.
    WriteFile("ws1/new.txt", "new offline\n");
    ASSERT_TRUE(QFile::remove(QString::fromStdString(Path("ws1/gone.txt"))));
  }
  void TearDown() override {
    // The dialog has to go before the fixture below it is taken down. If it has already deleted
    // itself, the QPointer is null and this does nothing.
    delete dialog.data();
    // Objects given to deleteLater go only when such events are handled; this handles them at
    // once.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    DiffOnQxdFixture::TearDown();
  }
  // Runs "reconcile" on ws1's root folder.
  void Reconcile() {
    const QString root = QDir(QString::fromStdString(Path("ws1"))).absolutePath();
    Ptr<Obj::Object> folder(ws->stash()->createDirectory(root));
    // handle returns when the command is accepted; the dialog or the message box comes later
    // through the event loop.
    EXPECT_TRUE(handler.handle(Gui::Command(CMD_RECONCILE, QVector<Ptr<Obj::Object>>{folder}, 0), ws.get(),
                               QVariant()));
  }
  // The dialog of the first reconcile once its lists are shown.
  void Shown() {
    Reconcile();
    // The dialog is fetched by its window name at each try, as it does not exist at first and may
    // exist before it is visible. On failure the commands sent and the boxes shown are printed.
    ASSERT_TRUE(QxTest::WaitUntil(
        [&] {
          dialog = qobject_cast<ReconcileDiff*>(ws->windowManager()->getWindow(ReconcileDiff::kWindowName));
          return dialog && dialog->isVisible();
        },
        60000))
        << sent.join("\n").toStdString() << "\n" << boxes.join("\n").toStdString();
  }
  // Names without folders, which is enough as the four files differ in name.
  static QStringList CheckedNames(Gui::DefaultTreeView* view) {
    QStringList out;
    for (const Ptr<Obj::Object>& o : view->objectsWithCheckState(Qt::Checked, QModelIndex(), true)) out << o->name();
    return out;
  }
  std::string Out(const std::vector<std::string>& command) {
    QxOptions o;
    o.client = "ws1";
    o.dir = "ws1";
    QxResult r = Qx(command, o);
    EXPECT_EQ(r.status, 0) << command[0] << ": " << r.err;
    return r.out;
  }

  QPointer<ReconcileDiff> dialog;
};

TEST_F(ReconcileOnQxdTest, TheThreeFilesAreOpenedInANewChangeAndASecondReconcileFindsNothing) {
  // The assertions in Shown leave only Shown; without this wrapper the test would go on with a
  // null dialog.
  ASSERT_NO_FATAL_FAILURE(Shown());
  EXPECT_EQ(CheckedNames(dialog->editListView()), QStringList("edited.txt"));
  EXPECT_EQ(CheckedNames(dialog->addListView()), QStringList("new.txt"));
  EXPECT_EQ(CheckedNames(dialog->deleteListView()), QStringList("gone.txt"));
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();

  Gui::PendingChangeCombo* combo = dialog->changeCombo();
  // The combo's entries arrive after the dialog is shown, so one cannot be chosen right away.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return combo->count() > 0; }, 30000));
  combo->setCurrentText(Obj::Form::TranslatedNewFormName());
  // The list shows the translated name, while the selection is reported under the untranslated
  // one.
  ASSERT_EQ(combo->selectedPendingChange(), Obj::Form::NewFormName());
  dialog->reconcileButton()->click();
  // A closed dialog may be hidden or already deleted; both mean that it is done.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return dialog.isNull() || !dialog->isVisible(); }, 60000))
      << sent.join("\n").toStdString();
  // The lookahead drops every line that has -n after the command's name. That leaves out the
  // previews and counts just the run that opens files.
  const QStringList reconciles = sent.filter(QRegularExpression("^reconcile (?!.*-n)"));
  EXPECT_EQ(reconciles.size(), 1) << sent.join("\n").toStdString();

  // The new change holds the three files, each opened as it needs.
  const std::string changes = Out({"changes", "-s", "pending", "-l"});
  // From a line starting "Change 2 on " it captures 2; the first match in the output is taken.
  const QRegularExpression number("Change (\\d+) on ");
  const QRegularExpressionMatch m = number.match(QString::fromStdString(changes));
  ASSERT_TRUE(m.hasMatch()) << changes;
  EXPECT_NE(changes.find("Reconciled offline work"), std::string::npos) << changes;
  // Asking for this change alone proves that the files are not in the default one.
  const std::string opened = Out({"opened", "-c", m.captured(1).toStdString()});
  for (const char* line : {"//depot/edited.txt#1 - edit change", "//depot/new.txt#1 - add change",
                           "//depot/gone.txt#1 - delete change"})
    EXPECT_NE(opened.find(line), std::string::npos) << line << "\n" << opened;
  EXPECT_EQ(opened.find("kept.txt"), std::string::npos) << opened;

  // Nothing is left to reconcile.
  delete dialog.data();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // From here on a failure message prints the commands of the second run only.
  sent.clear();
  Reconcile();
  // No dialog can be waited for this time, so the message box marks the end.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !boxes.isEmpty(); }, 60000)) << sent.join("\n").toStdString();
  EXPECT_EQ(boxes, QStringList("There are no files that need to be reconciled.\n"));
}

TEST_F(ReconcileOnQxdTest, OnScreenTheDialogShowsThreeCheckedListsAndTheCollapsedBar) {
  ASSERT_NO_FATAL_FAILURE(Shown());
  dialog->resize(640, 560);
  // Grabbing and visibility checks need a window the system has really put on screen.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.data()));
  QCoreApplication::processEvents();
  EXPECT_FALSE(GuiTest::SaveGrab(dialog.data()).isEmpty());
  for (Gui::DefaultTreeView* view : {dialog->editListView(), dialog->addListView(), dialog->deleteListView()}) {
    EXPECT_TRUE(view->isVisible()) << view->objectName().toStdString();
    // One row to a list: kept.txt must not turn up in any of them.
    EXPECT_EQ(view->model()->rowCount(), 1) << view->objectName().toStdString();
    EXPECT_EQ(view->model()->index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked))
        << view->objectName().toStdString();
  }
  EXPECT_EQ(dialog->reconcileButton()->text(), "&Reconcile");
  EXPECT_TRUE(dialog->reconcileButton()->isEnabled());
  EXPECT_TRUE(dialog->reconcileButton()->isVisible());
  SpecListFilterWidget* bar = dialog->filterBar();
  // Either the collapsed bar or the full one is shown; a dialog without a filter starts with the
  // collapsed one.
  EXPECT_TRUE(bar->collapsedFilterBar()->isVisible());
  EXPECT_FALSE(bar->isVisible());
  EXPECT_EQ(bar->filterSummaryText(), "none applied");
  EXPECT_EQ(dialog->windowTitle(), "Reconcile Offline Work");
}

}  // namespace
