// The filter splitter: first-use sizes with the filter open and closed, a
// drag of the open filter to its minimum, the filter's open size kept
// while it is collapsed, one state shared by two users of a path, the
// state format it reads, and a move with no readable saved state.

#include "desktop/widgets/uisplitter.h"

#include <gtest/gtest.h>

#include <QDataStream>
#include <QVBoxLayout>
#include <memory>

#include "desktop/settings/prefsvalue.h"
#include "desktop/widgets/speclistfilterwidget.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/shell/testutil_shellworkspace.h"

namespace {

// The argument takes the place of %1, so tests and cases with different arguments keep separate
// states.
const char kPath[] = "%:SpecLists/%1/Splitter";

// The owner the splitter listens to for openFilter().
class Host : public QWidget {
  Q_OBJECT
 signals:
  // The tests emit this themselves. Q_OBJECT in a source file is also why the .moc file is
  // included at the end.
  void openFilter();
};

// Three sections, in the order of the size lists used below: the filter, then two plain widgets.
// The host owns the splitter as its parent, hence the raw pointer.
struct Stack {
  Stack(Shell::Workspace* ws, const char* path, const QString& arg) {
    host.reset(new Host);
    auto* layout = new QVBoxLayout(host.get());
    layout->setContentsMargins(0, 0, 0, 0);
    splitter = new UISplitter(host.get(), ws);
    filter = new SpecListFilterWidget(nullptr, nullptr);
    // The splitter's own sizes, whatever the bar's expanded form needs.
    filter->setMinimumHeight(0);
    // The previous sizes are read here, so a state meant to be found by a new Stack must be saved
    // before it is built.
    splitter->init(filter, path, arg, Qt::Vertical);
    splitter->addWidget(new QWidget);
    splitter->addWidget(new QWidget);
    layout->addWidget(splitter);
    // The collapsed bar shows in a window of its own, so that the
    // splitter's room stays what the cases give it.
    barHost.reset(new QWidget);
    (new QVBoxLayout(barHost.get()))->addWidget(filter->collapsedFilterBar());
  }
  // Shown with room for exactly sizes plus the handles.
  void show(int room) {
    // Three sections have two handles between them. With room 360, the sizes 130, 100 and 130 fit
    // exactly and Qt has nothing to scale.
    host->resize(300, room + 2 * splitter->handleWidth());
    host->show();
    barHost->show();
    QxTest::WaitUntil([this] { return splitter->isVisible(); });
  }
  // setSizes() doesn't emit splitterMoved, so the tests set the sizes first and then call this to
  // stand for the user's drag.
  void move() { emit splitter->splitterMoved(0, 1); }
  std::unique_ptr<Host> host;
  std::unique_ptr<QWidget> barHost;
  UISplitter* splitter;
  SpecListFilterWidget* filter;
};

// Marker and version take 4 bytes each, then comes the list: a 4-byte count and 4 bytes for each
// size. Three sizes make 24 bytes.
QByteArray State(const QList<int>& sizes) {
  QByteArray data;
  QDataStream out(&data, QIODevice::WriteOnly);
  // The stream version is fixed so that the layout doesn't change with the Qt in use.
  out.setVersion(QDataStream::Qt_5_0);
  out << qint32(0xff) << qint32(1) << sizes;
  return data;
}

struct UISplitterTest : GuiTest::PrefsTest {
  void SetUp() override {
    PrefsTest::SetUp();
    ws.reset(new ShellTest::TestShellWorkspace);
  }
  // The reverse of SetUp(): the workspace goes before the preferences are torn down.
  void TearDown() override {
    ws.reset();
    PrefsTest::TearDown();
  }
  // Reads the preference without going through a splitter. An empty argument uses the key without
  // one, and a null result means that nothing was saved.
  QByteArray saved(const char* path, const QString& arg) const {
    return Prefs::Value<QByteArray>(arg.isEmpty() ? Prefs::WS(ws->scopeName(), path)
                                                  : Prefs::WS(ws->scopeName(), path, arg),
                                    QByteArray());
  }
  std::unique_ptr<ShellTest::TestShellWorkspace> ws;
};

TEST_F(UISplitterTest, FirstUseGivesTheDefaultSizesForTheFiltersState) {
  for (bool open : {false, true}) {
    SCOPED_TRACE(open);
    Stack s(ws.get(), kPath, open ? "Open" : "Closed");
    s.filter->setFilterDislosureButton(open);
    s.splitter->initSizes(130, {100, 130}, open);
    // 130 + 100 + 130 is 360 with the filter open; closed, the filter takes 0 and 230 is enough.
    s.show(open ? 360 : 230);
    EXPECT_EQ(s.splitter->sizes(), open ? (QList<int>{130, 100, 130}) : (QList<int>{0, 100, 130}));
    EXPECT_TRUE(s.splitter->savedState().isNull()) << "nothing is saved by a first use";
    EXPECT_EQ(s.splitter->prevSplitterSizes(), (QList<int>{0, 0}));
    EXPECT_EQ(s.splitter->defaultOpenFilterSize(), 130);
  }
}

TEST_F(UISplitterTest, DraggingTheOpenFilterToItsMinimumClosesIt) {
  Stack s(ws.get(), kPath, "ClientWindow");
  s.filter->setFilterDislosureButton(true);
  s.splitter->initSizes(130, {100, 130}, true);
  s.show(400);
  // The saved 170 is what the next sizes are compared with: 150 is less, so the splitter counts as
  // moving up, yet it is above the open size of 130.
  s.splitter->setSizes({170, 100, 130});
  s.splitter->saveSplitterState();
  const int minimum = s.splitter->filterMinimumHeight();
  ASSERT_GT(minimum, 0);
  // Up, but still above the open size: remembered, still open.
  s.splitter->setSizes({150, 120, 130});
  EXPECT_TRUE(s.splitter->splitterMovingUp());
  s.move();
  EXPECT_TRUE(s.filter->showFilterContainerWidget());
  EXPECT_EQ(UISplitter::SizesOfState(s.splitter->savedState()).value(0), 150);
  // The middle section takes up the difference, so the total stays 400 as in a real drag.
  s.splitter->setSizes({minimum, 400 - minimum - 130, 130});
  ASSERT_EQ(s.splitter->sizes().value(0), minimum) << "as far as a drag goes";
  s.move();
  EXPECT_FALSE(s.filter->showFilterContainerWidget()) << "the disclosure button toggled off";
}

TEST_F(UISplitterTest, ACollapsedFilterKeepsItsOpenSizeAndOpeningBringsItBack) {
  Stack s(ws.get(), kPath, "ClientWindow");
  s.filter->setFilterDislosureButton(true);
  s.splitter->initSizes(130, {100, 130}, true);
  s.show(360);
  s.splitter->setSizes({130, 100, 130});
  s.splitter->saveSplitterState();
  s.filter->setFilterDislosureButton(false);
  s.splitter->setSizes({0, 280, 80});
  // The sizes are read back because the splitter may adjust what it was given; the checks below
  // use what it really shows.
  const QList<int> shown = s.splitter->sizes();
  ASSERT_EQ(shown.value(0), 0);
  s.move();
  const QList<int> kept = UISplitter::SizesOfState(s.splitter->savedState());
  ASSERT_EQ(kept.size(), 3);
  EXPECT_EQ(kept[0], 130) << "the last open size";
  EXPECT_EQ(kept[2], shown[2]);
  // height() includes the handles. With 360 of room and a last section of 80, the middle is saved
  // as 150 plus two handle widths.
  EXPECT_EQ(kept[1], s.splitter->height() - 130 - shown[2]);
  EXPECT_EQ(s.splitter->sizes(), shown) << "what the user sees stays";
  // The bar shows its expanded form again as it opens.
  s.filter->setFilterDislosureButton(true);
  emit s.host->openFilter();
  EXPECT_EQ(s.splitter->sizes().value(0), 130);
}

TEST_F(UISplitterTest, TwoUsersOfAPathWithoutArgumentShareTheState) {
  const char path[] = "%:ReconcileDiff/Splitter";
  Stack first(ws.get(), path, QString());
  first.splitter->initSizes(120, {100, 130}, true);
  first.show(360);
  first.splitter->setSizes({120, 110, 130});
  first.splitter->saveSplitterState();
  ASSERT_FALSE(saved(path, QString()).isNull());
  Stack second(ws.get(), path, QString());
  // Checked before initSizes() is called on the second splitter: its constructor alone has picked
  // up the first one's state.
  EXPECT_EQ(second.splitter->prevSplitterSizes(), UISplitter::SizesOfState(first.splitter->saveState()));
  EXPECT_TRUE(second.splitter->restoreSplitter());
  // An argument names another state.
  Stack other(ws.get(), kPath, "Other");
  EXPECT_TRUE(other.splitter->savedState().isNull());
  EXPECT_EQ(other.splitter->prevSplitterSizes(), QList<int>());
}

TEST_F(UISplitterTest, QSplitterStatesStartWithTheMarkerTheVersionAndTheSizes) {
  Stack s(ws.get(), kPath, "ClientWindow");
  s.splitter->initSizes(130, {100, 130}, true);
  s.show(360);
  s.splitter->setSizes({130, 100, 130});
  const QByteArray state = s.splitter->saveState();
  QDataStream in(state);
  // Must match the version used in State(), or the fields could be read differently.
  in.setVersion(QDataStream::Qt_5_0);
  qint32 marker = 0, version = 0;
  in >> marker >> version;
  EXPECT_EQ(marker, 0xff);
  EXPECT_EQ(version, 1);
  EXPECT_EQ(UISplitter::SizesOfState(state), (QList<int>{130, 100, 130}));
  EXPECT_EQ(UISplitter::SizesOfState(State({1, 2, 3})), (QList<int>{1, 2, 3}));
  // Damaged states give nothing, a count past the bytes included.
  const QByteArray damages[] = {QByteArray("garbage"), State({1, 2, 3}).left(14),
                                QByteArray::fromHex("000000ff00000001ffffffff")};
  // The second state is cut at 14 bytes: 12 for marker, version and count, then half of the first
  // size. The third has a count with all bits set and no sizes after it.
  for (const QByteArray& damaged : damages) {
    EXPECT_TRUE(UISplitter::SizesOfState(damaged).isEmpty()) << damaged.toHex().constData();
  }
}

TEST_F(UISplitterTest, AMoveWithoutAReadableSavedStateFallsBackToTheDefaults) {
  struct Case {
    const char* name;
    QByteArray stored;  // null: none
    QList<int> defaults;
  };
  const Case cases[] = {
      {"unreadable", QByteArray("not a splitter state"), {100, 130}},
      {"none without defaults", QByteArray(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stack s(ws.get(), kPath, QString::fromLatin1(c.name));
    // Stored after the Stack is built but before the move, which is where the saved state is read
    // again.
    if (!c.stored.isNull()) Prefs::SetValue<QByteArray>(Prefs::WS(ws->scopeName(), kPath, c.name), c.stored);
    s.filter->setFilterDislosureButton(false);
    s.splitter->initSizes(130, c.defaults, false);
    s.show(230);
    ASSERT_TRUE(s.splitter->prevSplitterSizes().isEmpty());
    // Unlike the defaults, so the fallback shows: {0, 150, 80} has to become {0, 100, 130}.
    s.splitter->setSizes({0, 150, 80});
    s.move();
    // Without defaults no particular sizes are expected, only that the move saves what is on
    // screen.
    if (!c.defaults.isEmpty()) {
      EXPECT_EQ(s.splitter->sizes(), (QList<int>{0, 100, 130}));
    }
    EXPECT_EQ(UISplitter::SizesOfState(s.splitter->savedState()), s.splitter->sizes()) << "a usable state now";
  }
}

}  // namespace

#include "uisplitter_test.moc"
