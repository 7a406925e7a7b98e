// The file-list boxes: where the message, the second text and the list go
// for questions and statements, which objects give which paths, the
// default button, the revert table's copy in the view's order (also when
// the responder chain delivers it) and the identical-files rows and count.

#include "desktop/gui/filelistmessagedialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTreeView>

#include "desktop/gui/actionstore.h"
#include "desktop/gui/cmdaction.h"
#include "desktop/gui/commandids.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filemanager.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/filestate.h"
#include "desktop/obj/stash.h"
#include "desktop/settings/platform.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_forms.h"

namespace {

using Gui::FileListMessageDialog;

// What the grid shows in column 2, row by row: "message:<text>" for a
// label, "list" for the text area, "-" for an empty cell.
QStringList Column(FileListMessageDialog* dialog) {
  // Reading the real grid cells tests where things are placed and not just that they exist.
  auto* grid = qobject_cast<QGridLayout*>(dialog->layout());
  QStringList out;
  // A dialog without a grid gives an empty list, which matches none of the expected columns, so
  // the caller's comparison fails instead of crashing here.
  if (!grid) return out;
  for (int row = 0; row < grid->rowCount(); ++row) {
    // itemAtPosition() gives null for a cell with nothing in it, hence the two null checks before
    // the type is tested.
    QLayoutItem* item = grid->itemAtPosition(row, 2);
    QWidget* w = item ? item->widget() : nullptr;
    if (auto* label = qobject_cast<QLabel*>(w))
      out << "label:" + label->text();
    else if (qobject_cast<QTextEdit*>(w))
      out << "list";
    else if (qobject_cast<QDialogButtonBox*>(w))
      out << "buttons";
    else
      out << "-";
  }
  return out;
}

// The button set decides the order. Yes and No make a question, whose second text comes after the
// list: m, list, Go on?. Ok alone makes a statement, whose second text introduces the list: m,
// Below are, list.
TEST(FileListMessageDialogTest, TheSecondTextFollowsTheListOfAQuestionAndPrecedesThatOfAStatement) {
  const struct {
    QDialogButtonBox::StandardButtons buttons;
    const char* message;
    const char* second;
    QStringList paths;
    // The expected result of Column(), one entry for each grid row from the top.
    QStringList column;
    // True when the dialog takes its fixed 400 by 200 size, which goes together with having a
    // list.
    bool resized;
  } cases[] = {
      {QDialogButtonBox::Yes | QDialogButtonBox::No, "m", "Go on?", {"/a", "/b"},
       {"label:m", "list", "label:Go on?", "buttons"}, true},
      {QDialogButtonBox::Ok, "m", "Below are", {"/a"}, {"label:m", "label:Below are", "list", "buttons"}, true},
      // An empty message leaves row 0 empty; an empty second text adds
      // no label in either form.
      {QDialogButtonBox::Ok, "", "s", {"/a"}, {"-", "label:s", "list", "buttons"}, true},
      {QDialogButtonBox::Yes | QDialogButtonBox::No, "m", "", {"/a"}, {"label:m", "list", "buttons"}, true},
      {QDialogButtonBox::Ok, "m", "", {"/a"}, {"label:m", "list", "buttons"}, true},
      // Without paths there is no text area and no resize.
      {QDialogButtonBox::Ok, "m", "s", {}, {"label:m", "label:s", "buttons"}, false},
      {QDialogButtonBox::Yes | QDialogButtonBox::No, "m", "q", {}, {"label:m", "label:q", "buttons"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column.join(',').toStdString());
    // QPointer turns null when the dialog is destroyed, which is how the end of the loop sees that
    // closing deleted it.
    QPointer<FileListMessageDialog> dialog = new FileListMessageDialog(nullptr, c.buttons, c.message, c.second, c.paths);
    EXPECT_EQ(Column(dialog), c.column);
    EXPECT_EQ(dialog->findChild<QTextEdit*>() != nullptr, !c.paths.isEmpty());
    if (c.resized) {
      EXPECT_EQ(dialog->size(), QSize(400, 200));
    } else {
      // The size without a list is left to the layout, so the test rules out the fixed size and
      // names no other.
      EXPECT_NE(dialog->size(), QSize(400, 200));
    }
    EXPECT_EQ(dialog->objectName(), "FileListMessageDialog");
    EXPECT_TRUE(dialog->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    // Only the buttons reach into column 1.
    auto* grid = qobject_cast<QGridLayout*>(dialog->layout());
    for (int row = 0; row < grid->rowCount(); ++row) {
      QLayoutItem* item = grid->itemAtPosition(row, 1);
      if (item) {
        EXPECT_TRUE(qobject_cast<QDialogButtonBox*>(item->widget()));
      }
    }
    dialog->close();
    // Deletion on close is deferred to the event loop, and none is running here. Sending the
    // deferred deletes by hand makes it happen before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
  }
}

// The second path holds an entity: read as HTML it would show as x&y, so getting x&amp;y back
// proves that the text was not interpreted.
TEST(FileListMessageDialogTest, PathsAreShownAsTextNeverAsMarkup) {
  auto* dialog = new FileListMessageDialog(nullptr, QDialogButtonBox::Ok, "m", "", QStringList{"<b>a</b>", "x&amp;y"});
  QTextEdit* list = dialog->findChild<QTextEdit*>();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->toPlainText(), "<b>a</b>\nx&amp;y");
  EXPECT_TRUE(list->isReadOnly());
  // Without wrapping, one line on screen is one path, however long it is.
  EXPECT_EQ(list->lineWrapMode(), QTextEdit::NoWrap);
  delete dialog;
}

// Six objects go in and four paths come out. A folder gains a separator if its path lacks one, so
// //depot/src becomes //depot/src/ while //depot/lib/ does not get a second one. The file revision
// and the null entry are skipped, and the rest keep their order.
TEST(FileListMessageDialogTest, FoldersGetATrailingSeparatorFilesStayAndOtherObjectsAreLeftOut) {
  Obj::Testing::FormStore store(true, 31, false);
  Obj::Stash* stash = store.stash.get();
  const QVector<Ptr<Obj::Object>> objects = {
      Ptr<Obj::Object>(stash->createDirectory("//depot/src").get()),
      Ptr<Obj::Object>(stash->createDirectory("//depot/lib/").get()),
      Ptr<Obj::Object>(stash->createFile("//depot/a.c").get()),
      Ptr<Obj::Object>(stash->createFileRevision("//depot/a.c#3").get()),
      Ptr<Obj::Object>(),
      Ptr<Obj::Object>(stash->createFile("/ws/b.c").get()),
  };
  auto* dialog = new FileListMessageDialog(nullptr, QDialogButtonBox::Ok, "m", "", objects);
  ASSERT_TRUE(dialog->findChild<QTextEdit*>());
  EXPECT_EQ(dialog->findChild<QTextEdit*>()->toPlainText().toStdString(),
            "//depot/src/\n//depot/lib/\n//depot/a.c\n/ws/b.c");
  delete dialog;

  // One object, and the file specs of a vector.
  auto* one = new FileListMessageDialog(nullptr, QDialogButtonBox::Ok, "m", "", objects[0]);
  // The constructor for a single object follows the same folder rule as the one for a vector.
  EXPECT_EQ(one->findChild<QTextEdit*>()->toPlainText(), "//depot/src/");
  delete one;
  auto* revision = new FileListMessageDialog(nullptr, QDialogButtonBox::Ok, "m", "", objects[3]);
  // A lone revision yields no path, so the dialog behaves as if given an empty list: no text area
  // and no fixed size.
  EXPECT_EQ(revision->findChild<QTextEdit*>(), nullptr);
  EXPECT_NE(revision->size(), QSize(400, 200));
  delete revision;
  // A vector of file specs has a constructor of its own, so the folder and file rules are checked
  // again through it.
  QVector<Ptr<Obj::FileSpec>> specs = {Ptr<Obj::FileSpec>(stash->createFile("//depot/z.c").get()),
                                       Ptr<Obj::FileSpec>(stash->createDirectory("//depot/d").get())};
  auto* files = new FileListMessageDialog(nullptr, QDialogButtonBox::Ok, "m", "", specs);
  EXPECT_EQ(files->findChild<QTextEdit*>()->toPlainText(), "//depot/z.c\n//depot/d/");
  delete files;
}

// The calls build on each other. No gets the focus first, so that asking for Cancel, which this
// box does not have, can be seen to leave the focus where it was.
TEST(FileListMessageDialogTest, TheDefaultButtonIsFocusedOnlyWhenTheBoxHasIt) {
  auto* dialog = new FileListMessageDialog(nullptr, QDialogButtonBox::Yes | QDialogButtonBox::No, "m", "q");
  dialog->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  auto* no = dialog->findChild<QPushButton*>("no");
  ASSERT_TRUE(no);
  dialog->setDefaultButton(QDialogButtonBox::No);
  EXPECT_EQ(dialog->focusWidget(), no);
  dialog->setDefaultButton(QDialogButtonBox::Cancel);
  EXPECT_EQ(dialog->focusWidget(), no);
  // A later valid call still moves the focus, so the request for a missing button had no lasting
  // effect.
  dialog->setDefaultButton(QDialogButtonBox::Yes);
  EXPECT_EQ(dialog->focusWidget(), dialog->findChild<QPushButton*>("yes"));
  delete dialog;
}

// The file column of a revert table, top to bottom as shown.
QStringList Shown(QTreeView* view) {
  // Rows are read through the view's own model, so they come in the sorted order on screen.
  // Trimming keeps padding around the cell text out of the comparisons.
  QStringList out;
  for (int row = 0; row < view->model()->rowCount(); ++row)
    out << view->model()->index(row, 0).data().toString().trimmed();
  return out;
}

// What is copied depends on the selection and on the current sort order, not on the order in which
// rows were selected or files were passed in.
TEST(RevertMessageDialogTest, CopyTakesTheSelectedFileNamesInTheViewsOrder) {
  // A known text is put on the clipboard first, so the empty text after the first copy shows that
  // copying nothing really replaces the contents.
  QApplication::clipboard()->setText("before");
  // A hash has no order of its own, so the ascending names checked below must come from the
  // dialog's sorting.
  const QHash<QString, QString> files = {
      {"/ws/b.c", "edit"}, {"/ws/a.c", "add"}, {"/ws/c.c", "delete"}};
  auto* dialog = new Gui::RevertMessageDialog(nullptr, files);
  auto* view = dialog->findChild<QTreeView*>();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->model()->headerData(0, Qt::Horizontal).toString(), "File");
  EXPECT_EQ(view->model()->headerData(1, Qt::Horizontal).toString(), "Pending Action");
  EXPECT_EQ(Shown(view), (QStringList{"/ws/a.c", "/ws/b.c", "/ws/c.c"}));
  EXPECT_EQ(view->model()->index(1, 1).data().toString().trimmed(), "edit");
  EXPECT_EQ(view->selectionMode(), QAbstractItemView::ExtendedSelection);

  dialog->copy(QVariant());
  EXPECT_EQ(QApplication::clipboard()->text(), "");

  // The action column of a row selects the row; only file names go.
  view->selectionModel()->select(view->model()->index(2, 1),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
  // Row 2 was selected before row 0, yet the copy must start with row 0: /ws/a.c and then /ws/c.c.
  view->selectionModel()->select(view->model()->index(0, 0),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
  dialog->copy(QVariant());
  EXPECT_EQ(QApplication::clipboard()->text(), "/ws/a.c\n/ws/c.c");
  // The selection stays with its files when the rows are turned round, so the same two names are
  // copied in reverse.
  view->sortByColumn(0, Qt::DescendingOrder);
  dialog->copy(QVariant());
  EXPECT_EQ(QApplication::clipboard()->text(), "/ws/c.c\n/ws/a.c");
  delete dialog;
}

TEST(RevertMessageDialogTest, TheGlobalCopyActionReachesTheDialogThroughTheResponderChain) {
  {
    // Without a global copy action the dialog has no action.
    auto* bare = new Gui::RevertMessageDialog(nullptr, {{"/ws/a.c", "edit"}});
    // This needs a global store that holds no copy action yet, so it has to come before the action
    // is created.
    EXPECT_TRUE(bare->actions().isEmpty());
    delete bare;
  }
  // The dialog picks up the global copy action while it is being constructed, so the action must
  // exist before the dialog does.
  CmdAction* copy = ActionStore::Global()->createAction(CMD_COPY);
  auto* dialog = new Gui::RevertMessageDialog(nullptr, {{"/ws/a.c", "edit"}, {"/ws/b.c", "add"}});
  EXPECT_TRUE(dialog->actions().contains(copy));
  auto* view = dialog->findChild<QTreeView*>();
  view->selectAll();
  QApplication::clipboard()->setText("before");
  EXPECT_TRUE(dialog->recognizesCommand(CMD_COPY));
  // The command goes in by its id, as it would from a menu, and has to end in the dialog's copy()
  // with the selected rows.
  EXPECT_TRUE(dialog->handleCommand(CMD_COPY, QVariant()));
  // The clipboard is polled because the command may be carried out after handleCommand() has
  // returned.
  EXPECT_TRUE(QxTest::WaitUntil([] { return QApplication::clipboard()->text() == "/ws/a.c\n/ws/b.c"; }));
  delete dialog;
  // The store is deleted after the dialog, which still lists the store's copy action until then.
  // Left in place, the action would remain global for tests that run later.
  delete ActionStore::Global();
}

// A local file is paired with the depot revision the user has, and a depot revision with the one
// before it. The heading counts the elements passed in, so a repeated revision adds to the count
// and gets a row of its own.
TEST(IgnoredFilesDialogTest, RowsNameBothSidesAndTheHeadingCountsEveryElement) {
  Obj::Testing::FormStore store(true, 31, false);
  Obj::Stash* stash = store.stash.get();
  Ptr<Obj::File> local = stash->createFile("/ws/a.c");
  Ptr<Obj::FileState> state(new Obj::FileState);
  state->depotPath = "//depot/a.c";
  state->localPath = "/ws/a.c";
  state->haveRevision = 4;
  // The pairing for /ws/a.c comes from this state: depot path //depot/a.c and have revision 4 give
  // //depot/a.c#4 in the second column. It has to be registered before the dialog is built.
  stash->fileManager()->setState(local->key(), state);
  Ptr<Obj::FileRevision> first = stash->createFileRevision("//depot/b.c", "1");
  Ptr<Obj::FileRevision> seventh = stash->createFileRevision("//depot/c.c", "7");
  ASSERT_TRUE(first && seventh);
  // The same revision twice still counts twice.
  const QVector<Ptr<Obj::Object>> items = {Ptr<Obj::Object>(local.get()), Ptr<Obj::Object>(first.get()),
                                           Ptr<Obj::Object>(seventh.get()), Ptr<Obj::Object>(seventh.get())};
  auto* dialog = new Gui::IgnoredFilesDialog(nullptr, items);
  EXPECT_EQ(dialog->windowTitle(), "Identical Files");
  EXPECT_TRUE(dialog->testAttribute(Qt::WA_DeleteOnClose));
  QLabel* heading = dialog->findChild<QLabel*>();
  ASSERT_TRUE(heading);
  // One local file, one revision of b.c and the revision of c.c given twice make 4, although just
  // three are distinct.
  EXPECT_EQ(heading->text(), "No differences found for the following 4 file comparison(s):");
  auto* view = dialog->findChild<QTreeView*>();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->model()->headerData(0, Qt::Horizontal).toString(), "File 1");
  EXPECT_EQ(view->model()->headerData(1, Qt::Horizontal).toString(), "File 2");
  QStringList rows;
  for (int row = 0; row < view->model()->rowCount(); ++row)
    rows << view->model()->index(row, 0).data().toString().trimmed() + " | " +
                view->model()->index(row, 1).data().toString().trimmed();
  // Sorted here so that the comparison does not depend on the order in which the view shows its
  // rows.
  rows.sort();
  // Revision 7 is paired with 6 and revision 1 with 0; the first revision is not treated as a
  // special case.
  EXPECT_EQ(rows, (QStringList{"//depot/b.c#1 | //depot/b.c#0", "//depot/c.c#7 | //depot/c.c#6",
                               "//depot/c.c#7 | //depot/c.c#6", "/ws/a.c | //depot/a.c#4"}));
  // The user can drag the first column's edge, while the last column takes up whatever width is
  // left.
  EXPECT_EQ(view->header()->sectionResizeMode(0), QHeaderView::Interactive);
  EXPECT_TRUE(view->header()->stretchLastSection());
  QDialogButtonBox* box = dialog->findChild<QDialogButtonBox*>();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->standardButtons(), QDialogButtonBox::Ok);
  delete dialog;
}

}  // namespace
