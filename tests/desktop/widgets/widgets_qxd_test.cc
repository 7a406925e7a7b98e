// The stream combo and a label entry against the built qxd, with the stream
// depot "streams", //streams/main, //streams/dev and the label rel1.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCompleter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "desktop/obj/form.h"
#include "desktop/obj/stash.h"
#include "desktop/widgets/uilineedit.h"
#include "desktop/widgets/uilistentry.h"
#include "desktop/widgets/uistreamcombobox.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/shell/testutil_shellqxd.h"

namespace {

// The server's state is built with command line forms before the workspace opens on it. Answers
// come from a running server, so tests wait for a condition with an upper limit instead of
// delivering answers themselves.
class WidgetsAgainstQxdTest : public ShellWorkspaceOnQxdTest {
 protected:
  void SetUp() override {
    ShellWorkspaceOnQxdTest::SetUp();
    // A failed ASSERT in the base SetUp() only leaves that function, so the failure has to be
    // checked here before any command is sent.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(MakeClient("ws1"));
    // Order matters: the depot must exist before its streams, and //streams/main before
    // //streams/dev, which names it as parent.
    Input({"depot", "-i"}, "Depot: streams\nType: stream\nMap: streams/...\n");
    Input({"stream", "-i"}, "Stream: //streams/main\nOwner: alice\nName: main\nParent: none\nType: mainline\nPaths:\n\tshare ...\n");
    Input({"stream", "-i"},
          "Stream: //streams/dev\nOwner: alice\nName: dev\nParent: //streams/main\nType: development\nPaths:\n\tshare ...\n");
    Input({"label", "-i"}, "Label: rel1\nOwner: alice\nView:\n\t//depot/...\n");
    ASSERT_NO_FATAL_FAILURE(OpenWorkspace());
    // Start-up commands finish here, so they do not mix with the commands a test records.
    ASSERT_TRUE(ws->context()->wait(20000));
  }
  // ASSERT_EQ needs a function that returns void; on failure the message carries what the server
  // printed.
  void Input(const std::vector<std::string>& command, const std::string& form) {
    QxOptions o;
    o.input = form;
    const QxResult r = Qx(command, o);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
};

TEST_F(WidgetsAgainstQxdTest, TheStreamComboSearchesAndValidatesOnTheServer) {
  UIStreamComboBox combo(ws->stash(), nullptr, ws.get(), nullptr);
  QSignalSpy validated(&combo, &UIStreamComboBox::streamValidated);
  QStringList searches;
  // Notes the arguments as each streams command is scheduled, whether or not its answer has
  // arrived.
  QObject::connect(ws->context(), &Op::Context::schedulingOperation, [&](const Op::Operation& op) {
    if (op.command() == QLatin1String("streams")) searches << op.args().join(' ');
  });
  combo.show();
  QTest::keyClicks(combo.lineEdit(), "//streams/d");
  ASSERT_TRUE(QxTest::WaitUntil([&] { return combo.findText("dev (//streams/dev)") >= 0; }, 20000))
      << combo.count();
  // Checked before setFilterText() is used, because validation may run streams as well and would
  // add its own entry.
  EXPECT_EQ(searches, QStringList{"-F Stream=//streams/d*"}) << "one fetch, no row limit";
  EXPECT_EQ(combo.searchList()->filter()->value("Stream").toString(), "//streams/d*");
  EXPECT_EQ(combo.findText("main (//streams/main)"), -1) << "only streams the typed text begins";

  combo.setFilterText("//streams/nope");
  // The count goes to 1 here and to 2 below, one signal for each text set.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return validated.count() == 1; }, 20000));
  EXPECT_EQ(validated.last()[0].toInt(), UIStreamComboBox::StreamInvalid);
  // The search filled the list's cache: this one may answer at once.
  combo.setFilterText("dev (//streams/dev)");
  ASSERT_TRUE(QxTest::WaitUntil([&] { return validated.count() == 2; }, 20000));
  EXPECT_EQ(validated.last()[0].toInt(), UIStreamComboBox::StreamOnServer);
  // Commands still running end here, while combo and searches, which the connections refer to, are
  // alive.
  ASSERT_TRUE(ws->context()->wait(20000));
}

TEST_F(WidgetsAgainstQxdTest, OnScreenTheStreamComboWithItsCompletionOpen) {
  QWidget window;
  window.setWindowTitle("Stream");
  auto* layout = new QVBoxLayout(&window);
  auto* combo = new UIStreamComboBox(ws->stash(), nullptr, ws.get(), &window);
  layout->addWidget(combo);
  window.resize(360, 80);
  window.show();
  // Focus, key presses and the popup need a window that is really on screen.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  combo->lineEdit()->setFocus();
  QTest::keyClicks(combo->lineEdit(), "//streams/d");
  QAbstractItemView* popup = combo->completer()->popup();
  // Both conditions are needed: the rows arrive with the server's answer, and an empty or hidden
  // popup would offer nothing to read.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return popup->isVisible() && popup->model()->rowCount() > 0; }, 20000));
  QStringList listed;
  // Read from the popup's model, not the combo's, so this is the list after the completer's own
  // matching.
  for (int r = 0; r < popup->model()->rowCount(); ++r) listed << popup->model()->index(r, 0).data().toString();
  EXPECT_EQ(listed, QStringList{"dev (//streams/dev)"});
  EXPECT_TRUE(combo->clearButton()->isVisible());
  EXPECT_TRUE(combo->clearButton()->isEnabled());
  EXPECT_EQ(combo->currentText(), "//streams/d");
  EXPECT_FALSE(GuiTest::SaveGrab(&window).isEmpty());
  EXPECT_FALSE(GuiTest::SaveGrab(popup, "popup").isEmpty());
  // The popup is a window of its own, so it is closed before the window that holds the combo goes.
  popup->hide();
  ASSERT_TRUE(ws->context()->wait(20000));
}

TEST_F(WidgetsAgainstQxdTest, ALabelEntryAnnouncesAKnownLabel) {
  QWidget host;
  auto* edit = new UILineEdit(&host, "labelEdit");
  auto* entry = new UIListEntry(edit, nullptr, &host, nullptr, "labelEntry", false);
  entry->init(ws.get(), Obj::LABEL, Query(), true, UILineEdit::AcceptLabel);
  QStringList announced;
  // A null form is noted as text, so a lookup that finds nothing shows up in the comparison
  // instead of crashing the handler.
  QObject::connect(entry, &UIListEntry::entrySelected,
                   [&](Obj::Form* f) { announced << (f ? f->name() : QStringLiteral("null")); });
  // The blanks are deliberate input: the entry must still find and announce "rel1".
  edit->setText(" rel1 ");
  // Setting text from code is not a user's edit, so validation is started by hand; the result
  // comes later through entrySelected.
  entry->validate();
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !announced.isEmpty(); }, 20000));
  EXPECT_EQ(announced, QStringList{"rel1"});
  ASSERT_TRUE(ws->context()->wait(20000));
}

}  // namespace
