// The thumbnail grid: cell sizes per view option and the spacing, where a
// picture lands in its cell (enlarged file-type icons, real thumbnails at
// their size, large pictures fitted), the selected label, a file's cell
// before and after its workspace picture arrives, what an arriving picture
// draws again, the show-in commands with nothing selected and a right click
// nobody handles.

#include "desktop/gui/views/thumbnailwidget.h"

#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <memory>

#include "desktop/gui/commandids.h"
#include "desktop/gui/thumbnailprovider.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/filestate.h"
#include "desktop/obj/objectcache.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/gui/testutil_png.h"
#include "tests/desktop/gui/views/testutil_responder.h"

namespace {

using Gui::ThumbnailWidget;
using QxTest::Filled;

// Options 0 and 7 stand for values without a cell size of their own; both give (-1, -1), the
// invalid size that a default QSize also has, so a caller can tell them from the three real sizes.
TEST(ThumbnailSizeTest, EachViewOptionHasItsCellSize) {
  const struct {
    int option;
    QSize size;
  } cases[] = {{0, {-1, -1}}, {1, {160, 160}}, {2, {120, 120}}, {3, {80, 80}}, {7, {-1, -1}}};
  for (const auto& c : cases)
    EXPECT_EQ(Gui::ThumbnailSizeFromFileViewOption(Gui::FileViewOption(c.option)), c.size) << c.option;
}

// The target is centred across the area and rests on its bottom edge. The doubled icon is 64 wide,
// so x = (160 - 64) / 2 = 48 and y = 140 - 64 = 76. The wide picture shrinks to the area's width,
// 300 x 100 to 160 x 53, which leaves y = 140 - 53 = 87. At 80 x 60 the width is already half of
// 160, so enlarging leaves it alone.
TEST(ThumbnailDrawingTest, PicturesAreCentredAndBottomAlignedInTheirArea) {
  const QRect area(0, 0, 160, 140);
  const struct {
    const char* what;
    QSize picture;
    bool enlarge;
    QRect target;
  } cases[] = {
      {"a file-type icon, doubled", {32, 32}, true, {48, 76, 64, 64}},
      {"a real thumbnail at its size", {32, 32}, false, {64, 108, 32, 32}},
      {"a wide picture fitted", {300, 100}, false, {0, 87, 160, 53}},
      {"half the area is not doubled", {80, 60}, true, {40, 80, 80, 60}},
  };
  for (const auto& c : cases) EXPECT_EQ(Gui::ThumbnailTarget(c.picture, area, c.enlarge), c.target) << c.what;

  // Drawn where the target says, without a label the whole cell is the area.
  QImage cell(160, 140, QImage::Format_RGB32);
  // A new QImage holds undefined pixels, so the white background the checks below compare with has
  // to be painted first.
  cell.fill(Qt::white);
  {
    // The inner scope ends the painter before the pixels are read.
    QPainter p(&cell);
    Gui::drawLabelAndThumb(&p, QPalette(), area, QPixmap::fromImage(Filled(32, 32, Qt::red)), QPixmap(), QString(),
                           false, true);
  }
  // The doubled icon covers x 48 to 111 and y 76 to 139: two opposite corners are red, and the
  // pixels one step left of and one step above the first corner are still white.
  EXPECT_EQ(QColor(cell.pixel(48, 76)), QColor(Qt::red));
  EXPECT_EQ(QColor(cell.pixel(111, 139)), QColor(Qt::red));
  EXPECT_EQ(QColor(cell.pixel(47, 76)), QColor(Qt::white));
  EXPECT_EQ(QColor(cell.pixel(48, 75)), QColor(Qt::white));
}

// The pixels of the label's band drawn in the colour.
int CountColour(const QImage& image, int top, QColor colour) {
  // Counts exact matches only, from row top down to the last row. Blended pixels at the edges of
  // letters do not count, so a result of 0 means that the pure colour is absent, not that nothing
  // was drawn.
  int n = 0;
  for (int y = top; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += QColor(image.pixel(x, y)) == colour;
  return n;
}

TEST(ThumbnailDrawingTest, ASelectedCellHasABoldLabelOnTheHighlightBand) {
  QPalette palette;
  palette.setColor(QPalette::Highlight, QColor(0, 0, 200));
  palette.setColor(QPalette::HighlightedText, QColor(255, 255, 0));
  palette.setColor(QPalette::WindowText, QColor(0, 0, 0));
  const QRect rect(0, 0, 160, 160);
  // Both cells are drawn from the same palette, picture, icon and text and differ only in the
  // selected flag, so a difference between the two images comes from the selection. The picture is
  // not enlarged.
  auto draw = [&](bool selected) {
    QImage cell(160, 160, QImage::Format_RGB32);
    cell.fill(Qt::white);
    QPainter p(&cell);
    Gui::drawLabelAndThumb(&p, palette, rect, QPixmap::fromImage(Filled(40, 40, Qt::red)),
                           QPixmap::fromImage(Filled(16, 16, Qt::green)), "WWWW.png", selected, false);
    return cell;
  };
  const QImage plain = draw(false);
  const QImage selected = draw(true);
  // The label takes the bottom 40 rows of the cell, 120 to 159, and the picture has the 120 rows
  // above it.
  const int band = 160 - 40;
  EXPECT_EQ(CountColour(plain, band, QColor(0, 0, 200)), 0);
  // The band has 160 x 40 = 6400 pixels; 200 is a low floor that holds whatever the font's letters
  // and the icon cover.
  EXPECT_GT(CountColour(selected, band, QColor(0, 0, 200)), 200) << "the band";
  EXPECT_GT(CountColour(plain, band, QColor(0, 0, 0)), 0) << "the text";
  // Selected text uses the highlighted text colour, so no pixel of the normal black may be left.
  EXPECT_EQ(CountColour(selected, band, QColor(0, 0, 0)), 0);
  // Bold strokes cover more of the band than normal ones.
  int bold = 0, normal = 0;
  for (int y = band; y < 160; ++y)
    for (int x = 0; x < 160; ++x) {
      const QColor s(selected.pixel(x, y)), n(plain.pixel(x, y));
      // Strokes are counted by threshold instead of exact colour, so that most of their blended
      // edges count too. Yellow text has high red and green and low blue; the blue band fails on
      // red, and the green icon is left out.
      bold += s.red() > 128 && s.green() > 128 && s.blue() < 128 && s != QColor(Qt::green);
      // On the white cell a stroke is dark in all three channels, which the green icon is not.
      normal += n.red() < 128 && n.green() < 128 && n.blue() < 128;
    }
  EXPECT_GT(bold, normal);
  // The picture is drawn partly transparent over white.
  const QColor picture(selected.pixel(80, 100));
  // The 40 x 40 picture stands at x 60 to 99 and y 80 to 119, so (80, 100) is well inside it.
  EXPECT_EQ(QColor(plain.pixel(80, 100)), QColor(Qt::red));
  EXPECT_NE(picture, QColor(Qt::red));
  EXPECT_GT(picture.red(), 200);
  // Pure red has no green, so a green part above 0 can only come from what shows through the
  // picture.
  EXPECT_GT(picture.green(), 0);
}

class ThumbnailWidgetTest : public ::testing::Test {
 protected:
  // The grid gets the workspace of the fixture and a model that is still empty; each test adds its
  // own rows. It is not shown here, so tests that need real layout or painting call show()
  // themselves.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    grid = std::make_unique<ThumbnailWidget>();
    grid->init(f.workspace.get());
    grid->setModel(f.model.get());
    grid->resize(400, 300);
  }
  // The grid points at the model and workspace of f, so it goes first. The member order below
  // gives the same sequence: members are destroyed in reverse, the grid before f and f before the
  // directory.
  void TearDown() override { grid.reset(); }
  // A synced depot file whose workspace copy is writable, so that it is
  // shown from there; a picture on disk when given.
  Ptr<Obj::Object> file(const QString& name, const QImage& picture = QImage()) {
    Ptr<Obj::File> file = f.stash->createFile("//depot/" + name);
    Obj::FileState* s = file->state();
    s->disposition = Op::FileDisp_InDepot;
    s->depotPath = "//depot/" + name;
    s->localPath = dir.filePath(name);
    // Have and head revision are equal, which makes the file synced.
    s->haveRevision = s->headRevision = 1;
    s->filetype = Op::VostrellFiletype(QStringLiteral("text"));
    // The format is named, so the content is PNG whatever the file's name or depot type says.
    // Without a picture nothing is written and the local path names no file.
    if (!picture.isNull()) picture.save(s->localPath, "PNG");
    // The cache is one instance shared by the whole process; the path lies in this test's
    // temporary directory, so states of other tests are not touched.
    Obj::ObjectCache::Instance()->createLocalState(f.stash, s->localPath)->isWritable = true;
    file->markValid(true);
    return f.add(file);
  }
  // Paints one cell through the grid's delegate into an image, with no window needed. The option
  // carries no selected state, so the cell is drawn unselected, and its 160 x 160 rectangle starts
  // at the origin, so image coordinates are cell coordinates.
  QImage cell(const Ptr<Obj::Object>& object) {
    const QModelIndex index = f.model->index(object, 0);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 160, 160);
    QImage image(160, 160, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    grid->itemDelegate()->paint(&p, option, index);
    return image;
  }

  QTemporaryDir dir;
  ResponderTest::Fixture f;
  std::unique_ptr<ThumbnailWidget> grid;
};

TEST_F(ThumbnailWidgetTest, InitSetsUpTheGridAndTheSizeSetsTheSpacing) {
  EXPECT_EQ(grid->viewMode(), QListView::IconMode);
  EXPECT_EQ(grid->layoutMode(), QListView::Batched);
  EXPECT_EQ(grid->resizeMode(), QListView::Adjust);
  EXPECT_EQ(grid->spacing(), 20);
  EXPECT_TRUE(grid->dragEnabled());
  EXPECT_TRUE(grid->acceptDrops());
  EXPECT_EQ(grid->thumbnailProvider(), f.workspace->thumbnailProvider());
  EXPECT_TRUE(qobject_cast<Gui::ThumbnailDelegate*>(grid->itemDelegate()));
  // A spacing that no size would set marks whether setThumbnailSize() acts: 160 is already the
  // current size and must leave the 3 alone, while 80 replaces it with 10, half of the 20 that
  // went with 160.
  grid->setSpacing(3);
  grid->setThumbnailSize(QSize(160, 160));
  EXPECT_EQ(grid->spacing(), 3) << "the same size changes nothing";
  grid->setThumbnailSize(QSize(80, 80));
  EXPECT_EQ(grid->spacing(), 10);
  EXPECT_EQ(grid->thumbSize(), QSize(80, 80));
  Ptr<Obj::Object> a = f.named(Obj::ALIEN, "a");
  f.add(a);
  EXPECT_EQ(grid->itemDelegate()->sizeHint(QStyleOptionViewItem(), f.model->index(a, 0)), QSize(80, 80));
}

TEST_F(ThumbnailWidgetTest, AFileShowsItsTypeIconUntilItsPictureArrives) {
  Ptr<Obj::Object> a = file("a.png", Filled(32, 32, QColor(250, 0, 250)));
  // The spy is connected before the first paint, because painting the cell is what asks the
  // provider for the picture.
  QSignalSpy spy(grid->thumbnailProvider(), &Gui::ThumbnailProvider::thumbnailUpdated);
  // The first paint cannot wait for the picture and falls back to the file type's icon; the
  // magenta of the picture must not be there yet.
  const QImage before = cell(a);
  EXPECT_NE(QColor(before.pixel(80, 100)), QColor(Qt::white)) << "the enlarged text-file icon";
  EXPECT_NE(QColor(before.pixel(80, 100)), QColor(250, 0, 250));
  ASSERT_TRUE(QxTest::WaitUntil([&] { return spy.count() == 1; }, 10000));
  const QImage after = cell(a);
  // 32 x 32, centred and on the label band.
  int left = -1, right = -1;
  int top = -1;
  // Columns are scanned from left to right, so the first match gives the left edge and the last
  // one the right. The top needs a minimum, since every column starts again at row 0.
  for (int x = 0; x < 160; ++x)
    for (int y = 0; y < 160; ++y)
      if (QColor(after.pixel(x, y)) == QColor(250, 0, 250)) {
        if (left < 0) left = x;
        right = x;
        if (top < 0 || y < top) top = y;
      }
  // (160 - 32) / 2 = 64, and 32 columns from there end at 95: the real picture is not doubled as
  // the icon is.
  EXPECT_EQ(left, 64);
  EXPECT_EQ(right, 95);
  // A picture centred in the whole cell would start at row 64; resting on a band of 40 rows it
  // starts at 160 - 40 - 32 = 88.
  EXPECT_GT(top, 80);
}

// The regions the viewport paints.
struct PaintRecorder : QObject {
  // Returning false lets the viewport paint as usual. Regions of several paint events are united
  // until a test resets them.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
    return false;
  }
  QRegion painted;
};

