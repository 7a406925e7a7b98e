// The folder diff legend: its six rows with their names, images, red and
// struck-out samples and plain status sentences, and its indifference to
// the selected object.

#include "desktop/gui/panes/difflegendpane.h"

#include <gtest/gtest.h>

#include <QGridLayout>
#include <QLabel>

#include "desktop/gui/panes/filedetailspane.h"
#include "tests/desktop/gui/panes/testutil_panes.h"

namespace {

using PanesTest::PaneTest;

using DiffLegendPaneTest = PaneTest;

TEST_F(DiffLegendPaneTest, SixRowsOfIconSampleAndSentence) {
  auto* pane = add<DiffLegendPane>(Obj::UNKNOWN);
  auto text = [pane](const char* name) {
    QLabel* l = pane->findChild<QLabel*>(name);
    return l ? l->text() : QString("(missing %1)").arg(name);
  };
  EXPECT_EQ(text("topLabel"), "Red text indicates files that were modified offline:");
  EXPECT_EQ(text("localDesc"), "The file was created locally and has not been marked for add");
  EXPECT_EQ(text("delAddDesc"), FileDetailsPane::StatusString(FileDetailsPane::StatusTextNameOfDeleted, true));
  EXPECT_TRUE(text("modifyDesc").endsWith("*"));
  EXPECT_EQ(text("modifyDesc"),
            FileDetailsPane::StatusString(FileDetailsPane::StatusTextModifiedNotCheckedOut, true) + "*");
  EXPECT_EQ(text("deleteDesc"), "The depot file is missing from the workspace");
  EXPECT_EQ(text("addDesc"), FileDetailsPane::StatusString(FileDetailsPane::StatusTextAddedMissing, true));
  EXPECT_EQ(text("editDesc"), FileDetailsPane::StatusString(FileDetailsPane::StatusTextCheckedOutMissing, true));
  EXPECT_TRUE(text("footText").startsWith("<i>*If the file is read only")) << text("footText").toStdString();
  EXPECT_TRUE(text("footText").endsWith("</i>"));

  const struct {
    const char* icon;
    const char* sample;
    bool struck;
  } rows[] = {{"localIcon", "localText", false}, {"delAddIcon", "delAddText", false},
              {"modifyIcon", "modifyText", false}, {"deleteIcon", "deleteText", true},
              {"addIcon", "addText", true},        {"editIcon", "editText", true}};
  auto* grid = qobject_cast<QGridLayout*>(pane->layout());
  ASSERT_TRUE(grid);
  int row = 1;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.sample);
    QLabel* icon = pane->findChild<QLabel*>(r.icon);
    QLabel* sample = pane->findChild<QLabel*>(r.sample);
    ASSERT_TRUE(icon && sample);
    EXPECT_FALSE(icon->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_EQ(sample->text(), "file.txt");
    EXPECT_EQ(sample->font().strikeOut(), r.struck);
    EXPECT_EQ(sample->palette().color(QPalette::Active, QPalette::WindowText), QColor(255, 0, 0));
    int at, column, rows, columns;
    grid->getItemPosition(grid->indexOf(sample), &at, &column, &rows, &columns);
    EXPECT_EQ(at, row);
    EXPECT_EQ(column, 1);
    ++row;
  }
  EXPECT_EQ(grid->columnMinimumWidth(2), 20);
  EXPECT_EQ(grid->columnStretch(3), 10);
  EXPECT_EQ(grid->rowStretch(7), 10);
  EXPECT_TRUE(pane->findChild<QWidget*>("hSpacer"));
  EXPECT_TRUE(pane->findChild<QWidget*>("vSpacer"));

  Ptr<Obj::File> file = stash->createFile("//depot/a.c");
  pane->handleObjectChanged(file.get());
  pane->clearAll();
  EXPECT_EQ(text("localDesc"), "The file was created locally and has not been marked for add");
}

}  // namespace
