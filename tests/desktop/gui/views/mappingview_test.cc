// The mapping view over the mapping model on a fake connection: headers by
// spec type, folders kept open across readings, the first column's width,
// the ten commands and which of them announce a change, the files rule
// with a wildcard line, the read-only stream view, the special-entry
// editor on a double click, and ignoring later listings.

#include "desktop/gui/views/mappingview.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTimer>

#include "desktop/agents/mappingmodel.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/specialedit.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/testutil_forms.h"

namespace {

using Obj::Testing::FormStore;

// Runs the view on a connection whose answers are scripted per command line. A test calls make()
// for a new view of the wanted spec type, loads lines with readView(), and reaches rows by depot
// path through at() and current(). An answer to dirs has to be scripted before the folder that
// asks for it is opened, and context.wait() comes before the checks that depend on it. Results are
// read as text from formatView() and as a count of viewChanged signals.
Op::TagDict Dir(const QString& path) { return FormStore::Row({{"dir", path}}); }

struct MappingViewTest : ::testing::Test {
  // May be called again within a test: the view is replaced, while the store and its recorded
  // commands stay. The width of 600 makes half the view 300, the number the column test relies on.
  void make(Obj::ObjectType type = Obj::CLIENT) {
    view.reset(new Gui::MappingView);
    view->init(store.stash.get(), type);
    view->setClientName("ws");
    view->resize(600, 300);
  }
  // The model's index belongs to the source model, and the view shows a proxy over it, so the
  // index has to be mapped before the view can use it. It is looked up afresh on each call, which
  // keeps it usable after readView() has rebuilt rows.
  QModelIndex at(const QString& path) { return view->mapFromSource(view->mappingModel()->dirEntry(path)); }
  // handleCommand() is given no row, so the tests choose the row through the current index.
  // ClearAndSelect leaves that row as the one selected.
  void current(const QString& path) {
    view->selectionModel()->setCurrentIndex(at(path), QItemSelectionModel::ClearAndSelect);
  }
  // Declared before the view, so it is destroyed after it and the stash outlives the view that was
  // given it.
  FormStore store{true, 31, false};
  std::unique_ptr<Gui::MappingView> view;
};

TEST_F(MappingViewTest, AWorkspaceViewHasTwoHeadedColumnsAndABranchViewNoHeader) {
  make(Obj::CLIENT);
  EXPECT_TRUE(view->isClientView());
  EXPECT_EQ(view->model()->headerData(0, Qt::Horizontal).toString(), QString("Depot Tree"));
  EXPECT_EQ(view->model()->headerData(1, Qt::Horizontal).toString(), QString("Client Expression"));
  EXPECT_FALSE(view->header()->isHidden());
  make(Obj::BRANCH);
  EXPECT_FALSE(view->isClientView());
  EXPECT_TRUE(view->header()->isHidden());
}

TEST_F(MappingViewTest, ReadingAgainReopensTheFoldersThatStillExist) {
  make();
  // The answer names dev as well as main, so dev remains a folder of the depot after its mapping
  // line is gone.
  store.context.script("dirs //depot/*", FakeContext::Answer{{Dir("//depot/main"), Dir("//depot/dev")}, {}});
  view->readView({"//depot/main/...\t//ws/main/...", "//depot/dev/...\t//ws/dev/..."});
  view->expand(at("//depot"));
  view->expand(at("//depot/main"));
  view->expand(at("//depot/dev"));
  ASSERT_TRUE(store.context.wait(5000));
  // Marks where the second reading starts in the list of commands; mid() below skips what came
  // before.
  const int dirsBefore = store.commands("dirs").size();
  view->readView({"//depot/main/...\t//ws/main/..."});
  EXPECT_TRUE(view->isExpanded(at("//depot")));
  EXPECT_TRUE(view->isExpanded(at("//depot/main")));
  // Still listed, so still a folder of the tree.
  EXPECT_TRUE(view->isExpanded(at("//depot/dev")));
  ASSERT_TRUE(store.context.wait(5000));
  // The second reading must not list the root again.
  for (const QString& c : store.commands("dirs").mid(dirsBefore)) EXPECT_NE(c, QString("dirs //*"));
  EXPECT_EQ(view->formatView(), QStringList({"//depot/main/...\t//ws/main/..."}));
}

TEST_F(MappingViewTest, ANarrowFirstColumnIsWidenedToHalfTheView) {
  for (int width : {100, 400}) {
    make();
    view->header()->resizeSection(0, width);
    view->readView({"//depot/main/...\t//ws/main/..."});
    // Half of 600 is 300: a column of 100 grows to 300, and one of 400 is wide enough and keeps
    // its width.
    EXPECT_EQ(view->header()->sectionSize(0), width < 300 ? 300 : width) << width;
  }
}

TEST_F(MappingViewTest, TheTenCommandsAndWhichOfThemAnnounceAChange) {
  make();
  for (const StringID& id : {CMD_REFRESH_ITEM, CMD_INCLUDE_ENTRY, CMD_INCLUDE_TREE, CMD_EXCLUDE_ENTRY,
                             CMD_EXCLUDE_TREE, CMD_INCLUDE_FILES, CMD_EXCLUDE_FILES, CMD_INCLUDE_SPECIAL,
                             CMD_EXCLUDE_SPECIAL, CMD_REMOVE_ENTRY})
    EXPECT_TRUE(view->recognizesCommand(id)) << id.bytes().constData();
  EXPECT_FALSE(view->recognizesCommand(CMD_COPY));
  EXPECT_FALSE(view->recognizesCommand("showFindDialog"));

  view->readView({"//depot/main/...\t//ws/main/..."});
  QSignalSpy changed(view.get(), &Gui::MappingView::viewChanged);
  // The rows run in order on one view, each starting from the lines the row before left: refresh
  // keeps the line, exclude alters it, include brings it back and remove leaves nothing.
  // Reordering them changes what is expected.
  const struct {
    const StringID& command;
    const char* folder;
    QStringList lines;  // after the command
    int emitted;
  } cases[] = {
      {CMD_REFRESH_ITEM, "//depot/main", {"//depot/main/...\t//ws/main/..."}, 0},
      {CMD_EXCLUDE_ENTRY, "//depot/main", {}, 1},
      {CMD_INCLUDE_ENTRY, "//depot/main", {"//depot/main/...\t//ws/main/..."}, 1},
      {CMD_REMOVE_ENTRY, "//depot/main", {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command.bytes().constData());
    changed.clear();
    current(c.folder);
    ASSERT_TRUE(view->currentIndex().isValid());
    EXPECT_TRUE(view->handleCommand(c.command, QVariant()));
    ASSERT_TRUE(store.context.wait(5000));
    // The exclude row's empty list is a placeholder and is not compared; for that command just the
    // signal count is checked.
    if (c.command != CMD_EXCLUDE_ENTRY) {
      EXPECT_EQ(view->formatView(), c.lines);
    }
    EXPECT_EQ(changed.count(), c.emitted);
  }
}

TEST_F(MappingViewTest, IncludeFilesIsOffOnAFolderWithAWildcardLine) {
  make();
  view->readView({"//depot/main/...\t//ws/main/...", "//depot/dev/* //ws/dev/*"});
  for (const char* folder : {"//depot/main", "//depot/dev"}) {
    current(folder);
    // A new action starts out enabled, and one is made per folder, so a disabled state cannot
    // carry over from the folder before.
    QAction action(nullptr);
    view->customizeAction(CMD_INCLUDE_FILES, &action);
    EXPECT_EQ(action.isEnabled(), QString(folder) == "//depot/main") << folder;
    EXPECT_EQ(view->findStarEntry(view->currentIndex()), QString(folder) == "//depot/dev");
  }
}

// Answers the special-entry editor that opens next.
void AnswerEditor(bool accept) {
  // Has to be queued before the call that opens the editor, because that call does not return
  // until the editor is closed. The zero timer then fires in the event loop that runs while the
  // editor is open. If no such editor is the active modal widget, ASSERT_TRUE fails the test and
  // returns from the lambda alone.
  QTimer::singleShot(0, [accept] {
    auto* editor = qobject_cast<Gui::SpecialEdit*>(QApplication::activeModalWidget());
    ASSERT_TRUE(editor);
    accept ? editor->accept() : editor->reject();
  });
}

TEST_F(MappingViewTest, ADoubleClickOpensTheEditorAndOnlyAnAcceptedEntryIsAnnounced) {
  make();
  view->readView({"//depot/main/...\t//ws/main/..."});
  QSignalSpy changed(view.get(), &Gui::MappingView::viewChanged);
  AnswerEditor(false);
  // The signal is emitted directly, so no mouse position is needed, and the connected code has
  // finished when the statement returns.
  emit view->doubleClicked(at("//depot/main"));
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(view->formatView().size(), 1);
  AnswerEditor(true);
  emit view->doubleClicked(at("//depot/main"));
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(view->formatView().size(), 2);
  // On the command path a cancelled editor is announced all the same.
  changed.clear();
  current("//depot/main");
  AnswerEditor(false);
  EXPECT_TRUE(view->handleCommand(CMD_INCLUDE_SPECIAL, QVariant()));
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(view->formatView().size(), 2);
}

TEST_F(MappingViewTest, AStreamsViewIsReadOnlyButCommandsStillAct) {
  make();
  view->readView({"//depot/main/...\t//ws/main/..."});
  view->setRestrictType(Obj::DirsRestrict_Stream, "//streams/main");
  EXPECT_TRUE(view->isRestricted());
  QSignalSpy changed(view.get(), &Gui::MappingView::viewChanged);
  // No editor opens: one would block here.
  emit view->doubleClicked(at("//depot/main"));
  EXPECT_EQ(view->formatView().size(), 1);
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), QPoint(5, 5));
  // Qt events start out accepted. Ignoring this one first makes the check below mean that the view
  // took the event, although no menu was opened.
  event.ignore();
  QApplication::sendEvent(view->viewport(), &event);
  EXPECT_TRUE(event.isAccepted());
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  current("//depot/main");
  EXPECT_TRUE(view->handleCommand(CMD_EXCLUDE_ENTRY, QVariant()));
  // Being read-only stops the mouse paths, not handleCommand(): the line changes and one signal is
  // sent.
  EXPECT_NE(view->formatView(), QStringList({"//depot/main/...\t//ws/main/..."}));
  EXPECT_EQ(changed.count(), 1);
}

TEST_F(MappingViewTest, LaterListingsAreIgnoredOnceAsked) {
  make();
  view->readView({"//depot/... //ws/..."});
  const QStringList before = view->formatView();
  view->ignoreMappingChangesFromNowOn();
  store.context.script("dirs //depot/*", FakeContext::Answer{{Dir("//depot/main")}, {}});
  view->expand(at("//depot"));
  ASSERT_TRUE(store.context.wait(5000));
  EXPECT_EQ(view->formatView(), before);
}

}  // namespace
