// The thumbnail grid's first paint over 5,000 rows, Arg 1, beside a plain
// QListView in icon mode over a QStandardItemModel of the same names, Arg 0,
// which is what a Qt program would show; both lay out in batches. 1,000
// depot thumbnail requests within one batch delay, against a context that
// counts and answers the commands: they answer at once from the caches and
// go out as one fstat. And 200 workspace JPEGs converted while the grid
// scrolls, on the provider's pool beside the same conversions on the GUI thread.

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QLinearGradient>
#include <QListView>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

#include "bench/desktop/gui/benchapp.h"
#include "bench/desktop/gui/views/benchrows.h"
#include "desktop/gui/thumbnailprovider.h"
#include "desktop/gui/thumbutil.h"
#include "desktop/gui/views/thumbnailwidget.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/filestate.h"
#include "desktop/obj/objectcache.h"
#include "desktop/obj/objecttreeitem.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/treeobjectmodel.h"
#include "desktop/shell/workspace.h"
#include "tests/desktop/obj/fakecontext.h"

namespace {

const int kItems = 5000;
const int kRequests = 1000;

using BenchRows::NameNode;
using BenchRows::Row;

struct Model : Obj::TreeObjectModel {
  using Obj::TreeObjectModel::TreeObjectModel;
  using Obj::TreeObjectModel::beginInsertRows;
  using Obj::TreeObjectModel::endInsertRows;
};

QString Name(int i) { return QStringLiteral("picture_%1.png").arg(i, 5, 10, QChar('0')); }

// The grid over model, or the peer: a plain batched icon view over plain,
// its icons drawn at the cell's size when asked.
std::unique_ptr<QListView> MakeView(bool ours, Gui::Workspace* workspace, QAbstractItemModel* model,
                                    QAbstractItemModel* plain, bool fullIcons) {
  std::unique_ptr<QListView> view;
  if (ours) {
    auto* grid = new Gui::ThumbnailWidget;
    grid->init(workspace);
    grid->setModel(model);
    view.reset(grid);
  } else {
    view.reset(new QListView);
    view->setViewMode(QListView::IconMode);
    view->setLayoutMode(QListView::Batched);
    view->setGridSize(QSize(160, 160));
    if (fullIcons) view->setIconSize(QSize(160, 160));
    view->setModel(plain);
  }
  return view;
}

void BM_GridFirstPaint(benchmark::State& state) {
  EnsureBenchApp();
  const bool ours = state.range(0) == 1;
  for (auto _ : state) {
    state.PauseTiming();
    Gui::Workspace workspace(QStringLiteral("bench"), nullptr);
    auto* stash = new Obj::Stash();
    workspace.setStash(stash);
    Model model(stash);
    model.appendColumn(QStringLiteral("Name"));
    model.setRootItem(new NameNode(stash));
    model.beginInsertRows(QModelIndex(), 0, kItems - 1);
    for (int i = 0; i < kItems; ++i)
      model.createItem(Ptr<Obj::Object>(new Row(Name(i), stash)), model.rootItem(), Obj::TreeObjectModel::AlwaysCreate);
    model.endInsertRows();
    QStandardItemModel plain;
    for (int i = 0; i < kItems; ++i) plain.appendRow(new QStandardItem(Name(i)));
    std::unique_ptr<QListView> view = MakeView(ours, &workspace, &model, &plain, false);
    view->resize(1000, 700);
    state.ResumeTiming();
    const QPixmap first = view->grab();
    benchmark::DoNotOptimize(first);
    state.PauseTiming();
    view.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_GridFirstPaint)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5);

// One thumbnail's bytes, as the server's "thumb" attribute holds them.
QByteArray SmallPng() {
  QImage image(32, 32, QImage::Format_RGB32);
  image.fill(Qt::blue);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// A connection context that counts what is sent and answers each fstat of
// 1,000 keys with a record holding a picture per key.
struct DepotFixture {
  DepotFixture() {
    context.setUser(QStringLiteral("bench"));
    Op::ServerProtocol p;
    p.setServerVersion(31);
    p.setIsCaseSensitive(true);
    context.setServerProtocol(p);
    auto* stash = new Obj::Stash(QString(), &context);
    stash->setCheckConnectionAfterConfigChange(false);
    workspace.setStash(stash);
    const QByteArray png = SmallPng();
    FakeContext::Answer a;
    QStringList line{QStringLiteral("fstat -Oae -A thumb")};
    for (int i = 0; i < kRequests; ++i) {
      Op::Fstat f;
      f.rawDepotPath = f.depotPath = QStringLiteral("//depot/") + Name(i);
      f.headRevision = 1;
      f.attributes.insert(QStringLiteral("attr-thumb"), png);
      a.fstats << f;
      line << Key(i);
    }
    context.script(line.join(QLatin1Char(' ')), a);
  }
  static QString Key(int i) { return QStringLiteral("//depot/%1#1").arg(Name(i)); }
  FakeContext context;
  Gui::Workspace workspace{QStringLiteral("bench"), nullptr};
};

// 1,000 depot requests at once: the time the requests take, then the time
// until every picture has come back through one fstat, whose batch delay
// of 100 ms is most of it.
void BM_ThousandDepotRequests(benchmark::State& state) {
  EnsureBenchApp();
  double requestMs = 0, answerMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    DepotFixture fixture;
    Obj::Stash stash;
    Row requester(QStringLiteral("r"), &stash);
    Gui::ThumbnailProvider* provider = fixture.workspace.thumbnailProvider();
    int updated = 0;
    QObject::connect(provider, &Gui::ThumbnailProvider::thumbnailUpdated, [&](Obj::Object*) { ++updated; });
    state.ResumeTiming();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kRequests; ++i)
      benchmark::DoNotOptimize(provider->iconForRevPath(DepotFixture::Key(i), &requester));
    requestMs += clock.nsecsElapsed() / 1e6;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (updated == kRequests || clock.elapsed() > 10000) loop.quit();
    });
    poll.start(0);
    loop.exec();
    answerMs += clock.nsecsElapsed() / 1e6;
    state.PauseTiming();
    const QStringList sent = fixture.context.commandLines();
    if (sent.size() != 1 || sent[0].count(QStringLiteral("#1")) != kRequests)
      state.SkipWithError("the requests did not go out as one fstat of 1,000 keys");
    else if (updated != kRequests)
      state.SkipWithError("not every picture came back");
    state.counters["fstats"] = sent.size();
    state.counters["keys"] = sent.isEmpty() ? 0 : sent[0].count(QStringLiteral("#1"));
    fixture.context.deliver();
    state.ResumeTiming();
  }
  state.counters["request_ms"] = requestMs / state.iterations();
  state.counters["answer_ms"] = answerMs / state.iterations();
}
BENCHMARK(BM_ThousandDepotRequests)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// 200 workspace JPEGs of 2000 x 1500, made once.
const int kJpegs = 200;
QTemporaryDir* JpegDir() {
  static QTemporaryDir* dir = [] {
    auto* d = new QTemporaryDir;
    QImage image(2000, 1500, QImage::Format_RGB32);
    for (int i = 0; i < kJpegs; ++i) {
      QPainter painter(&image);
      QLinearGradient gradient(0, 0, 2000, 1500);
      gradient.setColorAt(0, QColor::fromHsv(i * 7 % 360, 200, 220));
      gradient.setColorAt(1, QColor::fromHsv(i * 13 % 360, 120, 60));
      painter.fillRect(image.rect(), gradient);
      painter.drawEllipse(100 + i, 100, 1200, 900);
      painter.end();
      image.save(d->filePath(QStringLiteral("photo_%1.jpg").arg(i, 3, 10, QChar('0'))), "JPEG", 90);
    }
    return d;
  }();
  return dir;
}

