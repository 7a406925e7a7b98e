// Pages running commands on the built qxd: a synchronous info, a keyed
// files over submitted files, a warning of the server as a row (with the
// generic code the message catalogue gives it), and the settings script's
// lines that the policy refuses, which leave the server as it was.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "desktop/applets/qxwebpage.h"
#include "desktop/applets/strongbox.h"
#include "support/msgdm.h"
#include "tests/desktop/applets/testutil_applets.h"
#include "tests/desktop/applets/testutil_appletsqxd.h"
#include "tests/desktop/shell/testutil_shellqxd.h"

namespace {

using AppletsTest::Eval;

class CommandRunnerOnQxdTest : public AppletsTest::OnQxd {
 protected:
  void SetUp() override {
    OnQxd::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(OpenAndWait());
  }
};

TEST_F(CommandRunnerOnQxdTest, APageRunsCommandsOnTheServer) {
  ASSERT_NO_FATAL_FAILURE(write("a.txt", "text\n"));
  ASSERT_NO_FATAL_FAILURE(write("b.txt", "text\n"));
  ASSERT_NO_FATAL_FAILURE(Ok({"add", "a.txt", "b.txt"}));
  ASSERT_NO_FATAL_FAILURE(Ok({"submit", "-d", "two files"}));

  QXWebPage page;
  auto* box = new StrongBox(ws.get(), StrongBox::APPLET_PANE, &page);
  AppletsTest::OfferJsApi(&page, box);
  ASSERT_TRUE(AppletsTest::SetHtml(&page, "<html><body>applet</body></html>"));
  box->setQXVErrorDialogEnabled(false);

  EXPECT_EQ(Eval(&page, "var r = QXJsApi.qx('info'); r.size + ' ' + r.data[0].userName").toString(), "1 alice");
  EXPECT_EQ(box->getServerVersion(), "32");
  EXPECT_EQ(Eval(&page, "[QXJsApi.getPort(), QXJsApi.getUser(), QXJsApi.getClient()].join(' ')").toString(),
            QStringList({Config().port(), Config().user(), Config().client()}).join(' '));

  Eval(&page, "window.files = null; QXJsApi.qx('files //depot/...', function(r) { files = r; });");
  ASSERT_TRUE(QxTest::WaitUntil([&] { return Eval(&page, "files !== null").toBool(); }, 20000));
  EXPECT_EQ(Eval(&page, "files.size + ' ' + files.data[0].depotFile + ' ' + files.data[1].depotFile").toString(),
            "2 //depot/a.txt //depot/b.txt");

  EXPECT_EQ(Eval(&page, "var w = QXJsApi.qx('files //depot/none/...'); w.size + ' ' +"
                        "Object.keys(w.data[0]).join(',') + ' ' + w.data[0].qxWARNING.generic")
                .toString(),
            QStringLiteral("1 qxWARNING %1").arg(MsgDm::ExFILE.Generic()));
}

TEST_F(CommandRunnerOnQxdTest, TheSettingsScriptChangesNothingThePolicyRefuses) {
  ASSERT_NO_FATAL_FAILURE(write("a.txt", "text\n"));
  ASSERT_NO_FATAL_FAILURE(Ok({"add", "a.txt"}));
  ASSERT_NO_FATAL_FAILURE(Ok({"submit", "-d", "one file"}));
  ASSERT_NO_FATAL_FAILURE(write("f", "new\n"));
  ASSERT_NO_FATAL_FAILURE(write("g", "new\n"));
  ASSERT_NO_FATAL_FAILURE(Ok({"add", "g"}));

  StrongBox box(ws.get(), StrongBox::CENTRAL_SETTINGS, nullptr);
  box.setQXVErrorDialogEnabled(false);
  for (const char* line : {"add -tbinary //ws1/f", "edit -tunicode //ws1/a.txt", "-c ws1 add -ttext+x //ws1/f",
                           "broker submit -d x", "-u bob edit -n //ws1/a.txt"}) {
    const QVariantMap r = box.internalrc(line, QVariant()).toMap();
    EXPECT_NE(r.value("error").toString(), "") << line;
  }
  EXPECT_EQ(box.internalrc("edit -n //ws1/a.txt", QVariant()).toMap().value("error").toString(), "")
      << "a real preview still runs";
  const QxResult opened = Qx({"opened"}, [] {
    QxOptions o;
    o.client = o.dir = "ws1";
    return o;
  }());
  EXPECT_EQ(opened.out.find("a.txt"), std::string::npos) << opened.out;
  EXPECT_EQ(opened.out.find("//depot/f"), std::string::npos) << opened.out;
  EXPECT_NE(opened.out.find("//depot/g"), std::string::npos) << opened.out;
  EXPECT_EQ(Qx({"changes"}).out.find("Change 2"), std::string::npos) << "nothing submitted";
}

}  // namespace
