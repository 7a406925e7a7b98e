// A page selecting by addresses on the built qxd: what the depot has is
// selected and announced, the callback learns whether anything was found,
// a request without callback calls nothing, and overlapping requests each
// answer their own callback.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "desktop/applets/applets.h"
#include "desktop/applets/qxwebpage.h"
#include "desktop/applets/strongbox.h"
#include "desktop/gui/selectionmanager.h"
#include "desktop/obj/filespec.h"
#include "desktop/settings/platform.h"
#include "desktop/shell/workspaceapplets.h"
#include "tests/desktop/applets/testutil_applets.h"
#include "tests/desktop/applets/testutil_appletsqxd.h"
#include "tests/desktop/shell/testutil_shellqxd.h"

namespace {

using AppletsTest::Eval;

// Each test gets a live server holding //depot/a.txt, a workspace on it and a page with the script
// object attached. A request runs from the page through box to the server, comes back as the
// selection manager's signal, and then reaches the page as an event or an answer.
class SelectionAddressesOnQxdTest : public AppletsTest::InstalledOnQxd {
 protected:
  void SetUp() override {
    InstalledOnQxd::SetUp();
    if (HasFatalFailure()) return;
    // ASSERT in a helper only returns from the helper, so each step is wrapped to stop SetUp at
    // the first failure instead of running on without the file.
    ASSERT_NO_FATAL_FAILURE(write("a.txt", "a\n"));
    ASSERT_NO_FATAL_FAILURE(Ok({"add", "a.txt"}));
    ASSERT_NO_FATAL_FAILURE(Ok({"submit", "-d", "a"}));
    ASSERT_NO_FATAL_FAILURE(OpenWorkspace());
    ASSERT_TRUE(ws->context()->wait(20000));

    page.reset(new QXWebPage);
    box = new StrongBox(ws.get(), StrongBox::APPLET_PANE, page.get());
    AppletsTest::OfferJsApi(page.get(), box);
    ASSERT_TRUE(AppletsTest::SetHtml(page.get(), "<html><body>applet</body></html>"));
    // A dialog raised by a server error would wait for a click that no test gives.
    box->setQXVErrorDialogEnabled(false);
    // The events entries hold JSON text, so a test can compare whole selections as strings. The
    // callbackProxy wrapper notes the key and then calls the real proxy, so answers still arrive.
    // Because answers starts empty, a request that is still waiting reads as undefined, which
    // differs from an answer of false.
    Eval(page.get(), "window.events = []; document.addEventListener('qxselection', function(e) {"
                     "events.push(JSON.stringify(e.customData)); });"
                     "window.calls = []; var proxy = QXJsApi.callbackProxy;"
                     "QXJsApi.callbackProxy = function(k) { calls.push(k); proxy(k); };"
                     "window.answers = {};");
    // As the applet pane passes on what the manager announces.
    QObject::connect(ws->selectionManager(), &Gui::SelectionManager::itemSelected, box, [this] {
      // Kept before box passes it on, so announced holds one entry per signal, even for a signal
      // that carries an empty selection.
      announced << ws->selectionManager()->currentObjects();
      box->setSelectedItems(ws->selectionManager()->currentObjects());
    });
  }
  void TearDown() override {
    // The page goes while the workspace that box was built on still exists; the base tears the
    // workspace down afterwards.
    page.reset();
    ShellWorkspaceOnQxdTest::TearDown();
  }
  QVariant eval(const QString& script) { return Eval(page.get(), script); }
  // The script is evaluated anew at each try, for at most 20 s, and the result is whether the
  // condition came true in that time.
  bool waitFor(const QString& condition) {
    return QxTest::WaitUntil([&] { return eval(condition).toBool(); }, 20000);
  }
  QString depotPaths(const QVector<Ptr<Obj::Object>>& objects) const {
    QStringList paths;
    for (const Ptr<Obj::Object>& o : objects) {
      // The cast gives null for an object of another type, which then shows up as "not a file" in
      // the compared text instead of being dropped.
      auto* file = qobject_cast<Obj::File*>(o.get());
      paths << (file ? file->depotPath() : QStringLiteral("not a file"));
    }
    return paths.join(' ');
  }

  std::unique_ptr<QXWebPage> page;
  StrongBox* box = nullptr;
  QList<QVector<Ptr<Obj::Object>>> announced;
};

TEST_F(SelectionAddressesOnQxdTest, WhatTheDepotHasIsSelectedAndTheCallbackToldSo) {
  // One address exists and one does not. The immediate true only says that the request was taken;
  // what was found comes through the callback, and one hit is enough for true.
  EXPECT_EQ(eval("QXJsApi.setSelection(['qx:///files/depot/a.txt', 'qx:///files/depot/none.txt'],"
                 "function(r) { answers.both = r; })")
                .toBool(),
            true);
  EXPECT_EQ(eval("answers.both === undefined").toBool(), true) << "answered later";
  ASSERT_TRUE(waitFor("answers.both !== undefined"));
  EXPECT_EQ(eval("answers.both").toBool(), true);
  // Two addresses lead to a single announcement, holding just the file that exists.
  ASSERT_EQ(announced.size(), 1);
  EXPECT_EQ(depotPaths(announced.first()), "//depot/a.txt");
  EXPECT_EQ(eval("events.join(' ')").toString(), "[\"qx:///files/depot/a.txt\"]");
  EXPECT_EQ(box->getSelection(), QStringList("qx:///files/depot/a.txt"));

  // Without a callback: the selection changes, and the page only hears of it.
  eval("calls = []; events = [];");
  // Emptied so that first() below can only be the announcement of the request that follows. The
  // unknown address now comes first, so it must not keep the one after it from being selected.
  announced.clear();
  EXPECT_TRUE(eval("QXJsApi.setSelection(['qx:///files/depot/none.txt', 'qx:///files/depot/a.txt'])").toBool());
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !announced.isEmpty(); }, 20000));
  // Gives a callback that was wrongly queued the chance to run before calls is counted.
  QCoreApplication::processEvents();
  EXPECT_EQ(depotPaths(announced.first()), "//depot/a.txt");
  EXPECT_EQ(eval("events.join(' ')").toString(), "[\"qx:///files/depot/a.txt\"]");
  EXPECT_EQ(eval("calls.length").toInt(), 0);
}

TEST_F(SelectionAddressesOnQxdTest, OverlappingRequestsEachAnswerTheirOwnCallback) {
  // Both requests are made in one script, so the test does not wait for the first answer before
  // the second request goes out.
  eval("QXJsApi.setSelection(['qx:///files/depot/a.txt'], function(r) { answers.a = r; });"
       "QXJsApi.setSelection(['qx:///files/depot/none.txt'], function(r) { answers.none = r; });");
  ASSERT_TRUE(waitFor("answers.a !== undefined && answers.none !== undefined"));
  EXPECT_EQ(eval("answers.a").toBool(), true);
  EXPECT_EQ(eval("answers.none").toBool(), false);
  // The request that found nothing announces a selection too, hence two and not one.
  EXPECT_EQ(announced.size(), 2);
}

}  // namespace
