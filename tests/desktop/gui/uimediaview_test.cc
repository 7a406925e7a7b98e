/*
 * Drives a media view by calling its slots by name with chosen player states, so the outcome does
 * not hang on what the machine's back-end can play. Loading a file creates two media objects: one
 * resolves the source and hands it over, the other plays it. The hand-over leaves a status
 * pending, and the first settled player state sends it, with true for an error. Nothing exists
 * before the first load, so tests call load() before they invoke a slot.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <phonon/MediaObject>

#include "desktop/gui/uimediaview.h"
#include "tests/desktop/core/testing/qttest.h"

namespace {

// A view with its player made for a file in a scratch folder.
class UIMediaViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QFile file(dir.filePath(QStringLiteral("tune.wav")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The length is given because the text contains zero bytes, at which a plain string write
    // would stop after RIFF.
    file.write("RIFF\0\0\0\0WAVE", 12);
    file.close();
    path = file.fileName();
  }
  void load() {
    view.loadFileContents(path);
    QCoreApplication::processEvents();
    // The spy starts after the pending events have run, so a status they brought is not counted in
    // the test.
    spy.reset(new QSignalSpy(&view, &UIMediaView::status));
  }
  void invoke(const char* slot, Phonon::State state) {
    // Calling by name fails at run time if the slot or its argument types change, and the
    // assertion reports that.
    ASSERT_TRUE(QMetaObject::invokeMethod(&view, slot, Q_ARG(Phonon::State, state),
                                          Q_ARG(Phonon::State, Phonon::LoadingState)));
  }
  // The resolver hands the file over, which leaves a status pending.
  void handOver() { invoke("metaStateChanged", Phonon::StoppedState); }

  QTemporaryDir dir;
  QString path;
  UIMediaView view;
  std::unique_ptr<QSignalSpy> spy;
};

TEST_F(UIMediaViewTest, NothingBeforeTheFirstLoad) {
  view.play();
  view.show();
  view.hide();
  EXPECT_EQ(view.findChild<Phonon::MediaObject*>(), nullptr);
  EXPECT_EQ(view.playAction(), nullptr);
  EXPECT_TRUE(view.objectName().isEmpty());
}

TEST_F(UIMediaViewTest, LoadingAFileGivesOneStatus) {
  // A spy of its own, set before loading, because the one from load() starts too late to see the
  // first status.
  QSignalSpy status(&view, &UIMediaView::status);
  view.loadFileContents(path);
  EXPECT_EQ(view.objectName(), QStringLiteral("Phonon Music Player"));
  EXPECT_EQ(view.findChildren<Phonon::MediaObject*>().size(), 2);
  EXPECT_EQ(view.timeText(), QStringLiteral("00:00"));
  EXPECT_FALSE(view.playAction()->isEnabled());
  EXPECT_FALSE(view.pauseAction()->isEnabled());
  // This machine's back-end plays nothing: the one status is an error.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !status.isEmpty(); }, 3000));
  // The condition is never true, so this only runs the event loop for 200 ms to let an unwanted
  // second status show up.
  QxTest::WaitUntil([] { return false; }, 200);
  ASSERT_EQ(status.count(), 1);
  EXPECT_TRUE(status.first().first().toBool());
}

TEST_F(UIMediaViewTest, PlayerStatesWithAStatusPending) {
  load();
  struct Case {
    Phonon::State state;
    int statuses;  // -1: none
    bool error;
    bool play;
    bool pause;
  } cases[] = {
      {Phonon::PlayingState, 1, false, false, true},
      {Phonon::StoppedState, 1, false, true, false},
      {Phonon::PausedState, 1, false, true, false},
      {Phonon::ErrorState, 1, true, true, false},  // the buttons stay as they were
      {Phonon::LoadingState, 0, false, true, false},
      {Phonon::BufferingState, 0, false, true, false},
  };
  // The rows build on each other: each ends with PausedState, which leaves play enabled and pause
  // disabled, and the rows for error, loading and buffering expect just that.
  for (const Case& c : cases) {
    spy->clear();
    // 65000 ms shows as 01:05, so a state that resets the display to 00:00 can be told from one
    // that leaves it alone.
    ASSERT_TRUE(QMetaObject::invokeMethod(&view, "tick", Q_ARG(qint64, 65000)));
    handOver();
    invoke("stateChanged", c.state);
    ASSERT_EQ(spy->count(), c.statuses) << c.state;
    if (c.statuses) {
      EXPECT_EQ(spy->first().first().toBool(), c.error) << c.state;
    }
    EXPECT_EQ(view.playAction()->isEnabled(), c.play) << c.state;
    EXPECT_EQ(view.pauseAction()->isEnabled(), c.pause) << c.state;
    EXPECT_EQ(view.timeText(), c.state == Phonon::StoppedState ? QStringLiteral("00:00") : QStringLiteral("01:05"));
    // Only the first settled state reports.
    invoke("stateChanged", Phonon::PausedState);
    // After a settled state the count stays at 1. Loading and buffering leave the status pending,
    // so this pause is the first to report and takes the count from 0 to 1.
    EXPECT_EQ(spy->count(), c.statuses ? c.statuses : 1) << c.state;
  }
}

TEST_F(UIMediaViewTest, TheResolverReportsErrorsItself) {
  load();
  invoke("metaStateChanged", Phonon::ErrorState);
  // The counts are running totals: 1 after the error, still 1 after loading and buffering, 2 after
  // playing.
  ASSERT_EQ(spy->count(), 1);
  EXPECT_TRUE(spy->first().first().toBool());
  invoke("metaStateChanged", Phonon::LoadingState);
  invoke("metaStateChanged", Phonon::BufferingState);
  EXPECT_EQ(spy->count(), 1);
  invoke("metaStateChanged", Phonon::PlayingState);
  EXPECT_EQ(spy->count(), 2);
  // Without a source to hand over there is nothing to play.
  view.findChildren<Phonon::MediaObject*>().last()->clear();
  handOver();
  EXPECT_EQ(spy->count(), 3);
  EXPECT_TRUE(spy->last().first().toBool());
}

TEST_F(UIMediaViewTest, TheTimeDisplay) {
  load();
  // The hour is dropped.
  ASSERT_TRUE(QMetaObject::invokeMethod(&view, "tick", Q_ARG(qint64, 3725000)));
  // 3725000 ms is 1 h 2 min 5 s, shown as 02:05.
  EXPECT_EQ(view.timeText(), QStringLiteral("02:05"));
  ASSERT_TRUE(QMetaObject::invokeMethod(&view, "sourceChanged", Q_ARG(Phonon::MediaSource, Phonon::MediaSource())));
  EXPECT_EQ(view.timeText(), QStringLiteral("00:00"));
}

}  // namespace