// A picture arrives for every row the grid asked about: a shown cell is
// drawn again alone, a row out of sight draws nothing, and a requester the
// model does not know draws the whole grid.
TEST_F(ThumbnailWidgetTest, AnArrivingPictureDrawsOnlyItsShownCell) {
  // Twelve cells of 160 x 160 cannot fit into a grid of 400 x 300, so the last row starts out of
  // sight.
  QList<Ptr<Obj::Object>> rows;
  for (int i = 0; i < 12; ++i) rows << f.add(f.named(Obj::ALIEN, QStringLiteral("r%1").arg(i)));
  grid->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(grid.get()));
  // Laid out, with the scroll bar the rows need.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return grid->verticalScrollBar()->isVisible(); }, 10000));
  QCoreApplication::processEvents();
  // Taken only after the scroll bar is there, because the bar narrows the viewport and the cells
  // may be arranged anew.
  const QRect first = grid->visualRect(f.model->index(rows.first(), 0));
  // The cases below rest on this: the first cell wholly visible, the last one not at all.
  ASSERT_TRUE(grid->viewport()->rect().contains(first));
  ASSERT_FALSE(grid->visualRect(f.model->index(rows.last(), 0)).intersects(grid->viewport()->rect()));
  PaintRecorder recorder;
  grid->viewport()->installEventFilter(&recorder);
  // Created but never added, so the model has no index for it.
  Ptr<Obj::Object> stranger = f.named(Obj::ALIEN, "stranger");
  const struct {
    Obj::Object* requester;
    QRegion expected;
  } cases[] = {
      {rows.first().get(), QRegion(first)},
      {rows.last().get(), QRegion()},
      {stranger.get(), QRegion(grid->viewport()->rect())},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(i++);
    // Paints still pending from the layout or the case before are delivered first and then
    // forgotten with the reset.
    QCoreApplication::processEvents();
    recorder.painted = QRegion();
    // The provider's signal is emitted by hand, so no picture has to be loaded and only the grid's
    // reaction is measured.
    emit grid->thumbnailProvider()->thumbnailUpdated(c.requester);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.painted, c.expected);
  }
  grid->viewport()->removeEventFilter(&recorder);
}

