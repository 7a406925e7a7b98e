// "Diff Against" on a workspace file against the built qxd: the server's
// diff runs, the have revision is printed into the private folder and the
// stub merge tool gets both files with their names; an unedited file is
// reported identical and starts nothing.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "desktop/gui/command.h"
#include "desktop/gui/commandids.h"
#include "desktop/op/filesystem.h"
#include "desktop/settings/platform.h"
#include "desktop/shell/workspaceid.h"
#include "desktop/windows/diff/diffhandler.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/shell/testutil_shellqxd.h"
#include "tests/desktop/windows/diff/testutil_diffqxd.h"
#include "tests/desktop/windows/diff/testutil_diffrequests.h"

namespace {

class DiffRequestOnQxdTest : public DiffOnQxdFixture<DiffHandler> {
 protected:
  DiffRequestOnQxdTest() : DiffOnQxdFixture({"a.txt", "b.txt"}) {}
  // Runs "diffAgainstFile" on the workspace file, known to the store.
  void DiffAgainstFile(const QString& name) {
    Ptr<Obj::File> file = ws->stash()->createFile("//depot/" + name);
    ASSERT_TRUE(file);
    file->validate(ws->stash(), 0, true);
    ASSERT_TRUE(QxTest::WaitUntil([&] { return !file->isUpdating() && file->haveRevision() == 1; }, 20000));
    EXPECT_TRUE(handler.handle(Gui::Command(CMD_DIFF_AGAINST_FILE, QVector<Ptr<Obj::Object>>{file}, 0), ws.get(),
                               QVariant()));
  }
};

TEST_F(DiffRequestOnQxdTest, AnEditedFileIsComparedWithItsPrintedHaveRevisionInTheMergeTool) {
  const QString local = QString::fromStdString(Path("ws1/a.txt"));
  QFile::setPermissions(local, QFile::ReadOwner | QFile::WriteOwner);
  WriteFile("ws1/a.txt", "edited text\n");
  DiffAgainstFile("a.txt");
  const QStringList log = DiffRequestTest::MergeLog(bin.path(), 30000);
  ASSERT_FALSE(log.isEmpty()) << sent.join("\n").toStdString() << "\n" << boxes.join("\n").toStdString();
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
  QStringList diffs = sent.filter(QRegularExpression("^diff "));
  ASSERT_FALSE(diffs.isEmpty()) << sent.join("\n").toStdString();
  EXPECT_TRUE(diffs.first().startsWith("diff -f -se ")) << diffs.first().toStdString();
  const QStringList prints = sent.filter(QRegularExpression("^print "));
  ASSERT_EQ(prints.size(), 1) << sent.join("\n").toStdString();
  const QString privateFolder = QDir(Op::FileSystem::TmpDirName()).absolutePath();
  EXPECT_TRUE(prints.first().contains(privateFolder + "/")) << prints.first().toStdString();
  EXPECT_TRUE(prints.first().endsWith("//depot/a.txt#1")) << prints.first().toStdString();

  // -nl <left name> -nr <right name> <left file> <right file>, the printed
  // revision left and the workspace file right.
  ASSERT_EQ(log.size(), 9) << log.join("\n").toStdString();
  EXPECT_EQ(log[0], "arg:-nl");
  EXPECT_TRUE(log[1].contains("//depot/a.txt#1")) << log[1].toStdString();
  EXPECT_EQ(log[2], "arg:-nr");
  EXPECT_TRUE(log[3].contains("a.txt")) << log[3].toStdString();
  EXPECT_TRUE(log[4].startsWith("arg:" + privateFolder + "/")) << log[4].toStdString();
  EXPECT_EQ(log[5], "arg:" + local);
  EXPECT_EQ(log.mid(6), QStringList({"bytes:depot text", "bytes:edited text", "end"}));
}

TEST_F(DiffRequestOnQxdTest, AnUneditedFileIsReportedIdenticalAndStartsNothing) {
  DiffAgainstFile("b.txt");
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !boxes.isEmpty(); }, 30000)) << sent.join("\n").toStdString();
  EXPECT_TRUE(boxes.first().startsWith("The following two files are identical:\n\n")) << boxes.first().toStdString();
  EXPECT_TRUE(boxes.first().contains("b.txt")) << boxes.first().toStdString();
  EXPECT_FALSE(QFile::exists(bin.filePath("merge.log")));
  EXPECT_TRUE(sent.filter(QRegularExpression("^print ")).isEmpty()) << sent.join("\n").toStdString();
}

}  // namespace
