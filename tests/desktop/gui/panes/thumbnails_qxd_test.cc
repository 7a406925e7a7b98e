// The thumbnails and the preview against the built qxd holding
// //depot/img.png#1, whose attribute "thumb" holds a small PNG, and
// //depot/a.txt#1 holding "hello": one fstat brings the picture and its
// announcement, and the preview prints the text revision and shows it.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabWidget>
#include <memory>

#include "desktop/gui/lightweighttextview.h"
#include "desktop/gui/panes/filepreviewpane.h"
#include "desktop/gui/thumbnailprovider.h"
#include "desktop/gui/uitextview.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/settings/platform.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/shell/workspaceid.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/testutil_png.h"
#include "tests/desktop/shell/testutil_shellqxd.h"

namespace {

// The limit in milliseconds for each wait on the server, which is a real process here and not a
// fake connection.
const int kWaitMs = 20000;

// Runs the workspace against a real server. SetUp() submits the two files and attaches the
// thumbnail, connectWorkspace() logs on and starts recording commands in sent, and the test checks
// both the widgets and the commands that filled them.
class ThumbnailsOnQxdTest : public ShellWorkspaceOnQxdTest {
 protected:
  ThumbnailsOnQxdTest() : ShellWorkspaceOnQxdTest(Platform::QXVAppKey) {}
  void SetUp() override {
    ShellWorkspaceOnQxdTest::SetUp();
    // A failed ASSERT in the base's SetUp() only returns from that function, so it has to be
    // looked for here.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(MakeClient("ws"));
    WriteFile("ws/a.txt", "hello\n");
    // Not an image on purpose: a blue picture can then come only from the attribute, never from
    // the file's content.
    WriteFile("ws/img.png", "placeholder");
    ASSERT_EQ(Qx({"add", "-t", "binary", "img.png"}).status, 0);
    ASSERT_EQ(Qx({"add", "a.txt"}).status, 0);
    QxResult r = Qx({"submit", "-d", "first"});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    png = QxTest::PngBytes(24, 16, Qt::blue);
    // The picture goes over as hex digits because PNG data holds zero bytes, which would end a
    // command-line argument early.
    r = Qx({"attribute", "-e", "-f", "-n", "thumb", "-v", png.toHex().toUpper().toStdString(), "//depot/img.png#1"});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
  }
  void TearDown() override {
    // The pane in the tab widget works on the workspace, so it goes before the base class takes
    // the rest down.
    tabs.reset();
    ShellWorkspaceOnQxdTest::TearDown();
  }
  void connectWorkspace() {
    Op::Configuration c;
    c.setPort(QString::fromStdString(port));
    c.setUser("alice");
    c.setClient("ws");
    const Shell::WorkspaceScopeName scope(c);
    ASSERT_TRUE(scope);
    ws.reset(new Shell::Workspace(scope, nullptr));
    ASSERT_EQ(ws->init(c, false), Op::CCS_Ok);
    ASSERT_TRUE(ws->context()->wait(kWaitMs));
    // Connected only after the wait, so sent leaves out what was scheduled while connecting.
    QObject::connect(ws->context(), &Op::Context::schedulingOperation, [this](const Op::Operation& op) {
      sent << (QStringList(op.command()) + op.args()).join(' ');
    });
  }
  // The space after the word keeps out longer command names that begin with it. A command without
  // arguments is not found, as it has no such space.
  QStringList Sent(const QString& word) const {
    QStringList out;
    for (const QString& c : sent)
      if (c.startsWith(word + ' ')) out << c;
    return out;
  }

  QByteArray png;
  QStringList sent;
  std::unique_ptr<QTabWidget> tabs;
};

TEST_F(ThumbnailsOnQxdTest, TheDepotThumbnailAndTheTextPreview) {
  connectWorkspace();
  if (HasFatalFailure()) return;
  Obj::Stash* stash = ws->stash();
  Gui::ThumbnailProvider* provider = ws->thumbnailProvider();
  ASSERT_TRUE(provider);
  Ptr<Obj::FileRevision> img = stash->createFileRevision("//depot/img.png#1");
  // Must exist before icon() is called, since that call starts the fetch.
  QSignalSpy spy(provider, &Gui::ThumbnailProvider::thumbnailUpdated);
  // Nothing has been fetched yet: the first call returns an empty icon and sends the fstat.
  EXPECT_TRUE(provider->icon(img.get()).isNull());
  ASSERT_TRUE(QxTest::WaitUntil([&] { return spy.count() > 0; }, kWaitMs));
  EXPECT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).value<Obj::Object*>(), img.get());
  EXPECT_EQ(Sent("fstat"), QStringList{"fstat -Oae -A thumb //depot/img.png#1"});
  // Asks for the size the PNG was made in, so no scaling blurs the colour checked below.
  const QImage thumb = provider->icon(img.get()).pixmap(24, 16).toImage();
  EXPECT_EQ(thumb.size(), QSize(24, 16));
  EXPECT_EQ(QColor(thumb.pixel(5, 5)), QColor(Qt::blue));

  tabs = std::make_unique<QTabWidget>();
  auto* pane = new FilePreviewPane(tabs.get());
  pane->init(ws.get(), Obj::FILE_REVISION);
  tabs->addTab(pane, "Preview");
  tabs->show();
  Ptr<Obj::FileRevision> text = stash->createFileRevision("//depot/a.txt#1");
  // Its size and type come from the server first.
  text->validate(stash, 0, true);
  // A size above 0 shows that the server's values have arrived; "hello" and its newline make 6
  // bytes.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return text->size() > 0 && !text->isUpdating(); }, kWaitMs));
  pane->handleObjectChanged(text.get());
  ASSERT_TRUE(QxTest::WaitUntil([&] { return pane->previewStack()->currentWidget() == pane->textViewer(); }, kWaitMs));
  // The file ends in a newline, which trimmed() takes off.
  EXPECT_EQ(pane->textViewer()->textView()->toPlainText().trimmed(), "hello");
  EXPECT_EQ(Sent("print").size(), 1);
}

}  // namespace
