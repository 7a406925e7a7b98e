// The diff chooser and a whole submitted change against the built qxd: the
// chooser over a locally edited workspace file hands the have revision and
// the file on disk to the stub merge tool; "Diff Against" on a change of
// three edits runs one comparison per file.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "desktop/gui/command.h"
#include "desktop/gui/commandids.h"
#include "desktop/obj/form.h"
#include "desktop/op/filesystem.h"
#include "desktop/settings/platform.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/windowmanager.h"
#include "desktop/shell/workspaceid.h"
#include "desktop/windows/diff/diffhandler.h"
#include "desktop/windows/diff/uidiffdialog.h"
#include "desktop/windows/diff/uidiffpathspec.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/shell/testutil_shellqxd.h"
#include "tests/desktop/windows/diff/testutil_diffqxd.h"
#include "tests/desktop/windows/diff/testutil_diffrequests.h"

namespace {

// Gives every command it runs a receiver of the contexts' final codes.
class ReportingHandler : public DiffHandler {
 public:
  bool handle(const Gui::Command& command, Gui::Workspace* workspace, const QVariant& data) override {
    return DiffHandler::handle(
        Gui::Command(command.commandID(), command.getObjects(), &receiver, SLOT(diffDone(Obj::Diff::StatusCode))),
        workspace, data);
  }
  DiffRequestTest::DoneReceiver receiver;
};

class DiffChooserOnQxdTest : public DiffOnQxdFixture<ReportingHandler> {
 protected:
  DiffChooserOnQxdTest() : DiffOnQxdFixture({"a.txt", "b.txt", "c.txt"}) {}
};

TEST_F(DiffChooserOnQxdTest, TheChooserComparesTheHaveRevisionWithTheEditedFileInTheMergeTool) {
  const QString local = QString::fromStdString(Path("ws1/a.txt"));
  QFile::setPermissions(local, QFile::ReadOwner | QFile::WriteOwner);
  WriteFile("ws1/a.txt", "edited text\n");
  Ptr<Obj::File> file = ws->stash()->createFile("//depot/a.txt");
  ASSERT_TRUE(file);
  file->validate(ws->stash(), 0, true);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !file->isUpdating() && file->haveRevision() == 1; }, 20000));

  EXPECT_TRUE(handler.handle(Gui::Command(CMD_DIFF_DIALOG, QVector<Ptr<Obj::Object>>{file}, 0), ws.get(), QVariant()));
  QPointer<UIDiffDialog> dialog = ws->windowManager()->getWindow<UIDiffDialog>(DiffContext::SETTINGS_DIFFWINDOW);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->pathSpec(0)->pathInput(), "//depot/a.txt");
  EXPECT_EQ(dialog->pathSpec(1)->pathInput(), "//depot/a.txt");
  QRadioButton* have = dialog->pathSpec(0)->radio(UIDiffPathSpec::Have);
  ASSERT_TRUE(have->isEnabled());
  EXPECT_EQ(have->text(), "&Have revision (#1 - last revision retrieved from depot)");
  have->click();
  dialog->pathSpec(1)->radio(UIDiffPathSpec::Workspace)->click();
  ASSERT_TRUE(dialog->diffButton()->isEnabled());
  dialog->diffButton()->click();

  const QStringList log = DiffRequestTest::MergeLog(bin.path(), 30000);
  ASSERT_FALSE(log.isEmpty()) << sent.join("\n").toStdString() << "\n" << boxes.join("\n").toStdString();
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
  const QStringList prints = sent.filter(QRegularExpression("^print "));
  ASSERT_EQ(prints.size(), 1) << sent.join("\n").toStdString();
  EXPECT_TRUE(prints.first().endsWith("//depot/a.txt#have")) << prints.first().toStdString();
  ASSERT_GE(log.size(), 3) << log.join("\n").toStdString();
  EXPECT_EQ(log[log.size() - 3], "bytes:depot text");
  EXPECT_EQ(log[log.size() - 2], "bytes:edited text");
  EXPECT_TRUE(log.contains("arg:" + local)) << log.join("\n").toStdString();
  // One context ran, and ending it closed the chooser.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return dialog.isNull(); }, 20000));
  EXPECT_EQ(handler.receiver.codes.size(), 1);
  // The side's choice is remembered for the next dialog.
  EXPECT_EQ(Prefs::Value<QStringList>(Prefs::FQ("ApplicationSettings.xml:FolderDiff/RadioHistory/0"), {}).value(0),
            "have");
}

TEST_F(DiffChooserOnQxdTest, AChooserClosedWhileItChecksItsSidesLeavesNoCheckBehind) {
  // Neither file was looked at yet, so each side starts a check of its path.
  const Ptr<Obj::File> a = ws->stash()->createFile("//depot/a.txt");
  const Ptr<Obj::File> b = ws->stash()->createFile("//depot/b.txt");
  ASSERT_FALSE(a->hasRunFstat());
  EXPECT_TRUE(handler.handle(Gui::Command(CMD_DIFF_DIALOG, QVector<Ptr<Obj::Object>>{a, b}, 0), ws.get(), QVariant()));
  QPointer<UIDiffDialog> dialog = ws->windowManager()->getWindow<UIDiffDialog>(DiffContext::SETTINGS_DIFFWINDOW);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->pathSpec(0)->pathInput(), "//depot/a.txt");
  EXPECT_EQ(dialog->pathSpec(1)->pathInput(), "//depot/b.txt");
  delete dialog.data();
  // The workspace closes before the checks' answers come; no check is left
  // without an owner (the sanitizer build also reports it as a leak).
  QxTest::CapturedWarnings warnings;
  ws->context()->shutdown(20000);
  ws.reset();
  EXPECT_TRUE(warnings.messages().filter("PathValidateAgent").isEmpty()) << qPrintable(warnings.messages().join('\n'));
}

TEST_F(DiffChooserOnQxdTest, ASubmittedChangeOfThreeEditsRunsThreeComparisons) {
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
    QFile::setPermissions(QString::fromStdString(Path(std::string("ws1/") + name)),
                          QFile::ReadOwner | QFile::WriteOwner);
  }
  Ok({"edit", "a.txt", "b.txt", "c.txt"});
  for (const char* name : {"a.txt", "b.txt", "c.txt"})
    WriteFile(std::string("ws1/") + name, std::string("second text of ") + name + "\n");
  Ok({"submit", "-d", "second"});
  const Ptr<Obj::Object> change = ws->stash()->formForID(Obj::CHANGE, "2");
  EXPECT_TRUE(handler.handle(Gui::Command(CMD_DIFF_AGAINST_FILE, change, 0), ws.get(), QVariant()));
  ASSERT_TRUE(QxTest::WaitUntil([&] { return handler.receiver.codes.size() >= 3; }, 60000))
      << sent.join("\n").toStdString() << "\n" << boxes.join("\n").toStdString();
  EXPECT_EQ(handler.receiver.codes.size(), 3);
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
  QStringList printed;
  for (const QString& p : sent.filter(QRegularExpression("^print "))) printed << p.section(' ', -1);
  printed.sort();
  EXPECT_EQ(printed, (QStringList{"//depot/a.txt#1", "//depot/a.txt#2", "//depot/b.txt#1", "//depot/b.txt#2",
                                  "//depot/c.txt#1", "//depot/c.txt#2"}))
      << sent.join("\n").toStdString();
}

}  // namespace
