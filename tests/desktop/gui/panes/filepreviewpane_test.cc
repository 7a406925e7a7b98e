// The preview pane over the fake connection, whose prints the test writes:
// the size limit for revisions, a synced file read in place and a depot file
// printed at head with their captions, one print for a revision asked for
// twice, what has no preview, a failed print, a workspace movie and a media
// error, find only over text, and a hidden pane that prints nothing.

#include "desktop/gui/panes/filepreviewpane.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>

#include "desktop/gui/displayfield.h"
#include "desktop/gui/findtextdialog.h"
#include "desktop/gui/uiimageview.h"
#include "desktop/gui/uimediaview.h"
#include "desktop/gui/uitextview.h"
#include "desktop/obj/filestate.h"
#include "desktop/obj/objectcache.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/panes/testutil_panes.h"
#include "tests/desktop/gui/testutil_png.h"

namespace {

const char kNothing[] = "No preview available for this item.";
const char kTooLarge[] =
    "No preview available because the file size is greater than the limit specified in the preferences.";
const char kEmpty[] = "No preview available because the file is empty or the size is unavailable from the server";

// Stands in for the server: a hook on the context's scheduling signal records each print's
// revision and writes canned bytes to the print's output path. A test fills contents first, adds
// its pane, hands it an object and calls delivered() before it looks at the page, unless the pane
// can read the file from the workspace.
class FilePreviewPaneTest : public PanesTest::PaneTest {
 protected:
  void SetUp() override {
    PaneTest::SetUp();
    ASSERT_TRUE(dir.isValid());
    // Each print writes what the test has for its revision, or fails.
    QObject::connect(&store->context, &Op::Context::schedulingOperation, [this](const Op::Operation& op) {
      // The context also announces other commands, and these must leave prints untouched. For a
      // print, argument 1 is the output path and argument 2 the revision path.
      if (op.command() != "print") return;
      const QStringList args = op.args();
      const QString rev = args.value(2);
      prints << rev;
      // The revision is already recorded here, so a print with no content still counts in prints
      // although it writes no output file.
      if (!contents.contains(rev)) return;
      QFile out(args.value(1));
      if (out.open(QIODevice::WriteOnly)) out.write(contents.value(rev));
    });
  }

  // Builds a revision whose size and type the test chooses. The path carries its revision number,
  // and the depot path is the part before the '#': "//d/limit.txt#1" gives "//d/limit.txt".
  Ptr<Obj::FileRevision> revision(const QString& path, qint64 size, const char* type = "text") {
    Ptr<Obj::FileRevision> rev = stash->createFileRevision(path);
    Op::Fstat f;
    f.depotSize = size;
    f.depotPath = path.section('#', 0, 0);
    f.headType = f.fileType = Op::VostrellFiletype(QString::fromLatin1(type));
    rev->update(f);
    return rev;
  }
  // A depot file at have/head; its workspace copy holds the bytes when given.
  Ptr<Obj::File> file(const QString& depotPath, uint have, uint head, const QByteArray& local = QByteArray(),
                      const char* type = "text") {
    Ptr<Obj::File> f = stash->createFile(depotPath);
    Obj::FileState* s = f->state();
    s->disposition = Op::FileDisp_InDepot;
    s->depotPath = depotPath;
    s->haveRevision = have;
    s->headRevision = head;
    s->filetype = s->headType = Op::VostrellFiletype(QString::fromLatin1(type));
    // Null, not empty, means no workspace copy: an empty but non-null array would still create a
    // file of zero bytes.
    if (!local.isNull()) {
      // The local name is the last part of the depot path, so "//d/synced.txt" becomes
      // "synced.txt" in the temporary folder. Two depot files with the same last part would share
      // one local file.
      s->localPath = dir.filePath(depotPath.section('/', -1));
      QFile out(s->localPath);
      EXPECT_TRUE(out.open(QIODevice::WriteOnly));
      out.write(local);
      // Closing flushes the bytes, so they are on disk before the cache gets the path.
      out.close();
      Obj::ObjectCache::Instance()->createLocalState(stash, s->localPath);
    }
    f->markValid(true);
    return f;
  }
  QWidget* page() const { return pane->previewStack()->currentWidget(); }
  // With a viewer in front this returns a text that equals none of the messages, so a comparison
  // with a message fails instead of matching the label's hidden text.
  QString message() const { return page() == pane->noPreviewLabel() ? pane->noPreviewLabel()->text() : "(a viewer)"; }
  QString caption() const { return pane->textViewer()->findChild<DisplayField*>("filename")->text(); }
  QString shownText() const { return pane->textViewer()->textView()->toPlainText(); }
  bool delivered() { return store->context.deliver(); }

