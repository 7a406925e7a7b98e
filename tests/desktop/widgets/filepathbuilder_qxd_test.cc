// Browsing in the file path builder against the built qxd holding
// //depot/main/build.xml: a file picked in the tree gives its folder and
// name, a folder the folder with everything below it, and a cancelled
// picker changes nothing. One server for the test.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <functional>

#include "desktop/obj/directory.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/stash.h"
#include "desktop/widgets/filepathbuildereditor.h"
#include "desktop/widgets/filespecpicker.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/shell/testutil_shellqxd.h"

namespace {

class FilePathBuilderAgainstQxdTest : public ShellWorkspaceOnQxdTest {
 protected:
  void SetUp() override {
    ShellWorkspaceOnQxdTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(MakeClient("ws1"));
    QxOptions o;
    o.client = "ws1";
    o.dir = "ws1";
    WriteFile("ws1/main/build.xml", "<project/>\n");
    ASSERT_EQ(Qx({"add", "main/build.xml"}, o).status, 0);
    ASSERT_EQ(Qx({"submit", "-d", "one file"}, o).status, 0);
    ASSERT_NO_FATAL_FAILURE(OpenWorkspace());
    ASSERT_TRUE(ws->context()->wait(20000));
  }

  // Browses in d; pick selects its spec in the picker (none: nothing), which
  // is then answered with the button named buttonName.
  void Browse(FilePathBuilderEditor& d, const Ptr<Obj::FileSpec>& pick, const QString& buttonName) {
    GuiTest::ModalWatch watch(GuiTest::ClickButton(buttonName, [&](QWidget* modal) {
      auto* picker = qobject_cast<UIFileAllSpecsPicker*>(modal);
      ASSERT_TRUE(picker);
      EXPECT_EQ(picker->objectName(), "picker");
      EXPECT_EQ(picker->parentWidget(), &d);
      if (!pick) return;
      picker->setFileSpec(pick);
      EXPECT_TRUE(QxTest::WaitUntil([&] { return picker->fileSpec() == pick.get(); }, 20000));
    }));
    d.browse();
    EXPECT_EQ(watch.seen(), 1);
    EXPECT_TRUE(d.findChildren<UIFileAllSpecsPicker*>().isEmpty()) << "the picker goes with the call";
  }
  static QString Preview(FilePathBuilderEditor& d) {
    QEvent e(QEvent::User);
    QCoreApplication::sendEvent(&d, &e);
    return d.previewEdit()->text();
  }
};

TEST_F(FilePathBuilderAgainstQxdTest, APickedFileGivesItsFolderAndNameAFolderEverythingBelowIt) {
  Obj::Stash* stash = ws->stash();
  FilePathBuilderEditor d(ws.get(), nullptr, true);
  d.init(Op::QXPath::FromQXEscapedPath("//depot/old/lib*"));

  Browse(d, Ptr<Obj::FileSpec>(stash->createFile("//depot/main/build.xml").get()), "accept");
  EXPECT_EQ(d.folderEdit()->text(), "//depot/main/");
  EXPECT_EQ(d.fileNameEdit()->text(), "build.xml");
  EXPECT_EQ(d.fileNameCombo()->currentText(), "is");
  EXPECT_TRUE(d.fileNameRadio()->isChecked());
  EXPECT_FALSE(d.subfoldersCheck()->isChecked());
  EXPECT_EQ(Preview(d), "//depot/main/build.xml");

  Browse(d, Ptr<Obj::FileSpec>(stash->createDirectory("//depot/main").get()), "accept");
  EXPECT_EQ(d.folderEdit()->text(), "//depot/main");
  EXPECT_EQ(d.fileNameCombo()->currentText(), "is");
  EXPECT_TRUE(d.allFilesRadio()->isChecked());
  EXPECT_TRUE(d.subfoldersCheck()->isChecked());
  EXPECT_EQ(Preview(d), "//depot/main/...");

  Browse(d, Ptr<Obj::FileSpec>(stash->createFile("//depot/main/build.xml").get()), "reject");
  EXPECT_EQ(d.folderEdit()->text(), "//depot/main");
  EXPECT_TRUE(d.allFilesRadio()->isChecked());
  EXPECT_EQ(Preview(d), "//depot/main/...");
}

}  // namespace