TEST_F(ThumbnailWidgetTest, ShowInWorkspaceWithNothingSelectedIsTakenAndDoesNothing) {
  Ptr<Obj::Object> a = file("a.txt");
  // With single selection, selectAll() at the end would not select the rows.
  grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
  EXPECT_TRUE(grid->currentSelections().isEmpty());
  // The fake connection records the commands sent, so an unchanged count shows that nothing went
  // to the server although each command was reported as handled.
  const int commands = f.store.context.records.size();
  for (const StringID* command : {&CMD_SHOW_IN_WORKSPACE, &CMD_SHOW_IN_DEPOT, &CMD_SHOW_IN_PENDING})
    EXPECT_TRUE(grid->handleCommand(*command, QVariant()));
  EXPECT_EQ(f.store.context.records.size(), commands);
  EXPECT_TRUE(grid->currentSelections().isEmpty());
  // The row could have been selected all along, so the empty selections above did not come from an
  // empty model.
  grid->selectAll();
  EXPECT_EQ(grid->currentSelections().size(), 1);
}

TEST_F(ThumbnailWidgetTest, ARightClickNobodyHandlesIsPassedOn) {
  QSignalSpy spy(grid.get(), &ThumbnailWidget::contextMenuNotHandled);
  grid->show();
  // The point lies near the corner of the 400 x 300 grid, and the model has no rows, so there is
  // no item under it. The event goes to the viewport, where a scroll area receives its mouse and
  // menu events; sendEvent() delivers it at once, so the signal needs no waiting.
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(390, 290), grid->viewport()->mapToGlobal(QPoint(390, 290)));
  QCoreApplication::sendEvent(grid->viewport(), &event);
  EXPECT_EQ(spy.count(), 1);
}

}  // namespace