// The grid of the 200 workspace files (not in the depot, so converted
// locally) scrolled a step every 16 ms, repainted at once, while a 1 ms
// timer records the GUI thread's longest gap, until all are converted.
// Arg 1: ours, converted on the provider's pool as the grid asks for them. Arg 0, the
// peer: a plain icon-mode QListView whose items get the same conversions
// made on the GUI thread, one per turn of the event loop.
void BM_WorkspaceJpegsWhileScrolling(benchmark::State& state) {
  EnsureBenchApp();
  QTemporaryDir* dir = JpegDir();
  const bool ours = state.range(0) == 1;
  double stallMs = 0, allMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Gui::Workspace workspace(QStringLiteral("bench"), nullptr);
    auto* stash = new Obj::Stash();
    workspace.setStash(stash);
    Model model(stash);
    model.appendColumn(QStringLiteral("Name"));
    model.setRootItem(new NameNode(stash));
    QList<Ptr<Obj::File>> files;
    model.beginInsertRows(QModelIndex(), 0, kJpegs - 1);
    for (int i = 0; i < kJpegs; ++i) {
      const QString local = dir->filePath(QStringLiteral("photo_%1.jpg").arg(i, 3, 10, QChar('0')));
      Ptr<Obj::File> f = stash->createFile(local);
      f->state()->disposition = Op::FileDisp_NotInDepot;
      f->state()->localPath = local;
      Obj::ObjectCache::Instance()->createLocalState(stash, local);
      f->markValid(true);
      files << f;
      model.createItem(f, model.rootItem(), Obj::TreeObjectModel::AlwaysCreate);
    }
    model.endInsertRows();
    QStandardItemModel plain;
    for (const Ptr<Obj::File>& f : files) plain.appendRow(new QStandardItem(f->name()));
    std::unique_ptr<QListView> view = MakeView(ours, &workspace, &model, &plain, true);
    view->resize(1000, 700);
    view->show();
    int converted = 0;
    QObject::connect(workspace.thumbnailProvider(), &Gui::ThumbnailProvider::thumbnailUpdated,
                     [&](Obj::Object*) { ++converted; });
    QApplication::processEvents();
    state.ResumeTiming();

    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, worst = 0;
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
      const qint64 now = clock.nsecsElapsed();
      worst = qMax(worst, now - last);
      last = now;
      if (converted >= kJpegs || clock.elapsed() > 120000) loop.quit();
    });
    // Scrolling down and back up repaints the rows as a user would see them.
    QTimer scroll;
    scroll.setTimerType(Qt::PreciseTimer);
    int direction = 1;
    QObject::connect(&scroll, &QTimer::timeout, [&] {
      QScrollBar* bar = view->verticalScrollBar();
      if (bar->value() >= bar->maximum()) direction = -1;
      if (bar->value() <= bar->minimum()) direction = 1;
      bar->setValue(bar->value() + direction * 40);
      view->viewport()->repaint();
      // The rows the grid lays out ask for their pictures as they come in.
      if (ours)
        for (const Ptr<Obj::File>& f : files) workspace.thumbnailProvider()->icon(f.get());
    });
    QTimer gui;
    int next = 0;
    QObject::connect(&gui, &QTimer::timeout, [&] {
      if (next >= kJpegs) return;
      const QImage image = ThumbUtil::ConvertFileToThumbnail(
          files[next]->localPath(), Gui::ThumbnailProvider::kLocalSide, Gui::ThumbnailProvider::kLocalSide);
      plain.item(next++)->setIcon(QPixmap::fromImage(image));
      ++converted;
    });
    tick.start(1);
    scroll.start(16);
    if (!ours) gui.start(0);
    loop.exec();
    const double elapsed = clock.nsecsElapsed() / 1e6;
    state.PauseTiming();
    allMs += elapsed;
    stallMs = qMax(stallMs, worst / 1e6);
    if (converted < kJpegs) state.SkipWithError("not every picture was converted");
    tick.stop();
    scroll.stop();
    gui.stop();
    view.reset();
    QApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["worst_stall_ms"] = stallMs;
  state.counters["all_converted_ms"] = allMs / state.iterations();
}
BENCHMARK(BM_WorkspaceJpegsWhileScrolling)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
