// A page's fstat on the built qxd: the rows of a file opened for edit, and
// a folder's tagged row beside a file's.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include "desktop/applets/qxwebpage.h"
#include "desktop/applets/strongbox.h"
#include "tests/desktop/applets/testutil_appletsqxd.h"
#include "tests/desktop/shell/testutil_shellqxd.h"

namespace {

class FstatRowsOnQxdTest : public AppletsTest::OnQxd {
 protected:
  void SetUp() override {
    OnQxd::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(OpenAndWait());
  }
};

TEST_F(FstatRowsOnQxdTest, AFileOpenForEditAndAFolder) {
  ASSERT_NO_FATAL_FAILURE(write("a.txt", "text\n"));
  ASSERT_NO_FATAL_FAILURE(write("d/b.txt", "text\n"));
  ASSERT_NO_FATAL_FAILURE(Ok({"add", "a.txt", "d/b.txt"}));
  ASSERT_NO_FATAL_FAILURE(Ok({"submit", "-d", "two files"}));
  ASSERT_NO_FATAL_FAILURE(Ok({"edit", "a.txt"}));

  QXWebPage page;
  auto* box = new StrongBox(ws.get(), StrongBox::APPLET_PANE, &page);
  box->setQXVErrorDialogEnabled(false);

  const QVariantMap record = box->internalrc("fstat //depot/a.txt", QVariant()).toMap();
  ASSERT_EQ(record.value("size").toInt(), 1) << record.value("error").toString().toStdString();
  const QVariantMap row = record.value("data").toList().value(0).toMap();
  const struct {
    const char* key;
    QString value;
  } values[] = {{"depotFile", "//depot/a.txt"}, {"action", "edit"},     {"change", "0"},
                {"actionOwner", "alice"},       {"headRevision", "1"}, {"haveRevision", "1"},
                {"headAction", "add"},          {"isMapped", "true"},  {"otherLock", "false"},
                {"clientFile", QString::fromStdString(Path("ws1")) + "/a.txt"}};
  for (const auto& v : values) EXPECT_EQ(row.value(v.key).toString(), v.value) << v.key;
  EXPECT_FALSE(row.contains("other"));

  const QVariantList rows = box->internalrc("fstat -Dc //depot/*", QVariant()).toMap().value("data").toList();
  QStringList seen;
  for (const QVariant& r : rows) {
    const QVariantMap m = r.toMap();
    if (m.contains("dir"))
      seen << "dir " + m.value("dir").toString() + (m.contains("action") ? " with fstat keys" : "");
    else if (!m.contains("depotFile"))
      seen << QJsonDocument::fromVariant(m).toJson(QJsonDocument::Compact);
    else
      seen << "file " + m.value("depotFile").toString() + " " + m.value("action").toString();
  }
  EXPECT_EQ(seen, QStringList({"file //depot/a.txt edit", "dir //depot/d"})) << seen.join("|").toStdString();
}

}  // namespace
