// The file pane: the status texts in both forms, the fields of a file
// (with "-" for what is unknown) refreshed on the file's updates, the
// status row shown and hidden by the texts, a folder emptying the fields
// but not the status text, the Mac margins, and a file applet getting the
// file while the hidden fields stay as they were.

#include "desktop/gui/panes/filedetailspane.h"

#include <gtest/gtest.h>

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>

#include "desktop/obj/directory.h"
#include "desktop/obj/filestate.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/panes/testutil_panes.h"

namespace {

using PanesTest::Factory;
using PanesTest::PaneTest;

TEST(StatusStringTest, PlainFormsAreTheHeadings) {
  const struct {
    FileDetailsPane::StatusTextType type;
    const char* heading;
    int options;
  } cases[] = {
      {FileDetailsPane::StatusTextNotAdded, "The file was created locally and has not been marked for add", 2},
      {FileDetailsPane::StatusTextNameOfDeleted, "The file has the same name as a deleted depot file", 2},
      {FileDetailsPane::StatusTextModifiedNotCheckedOut, "The file was modified without having been checked out", 2},
      {FileDetailsPane::StatusTextMissing, "The depot file is missing from the workspace", 3},
      {FileDetailsPane::StatusTextDeletedInDepot, "The file has been deleted from the depot", 2},
      {FileDetailsPane::StatusTextAddedMissing, "The file was marked for add and is no longer in the workspace", 1},
      {FileDetailsPane::StatusTextCheckedOutMissing, "The file was checked out and is no longer in the workspace", 1},
      {FileDetailsPane::StatusTextModifiedAfterIntegrate,
       "The file was modified after having been marked for branch or integrate", 2},
      {FileDetailsPane::StatusTextDeleteStillExists,
       "The file was marked for delete, but still exists in your workspace", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileDetailsPane::StatusString(c.type, true), c.heading);
    const QString rich = FileDetailsPane::StatusString(c.type, false);
    EXPECT_TRUE(rich.contains(QString("<td colspan=2>%1</td>").arg(c.heading))) << rich.toStdString();
    EXPECT_EQ(rich.count("<td width=20 align=center>*</td>"), c.options) << c.heading;
  }
  for (int value : {0, 10, -1}) {
    const auto type = FileDetailsPane::StatusTextType(value);
    EXPECT_TRUE(FileDetailsPane::StatusString(type, true).isNull()) << value;
    EXPECT_TRUE(FileDetailsPane::StatusString(type, false).isNull()) << value;
  }
}

TEST(StatusStringTest, TheRichFormOfAMissingFile) {
  const QString rich = FileDetailsPane::StatusString(FileDetailsPane::StatusTextMissing, false);
  const QString expected =
      "<html><body><font color=red><table cellspacing=0 cellpadding=0><tr><td colspan=2>"
      "The depot file is missing from the workspace</td></tr>"
      "<tr><td width=20 align=center>*</td><td><b>Mark for delete</b>"
      " if you intend to delete the file from the depot</td></tr>"
      "<tr><td width=20 align=center>*</td><td><b>Get revision</b>"
      " (using force option) to restore the depot file in the workspace</td></tr>"
      "<tr><td width=20 align=center>*</td><td><b>Remove from workspace</b>"
      " to notify the Vostrell Server that you have deleted the file from the workspace</td></tr>"
      "</table></font></body></html>";
  EXPECT_EQ(rich, expected);
}

class FileDetailsPaneTest : public PaneTest {
 protected:
  // //depot/a.c at #3 of 5, of type text, in the workspace at /ws/a.c.
  Ptr<Obj::File> file(const QString& path = "//depot/a.c") {
    Ptr<Obj::File> f = stash->createFile(path);
    Obj::FileState* s = f->state();
    s->disposition = Op::FileDisp_InDepot;
    s->depotPath = path;
    s->localPath = "/ws/" + path.section('/', -1);
    s->headRevision = 5;
    s->haveRevision = 3;
    s->filetype = Op::VostrellFiletype(QStringLiteral("text"));
    return f;
  }
  QString field(const char* name) const { return pane->findChild<QLineEdit*>(name)->text(); }
  QTextEdit* status() const { return pane->findChild<QTextEdit*>("statusText"); }
  QLabel* statusLabel() const { return pane->findChild<QLabel*>("statusLabel"); }
  QWidget* filler() const { return pane->findChild<QWidget*>("filler"); }
  QGridLayout* grid() const { return qobject_cast<QGridLayout*>(filler()->parentWidget()->layout()); }

