// The checked-out-by pane: the user commands it refuses whatever is
// selected while others get the tree view's answer, the lock column's
// header image without text and the locked rows' image, one row per opener
// of the file, a file selected behind another tab reaching the model when
// the tab is shown, and a folder after a file emptying the list at once
// and for good.

#include "desktop/gui/panes/checkedoutbypane.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

#include "desktop/gui/admincommandids.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/iconmanager.h"
#include "desktop/obj/checkedoutbymodel.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filestate.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/panes/testutil_panes.h"

namespace {

using Obj::Testing::FormStore;
using PanesTest::PaneTest;

class CheckedOutByPaneTest : public PaneTest {
 protected:
  void SetUp() override {
    PaneTest::SetUp();
    store->context.script("changes -s pending -l", FakeContext::Answer{{}, {}});
    stash->formListForType(Obj::PENDING_CHANGE)->validate(stash, 0, true);
    ASSERT_TRUE(store->context.deliver());
  }
  // //depot/a.c opened by bob in ws1 (locked) and by eve in ws3.
  Ptr<Obj::File> opened() {
    Ptr<Obj::File> f = stash->createFile("//depot/a.c");
    Obj::FileState* s = f->state();
    s->otherList = {{"bob@ws1", "edit", "default"}, {"eve@ws3", "delete", "77"}};
    s->otherAction = Op::FileAction_Edit;
    s->lockedBy = "bob@ws1";
    f->markValid(true);
    return f;
  }
  int rows() const { return pane->view()->model()->rowCount(); }
  QString cell(int row, int column) const {
    return pane->view()->model()->index(row, column).data().toString();
  }

  CheckedOutByPane* pane = nullptr;
};

TEST_F(CheckedOutByPaneTest, OneRowPerOpenerAndTheLockImages) {
  pane = add<CheckedOutByPane>(Obj::FILE);
  Ptr<Obj::File> f = opened();
  pane->handleObjectChanged(f.get());
  ASSERT_TRUE(QxTest::WaitUntil([&] { return rows() == 2; }));
  EXPECT_EQ(pane->view()->objectName(), "usersList");
  EXPECT_FALSE(pane->view()->focusOnShow);
  const char* expected[2][4] = {{"bob", "edit", "ws1", "default"}, {"eve", "delete", "ws3", "77"}};
  for (int r = 0; r < 2; ++r) {
    EXPECT_EQ(cell(r, 0), expected[r][0]);
    EXPECT_EQ(cell(r, 2), expected[r][1]);
    EXPECT_EQ(cell(r, 3), expected[r][2]);
    EXPECT_EQ(cell(r, 4), expected[r][3]);
  }
  Gui::InitImageResources();
  const QImage edit = QPixmap(":/revision_badge_edit.png").toImage();
  const QImage lock = QPixmap(":/lock.png").toImage();
  ASSERT_FALSE(edit.isNull());
  ASSERT_FALSE(lock.isNull());
  QAbstractItemModel* m = pane->view()->model();
  EXPECT_EQ(m->index(0, 1).data(Qt::DecorationRole).value<QPixmap>().toImage(), edit) << "bob holds the lock";
  EXPECT_FALSE(m->index(1, 1).data(Qt::DecorationRole).isValid());
  EXPECT_EQ(m->headerData(1, Qt::Horizontal, Qt::DecorationRole).value<QPixmap>().toImage(), lock);
  EXPECT_EQ(m->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "");
  EXPECT_EQ(m->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "User");
}

TEST_F(CheckedOutByPaneTest, RefusesTheUserCommandsWhateverIsSelected) {
  pane = add<CheckedOutByPane>(Obj::FILE);
  Ptr<Obj::File> f = opened();
  pane->handleObjectChanged(f.get());
  ASSERT_TRUE(QxTest::WaitUntil([&] { return rows() == 2; }));
  CheckedOutByPaneView* v = pane->view();
  Gui::DefaultTreeView* base = v;
  const StringID refused[] = {CMD_EDIT_SPEC, CMD_DELETE_SPEC, CMD_CHANGE_PASSWORD, ADMIN_CHANGE_PASSWORD};
  // With handlers in place, as in the program, a plain tree view takes them.
  QStringList runs;
  Gui::CommandHandlerMap map;
  for (const StringID& c : refused) map.registerHandler(c, new PanesTest::RecordingHandler(&runs));
  for (const StringID& c : refused) ASSERT_TRUE(base->Gui::DefaultTreeView::recognizesCommand(c));
  for (bool selected : {false, true}) {
    v->clearSelection();
    if (selected) v->selectByIndex(v->model()->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    for (const StringID& c : refused) {
      EXPECT_FALSE(v->recognizesCommand(c)) << c.bytes().constData() << " selected " << selected;
      EXPECT_FALSE(static_cast<Responder*>(v)->recognizesCommand(c)) << "through the responder";
    }
    EXPECT_EQ(v->recognizesCommand(CMD_COPY), base->Gui::DefaultTreeView::recognizesCommand(CMD_COPY));
  }
  EXPECT_TRUE(v->recognizesCommand(CMD_COPY)) << "a selected row can be copied";
}

TEST_F(CheckedOutByPaneTest, AFileBehindAnotherTabWaitsAndAFolderEmptiesAtOnce) {
  pane = add<CheckedOutByPane>(Obj::FILE, false);
  Ptr<Obj::File> f = opened();
  pane->handleObjectChanged(f.get());
  EXPECT_FALSE(pane->model()->file()) << "not shown: the model waits";
  tabs->setCurrentWidget(pane);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return rows() == 2; }));
  EXPECT_EQ(pane->model()->file(), f);

  tabs->setCurrentIndex(0);
  Ptr<Obj::Directory> folder = stash->createDirectory("//depot/src");
  pane->handleObjectChanged(folder.get());
  EXPECT_EQ(rows(), 0) << "a folder empties the list, shown or not";
  f->markValid(true);
  ASSERT_TRUE(store->context.deliver());
  EXPECT_EQ(rows(), 0) << "an update of the file no longer selected brings back nothing";
  pane->handleObjectChanged(f.get());
  EXPECT_EQ(rows(), 0);
  tabs->setCurrentWidget(pane);
  EXPECT_TRUE(QxTest::WaitUntil([&] { return rows() == 2; }));
}

}  // namespace
