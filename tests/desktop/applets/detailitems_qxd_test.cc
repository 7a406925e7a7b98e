// The form a page reads on the built qxd: the test's workspace described
// by the server's own spec.

#include <gtest/gtest.h>

#include <sstream>

#include "desktop/applets/applets.h"
#include "desktop/applets/strongbox.h"
#include "desktop/obj/client.h"
#include "desktop/obj/stash.h"
#include "desktop/settings/platform.h"
#include "desktop/shell/workspaceapplets.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/shell/testutil_shellqxd.h"

namespace {

class DetailItemsOnQxdTest : public ShellWorkspaceOnQxdTest {
 protected:
  DetailItemsOnQxdTest() : ShellWorkspaceOnQxdTest(Platform::QXVAppKey) {}
  static void SetUpTestSuite() { Applets::Install(); }
  static void TearDownTestSuite() {
    Shell::WorkspaceApplets::Install(nullptr);
    Platform::SetWebkitCompatible(false);
  }
  // The field names of the server's workspace form for the command-line
  // client, in its order.
  QStringList serverFields() {
    QStringList names;
    std::istringstream lines(Qx({"spec", "-o", "client"}).out);
    bool inFields = false;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("Fields:", 0) == 0) {
        inFields = true;
      } else if (inFields && !line.empty() && (line[0] == '\t' || line[0] == ' ')) {
        const QStringList words = QString::fromStdString(line).simplified().split(' ');
        if (words.size() > 1) names << words.at(1);
      } else if (inFields) {
        break;
      }
    }
    return names;
  }
};

TEST_F(DetailItemsOnQxdTest, TheWorkspaceFormIsDescribedByTheServersSpec) {
  ASSERT_TRUE(MakeClient("ws1"));
  ASSERT_NO_FATAL_FAILURE(OpenWorkspace());
  ASSERT_TRUE(ws->context()->wait(20000));
  const QStringList expected = serverFields();
  ASSERT_GT(expected.size(), 3);

  StrongBox box(ws.get(), StrongBox::APPLET_PANE, nullptr);
  box.setFormType(Obj::CLIENT);
  box.setFormDesc(ws->stash()->formDesc(Obj::CLIENT));
  Ptr<Obj::Form> client = ws->stash()->formForID(Obj::CLIENT, "ws1");
  ASSERT_TRUE(client);
  client->validate(ws->stash(), 0, true);
  ASSERT_TRUE(QxTest::WaitUntil([&] { return client->isValid(); }, 20000));
  box.setForm(client);

  const QVariantMap def = box.getDetailSpecDef().toMap();
  EXPECT_EQ(def.value("objectType").toString(), "workspace");
  QStringList names;
  QString viewType;
  for (const QVariant& field : def.value("data").toList()) {
    names << field.toMap().value("name").toString();
    if (names.last() == "View") viewType = field.toMap().value("dataType").toString();
  }
  // The command-line client announces a lower protocol level, so its form
  // lacks the newer fields; what it has comes in the same order.
  int at = 0;
  for (const QString& name : names)
    if (at < expected.size() && name == expected.at(at)) ++at;
  EXPECT_EQ(at, expected.size()) << names.join(" ").toStdString() << " / " << expected.join(" ").toStdString();
  EXPECT_EQ(names.value(names.size() - 1), "View");
  EXPECT_EQ(names.value(0), "Client");
  EXPECT_EQ(viewType, "wlist");
  EXPECT_EQ(def.value("size").toInt(), names.size());

  const QVariantMap fields = box.getDetailItem().toMap().value("workspace").toMap();
  EXPECT_EQ(fields.value("Client").toString(), "ws1");
  EXPECT_EQ(fields.value("Owner").toString(), "alice");
  EXPECT_EQ(fields.value("Root").toString(), QString::fromStdString(Path("ws1")));
}

}  // namespace