  QTemporaryDir dir;
  // The keys are full revision paths such as "//d/a.txt#5", the same form that the print command
  // receives.
  QHash<QString, QByteArray> contents;
  QStringList prints;
  // Null until the test adds its pane; the page, message, caption and text helpers dereference it
  // and may be called only after that.
  FilePreviewPane* pane = nullptr;
};

TEST_F(FilePreviewPaneTest, TheSizeLimitDecidesWhetherARevisionIsPrinted) {
  pane = add<FilePreviewPane>(Obj::FILE_REVISION);
  EXPECT_EQ(pane->previewLimit(), 102400);
  EXPECT_EQ(page(), pane->noPreviewLabel());
  // The limit is inclusive: 102400 bytes are printed and 102401 are refused. A size of 0 and a
  // size of -1 get the same message. A null message marks the case that must be printed.
  const struct {
    const char* path;
    qint64 size;
    const char* message;
  } cases[] = {
      {"//d/limit.txt#1", 102400, nullptr},
      {"//d/over.txt#1", 102401, kTooLarge},
      {"//d/empty.txt#1", 0, kEmpty},
      {"//d/unknown.txt#1", -1, kEmpty},
  };
  for (const auto& c : cases) {
    // The list is shared by the loop, so it is emptied to make each check see just its own case.
    prints.clear();
    // The size -1 is raised to 0 because it cannot be used as the length of the content.
    contents.insert(c.path, QByteArray(int(qMax<qint64>(c.size, 0)), 'x'));
    Ptr<Obj::FileRevision> rev = revision(c.path, c.size);
    pane->handleObjectChanged(rev.get());
    ASSERT_TRUE(delivered());
    if (c.message) {
      EXPECT_EQ(message(), c.message) << c.path;
      EXPECT_TRUE(prints.isEmpty()) << c.path;
    } else {
      EXPECT_EQ(prints, QStringList{c.path});
      EXPECT_EQ(page(), pane->textViewer());
      EXPECT_EQ(shownText().size(), 102400);
      EXPECT_EQ(caption(), c.path);
      EXPECT_EQ(pane->textViewer()->findChild<QLabel*>("filenameLabel")->text(), "Revision:");
      // The pending path is cleared once the print is shown; a path left behind would make a later
      // request look like one already under way.
      EXPECT_TRUE(pane->pendingPrintPath().isEmpty());
    }
  }
  // The preference counts in units of 1024 bytes, so the value 1 gives 1024. The pane is already
  // open, which shows that the limit is looked up when asked for and not kept from construction.
  Prefs::SetValue<int>(Prefs::WS(ws->scopeName(), Gui::MAX_FILE_PREVIEW_SIZE), 1);
  EXPECT_EQ(pane->previewLimit(), 1024) << "the workspace's own limit";
}

TEST_F(FilePreviewPaneTest, ASyncedFileIsReadInPlaceAndADepotFileIsPrintedAtHead) {
  pane = add<FilePreviewPane>(Obj::FILE);
  // The workspace has revision 3 while the head is 5. The local bytes are shown all the same, and
  // the caption names no revision because the text is not the head's.
  Ptr<Obj::File> synced = file("//d/synced.txt", 3, 5, "hello\n");
  pane->handleObjectChanged(synced.get());
  ASSERT_TRUE(delivered());
  EXPECT_TRUE(prints.isEmpty());
  EXPECT_EQ(page(), pane->textViewer());
  EXPECT_EQ(shownText().trimmed(), "hello");
  EXPECT_EQ(caption(), "workspace version");
  EXPECT_EQ(pane->textViewer()->findChild<QLabel*>("filenameLabel")->text(), "File:");

  contents.insert("//d/a.txt#5", "at head\n");
  Ptr<Obj::File> depot = file("//d/a.txt", 0, 5);
  // The helper does not set a depot size. The 8 here is the length of "at head\n", well under the
  // limit.
  depot->state()->depotSize = 8;
  pane->handleObjectChanged(depot.get());
  ASSERT_TRUE(delivered());
  EXPECT_EQ(prints, QStringList{"//d/a.txt#5"});
  EXPECT_EQ(shownText().trimmed(), "at head");
  EXPECT_EQ(caption(), "//d/a.txt#5");

  // The file's update shows it again.
  contents.insert("//d/a.txt#6", "newer\n");
  // The pane is not handed the file again. Marking the changed state valid is what makes it print,
  // now at //d/a.txt#6.
  depot->state()->headRevision = 6;
  depot->markValid(true);
  ASSERT_TRUE(delivered());
  EXPECT_EQ(prints.last(), "//d/a.txt#6");
  EXPECT_EQ(shownText().trimmed(), "newer");
}

TEST_F(FilePreviewPaneTest, ARevisionAskedForAgainWhileItPrintsIsPrintedOnce) {
  pane = add<FilePreviewPane>(Obj::FILE_REVISION);
  contents.insert("//d/twice.txt#2", "twice\n");
  Ptr<Obj::FileRevision> rev = revision("//d/twice.txt#2", 6);
  // The spy starts before the first request, so it sees each page change that the three handovers
  // and the print cause.
  QSignalSpy shown(pane->previewStack(), &QStackedWidget::currentChanged);
  pane->handleObjectChanged(rev.get());
  const QString pending = pane->pendingPrintPath();
  EXPECT_FALSE(pending.isEmpty());
  // Nothing has been delivered yet, so the revision is dropped and asked for again while its print
  // is still under way.
  pane->handleObjectChanged(nullptr);
  pane->handleObjectChanged(rev.get());
  // The second request waits for the output path of the first print instead of starting another
  // with a path of its own.
  EXPECT_EQ(pane->filePath(), pending);
  ASSERT_TRUE(delivered());
  EXPECT_EQ(prints.size(), 1);
  EXPECT_EQ(shown.count(), 1) << "shown once";
  EXPECT_EQ(page(), pane->textViewer());
  EXPECT_EQ(shownText().trimmed(), "twice");
}

TEST_F(FilePreviewPaneTest, WhatHasNoPreview) {
  pane = add<FilePreviewPane>(Obj::FILE_REVISION);
  // The three sizes, 18, 6 and 4 bytes, are above zero and within the limit, so the expected
  // message comes from the kind of file and not from the size check.
  const struct {
    const char* path;
    const char* type;
    QByteArray bytes;
  } cases[] = {
      {"//d/blob.bin#1", "binary", QByteArray("\x01\x02\x00\x03 not a picture", 18)},
      {"//d/link#1", "symlink", QByteArray("target")},
      {"//d/res#1", "resource", QByteArray("fork")},
  };
  for (const auto& c : cases) {
    contents.insert(c.path, c.bytes);
    Ptr<Obj::FileRevision> rev = revision(c.path, c.bytes.size(), c.type);
    pane->handleObjectChanged(rev.get());
    ASSERT_TRUE(delivered());
    EXPECT_EQ(message(), kNothing) << c.path;
  }
  // A picture revision is shown in the image viewer.
  contents.insert("//d/pic.png#1", QxTest::PngBytes(30, 20));
  // This has the same type as blob.bin above, so the type "binary" alone does not rule out a
  // preview.
  Ptr<Obj::FileRevision> pic = revision("//d/pic.png#1", contents.value("//d/pic.png#1").size(), "binary");
  pane->handleObjectChanged(pic.get());
  ASSERT_TRUE(delivered());
  EXPECT_EQ(page(), pane->imageViewer());
  // The size can match only if the printed bytes were decoded as the 30 by 20 picture.
  EXPECT_EQ(pane->imageViewer()->image().size(), QSize(30, 20));
  EXPECT_EQ(pane->imageViewer()->caption(), "//d/pic.png#1");
}

// The print fails after an older file appeared at its output path: the
// message shows, not that file, and the next request prints again.
TEST_F(FilePreviewPaneTest, AFailedPrintShowsNoStaleContent) {
  pane = add<FilePreviewPane>(Obj::FILE_REVISION);
  // Slots run in the order they were connected, so the fixture's handler records the print first
  // and, with no content for this revision, writes nothing. This one then leaves an older file at
  // the output path without its partial suffix.
  QObject::connect(&store->context, &Op::Context::schedulingOperation, [](const Op::Operation& op) {
    if (op.command() != "print") return;
    QString out = op.args().value(1);
    out.chop(7);  // the partial name's ".XXXXXX"
    QFile old(out);
    if (old.open(QIODevice::WriteOnly)) old.write("old content\n");
  });
  // The 12 is also the length of "old content\n", so the stale file could not be told from the
  // real one by its size.
  Ptr<Obj::FileRevision> rev = revision("//d/fails.txt#4", 12);
  pane->handleObjectChanged(rev.get());
  ASSERT_TRUE(delivered());
  EXPECT_EQ(prints.size(), 1);
  EXPECT_EQ(message(), kNothing);
  EXPECT_FALSE(shownText().contains("old content"));
  EXPECT_TRUE(pane->pendingPrintPath().isEmpty()) << "a later request is not taken for this print";
}

TEST_F(FilePreviewPaneTest, AWorkspaceMovieGoesToTheMediaViewerWhateverItsSize) {
  pane = add<FilePreviewPane>(Obj::FILE);
  ASSERT_TRUE(pane->mediaViewer()) << "the build has the media player";
  // 204800 bytes is twice the default limit of 102400, so a size check before playing would keep
  // this file from the player.
  QByteArray movie(200 * 1024, '\0');
  // The literal is split so that the 'f' is not read as one more digit of the hex escape before
  // it. The explicit 8 is needed because the data starts with zero bytes, and replacing 8 bytes by
  // 8 keeps the total size.
  movie.replace(0, 8, QByteArray("\x00\x00\x00\x18" "ftyp", 8));
  Ptr<Obj::File> big = file("//d/big.mov", 1, 1, movie, "binary");
  // The player here has no backend and answers with an error at once.
  QSignalSpy asked(pane->mediaViewer(), &UIMediaView::status);
  pane->handleObjectChanged(big.get());
  EXPECT_EQ(asked.count(), 1) << "the player got the file without a size check";
  EXPECT_TRUE(prints.isEmpty());
  EXPECT_EQ(message(), kTooLarge) << "a media error falls back to the preview within the limit";

  // 1000 bytes are within the limit, so the fallback gets past the size check this time and ends
  // at the general message instead.
  Ptr<Obj::File> small = file("//d/small.mov", 1, 1, movie.left(1000), "binary");
  pane->handleObjectChanged(small.get());
  // The spy is never cleared, so the counts add up: one for each movie, and still two after the
  // text file.
  EXPECT_EQ(asked.count(), 2);
  EXPECT_EQ(message(), kNothing) << "no picture either";
  Ptr<Obj::File> text = file("//d/plain.txt", 1, 1, "plain\n");
  pane->handleObjectChanged(text.get());
  EXPECT_EQ(asked.count(), 2) << "text is not played";
  EXPECT_EQ(page(), pane->textViewer());
  // A status of false brings the media page forward even though the text page was current, whereas
  // the player's errors above ended at the label.
  emit pane->mediaViewer()->status(false);
  EXPECT_EQ(page(), pane->mediaViewer());
}

TEST_F(FilePreviewPaneTest, FindActsOnlyOnTheTextPage) {
  pane = add<FilePreviewPane>(Obj::FILE);
  pane->showFindDialog(QVariant());
  // The dialog is made on demand, so it is still null after a find that had no text to act on.
  EXPECT_FALSE(pane->findDialog()) << "the label is showing";
  // The command is recognized whichever page is current; the page matters only when the command
  // runs.
  EXPECT_TRUE(pane->recognizesCommand(CMD_FIND));
  Ptr<Obj::File> synced = file("//d/find.txt", 1, 1, "find me\n");
  pane->handleObjectChanged(synced.get());
  // No delivery is needed, because a workspace file is read while the object is handed over.
  ASSERT_EQ(page(), pane->textViewer());
  pane->showFindDialog(QVariant());
  ASSERT_TRUE(pane->findDialog());
  EXPECT_TRUE(pane->findDialog()->isVisible());
  EXPECT_EQ(pane->findDialog()->targetObject(), pane->textViewer()->textView());
  pane->findDialog()->hide();
}

TEST_F(FilePreviewPaneTest, AHiddenPanePrintsNothing) {
  // The false adds the pane without making it the current tab.
  pane = add<FilePreviewPane>(Obj::FILE_REVISION, false);
  contents.insert("//d/hidden.txt#1", "hidden\n");
  Ptr<Obj::FileRevision> rev = revision("//d/hidden.txt#1", 7);
  pane->handleObjectChanged(rev.get());
  ASSERT_TRUE(delivered());
  EXPECT_TRUE(prints.isEmpty()) << "behind another tab";
  // The mark is set before the tab is brought forward, so the next check has a pane that is in
  // front and still must not print.
  pane->markAsHidden(true);
  tabs->setCurrentWidget(pane);
  ASSERT_TRUE(delivered());
  EXPECT_TRUE(prints.isEmpty()) << "marked hidden";
  // The revision is not handed over again. The pane kept it while hidden and prints it once, as
  // soon as it is both in front and unmarked.
  pane->markAsHidden(false);
  ASSERT_TRUE(delivered());
  EXPECT_EQ(prints, QStringList{"//d/hidden.txt#1"});
  EXPECT_EQ(shownText().trimmed(), "hidden");
}

}  // namespace