  FileDetailsPane* pane = nullptr;
};

const char* const kFields[] = {"local", "depot", "rev", "date", "size", "type", "vostrellType"};

TEST_F(FileDetailsPaneTest, ShowsTheFileAndFollowsItsUpdates) {
  pane = add<FileDetailsPane>(Obj::FILE);
  EXPECT_EQ(pane->sizeHint(), QSize(200, 200));
  Ptr<Obj::File> f = file();
  pane->handleObjectChanged(f.get());
  EXPECT_EQ(field("local"), "/ws/a.c");
  EXPECT_EQ(field("depot"), "//depot/a.c");
  EXPECT_EQ(field("rev"), "#3 of 5");
  EXPECT_EQ(field("date"), "-") << "no local modification date";
  EXPECT_EQ(field("size"), "-");
  EXPECT_EQ(field("vostrellType"), "text");
  EXPECT_EQ(field("type"), f->localKind().isEmpty() ? QString("-") : f->localKind());

  f->state()->haveRevision = 5;
  f->markValid(true);
  EXPECT_EQ(field("rev"), "#5 of 5") << "the file's update refreshed the pane";
}

TEST_F(FileDetailsPaneTest, TheStatusRowFollowsTheTexts) {
  pane = add<FileDetailsPane>(Obj::FILE);
  EXPECT_FALSE(status()->isVisible());
  EXPECT_FALSE(statusLabel()->isVisible());
  EXPECT_EQ(statusLabel()->text(), "Reconcile options:");
  EXPECT_EQ(status()->palette().color(QPalette::Active, QPalette::WindowText), QColor(255, 0, 0));
  pane->useStatusWidget();
  EXPECT_TRUE(status()->isVisible());
  EXPECT_TRUE(statusLabel()->isVisible());

  pane->handleStatusText(FileDetailsPane::StatusString(FileDetailsPane::StatusTextMissing, false));
  EXPECT_TRUE(status()->isVisible());
  EXPECT_FALSE(filler()->isVisible());
  EXPECT_TRUE(status()->toPlainText().trimmed().startsWith("The depot file is missing from the workspace"))
      << status()->toPlainText().toStdString();
  EXPECT_EQ(grid()->rowStretch(8), 0);

  pane->handleStatusText("");
  EXPECT_FALSE(status()->isVisible());
  EXPECT_FALSE(statusLabel()->isVisible());
  EXPECT_TRUE(filler()->isVisible());
  EXPECT_EQ(status()->toPlainText(), "");
  EXPECT_EQ(grid()->rowStretch(8), 100);
}

TEST_F(FileDetailsPaneTest, AFolderEmptiesTheFieldsButKeepsTheStatusText) {
  pane = add<FileDetailsPane>(Obj::FILE);
  pane->useStatusWidget();
  Ptr<Obj::File> f = file();
  pane->handleObjectChanged(f.get());
  pane->handleStatusText(FileDetailsPane::StatusString(FileDetailsPane::StatusTextNotAdded, false));
  Ptr<Obj::Directory> folder = stash->createDirectory("//depot/");
  pane->handleObjectChanged(folder.get());
  for (const char* name : kFields) EXPECT_EQ(field(name), "") << name;
  EXPECT_TRUE(status()->toPlainText().trimmed().startsWith("The file was created locally")) << status()->toPlainText().toStdString();
  EXPECT_TRUE(status()->isVisible());
}

TEST_F(FileDetailsPaneTest, AHiddenPaneOnlyRemembersTheFile) {
  pane = add<FileDetailsPane>(Obj::FILE, false);
  Ptr<Obj::File> f = file();
  pane->handleObjectChanged(f.get());
  EXPECT_EQ(field("rev"), "");
  tabs->setCurrentWidget(pane);
  EXPECT_EQ(field("rev"), "#3 of 5");
}

TEST_F(FileDetailsPaneTest, GridMarginsOnTheMac) {
  {
    QxTest::ScopedPlatformID mac(1);
    pane = add<FileDetailsPane>(Obj::FILE);
  }
  EXPECT_EQ(grid()->contentsMargins(), QMargins(8, 0, 8, 8));
  EXPECT_EQ(pane->layout()->contentsMargins(), QMargins(0, 0, 0, 0));
  EXPECT_EQ(grid()->rowStretch(7), 1);
  EXPECT_EQ(grid()->rowStretch(8), 2);
}

TEST_F(FileDetailsPaneTest, AFileAppletGetsTheFileAndTheFieldsStayAsTheyWere) {
  Factory factory;
  settings.entries.insert("qxv_detailspane_file", {"file.html"});
  pane = add<FileDetailsPane>(Obj::FILE);
  Ptr<Obj::File> first = file("//depot/first.c");
  pane->handleObjectChanged(first.get());
  EXPECT_EQ(field("rev"), "#3 of 5");
  settings.finishLoading();
  ASSERT_EQ(factory.objectApplets.size(), 1);
  PanesTest::ObjectApplet* applet = factory.objectApplets.first();
  EXPECT_EQ(applet->type, Obj::FILE);
  EXPECT_EQ(applet->inits, 1);
  Ptr<Obj::File> f = file();
  f->state()->haveRevision = 1;
  pane->handleObjectChanged(f.get());
  EXPECT_EQ(applet->objects, (QStringList{"first.c/0", "a.c/0"}));
  EXPECT_EQ(field("rev"), "#3 of 5") << "the hidden fields are left";
  EXPECT_FALSE(pane->findChild<QLineEdit*>("rev")->isVisible());
  pane->handleStatusText("ignored");
  EXPECT_EQ(applet->objects.last(), "a.c/0");
  EXPECT_EQ(status()->toPlainText(), "");
  Ptr<Obj::Directory> folder = stash->createDirectory("//depot/");
  pane->handleObjectChanged(folder.get());
  EXPECT_EQ(applet->objects.last(), "null/0");
}

}  // namespace
