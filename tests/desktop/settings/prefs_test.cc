#include "desktop/settings/prefs.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <memory>
#include <random>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "desktop/core/util/globalobjectmanager.h"
#include "desktop/settings/propertylist.h"
#include "desktop/settings/qxvsettings.h"
#include "desktop/settings/xmlmanager.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/settings/prefslistener.h"
#include "tests/desktop/settings/testutil_settings.h"

namespace {

using SettingsTest::ReadBytes;
using SettingsTest::WriteBytes;

// The flush timer, driven by the test's own clock.
class ManualFlushTimer : public Prefs::FlushTimer {
 public:
  void start(int ms) override {
    remaining = ms;
    active = true;
  }
  void stop() override { active = false; }
  bool isActive() const override { return active; }
  // Lets ms pass; fires when the wait has run out.
  void advance(int ms) {
    if (!active) return;
    remaining -= ms;
    if (remaining > 0) return;
    active = false;
    timeout();
  }

 private:
  int remaining = 0;
  bool active = false;
};

const QString kScope = QStringLiteral("0123Clients");

class PrefsManagerTest : public SettingsTest::SettingsFolderTest {
 protected:
  void SetUp() override {
    SettingsFolderTest::SetUp();
    start();
  }
  void TearDown() override {
    stop();
    SettingsFolderTest::TearDown();
  }
  void start() {
    manager = new Prefs::Manager;
    Prefs::pRawManager = manager;
    timer = new ManualFlushTimer;
    manager->setFlushTimer(std::unique_ptr<Prefs::FlushTimer>(timer));
  }
  // Drops the manager without flushing, as a crash would.
  void stop() {
    delete Prefs::pRawManager;
    Prefs::pRawManager = nullptr;
    manager = nullptr;
  }
  // A new manager reading only what reached the files.
  void restart() {
    stop();
    start();
  }
  int flushes() const { return manager->flushStats().flushes; }
  int saved() const { return manager->flushStats().modulesSaved; }

  Prefs::Manager* manager = nullptr;
  ManualFlushTimer* timer = nullptr;
  const Prefs::Path level = Prefs::FQ("ApplicationSettings.xml:Log/Level");
  const Prefs::Path size = Prefs::WS(kScope, "%:Windows/%1/Size", QStringLiteral("MainWindow"));
};

TEST_F(PrefsManagerTest, AWriteIsReadAtOnceAndWrittenOnly750msAfterTheLast) {
  Prefs::SetVariant(level, 3);
  EXPECT_EQ(Prefs::Variant(level, 0), QVariant(3));
  timer->advance(500);
  Prefs::SetVariant(size, QSize(640, 480));
  Prefs::SetVariant(level, 4);
  timer->advance(749);
  EXPECT_EQ(flushes(), 0);
  EXPECT_FALSE(QFile::exists(file("ApplicationSettings.xml")));
  timer->advance(1);
  EXPECT_EQ(flushes(), 1);
  EXPECT_EQ(saved(), 2);  // each module once
  EXPECT_TRUE(QFile::exists(file("0123Clients/WorkspaceSettings.xml")));

  restart();
  EXPECT_EQ(Prefs::Variant(level, 0), QVariant(4));
  EXPECT_EQ(Prefs::Variant(size, QSize()), QVariant(QSize(640, 480)));
  // The key of the workspace path and the container of its module.
  QXVSettings stored(QStringLiteral("WorkspaceSettings.xml"), QStringLiteral("WorkspaceSettings"), kScope);
  EXPECT_EQ(stored.value(QStringLiteral("Windows"), QStringLiteral("MainWindow/Size"), QVariant(), false),
            QVariant(QSize(640, 480)));
}

TEST_F(PrefsManagerTest, ReadsWantTheTypeOfTheirDefault) {
  Prefs::SetVariant(level, 3);
  EXPECT_EQ(Prefs::Variant(level, QStringLiteral("d")), QVariant(QStringLiteral("d")));
  EXPECT_FALSE(Prefs::Variant(level, QVariant()).isValid());
  EXPECT_TRUE(Prefs::ContainsVariant(level, QVariant::Int));
  EXPECT_FALSE(Prefs::ContainsVariant(level, QVariant::String));
}

TEST_F(PrefsManagerTest, ARemovedValueIsGoneAtOnceAndFromTheFileAtTheFlush) {
  Prefs::SetVariant(level, 3);
  Prefs::Flush();
  restart();
  PrefsListener listener;
  Prefs::AddListener(level, &listener, SLOT(prefChanged(const Prefs::Path*, const QVariant&, const QVariant&)));
  Prefs::RemoveVariant(level);
  EXPECT_EQ(Prefs::Variant(level, 9), QVariant(9));
  ASSERT_EQ(listener.calls.size(), 1);
  EXPECT_EQ(listener.calls[0].oldValue, QVariant(3));
  EXPECT_FALSE(listener.calls[0].newValue.isValid());
  EXPECT_TRUE(ReadBytes(file("ApplicationSettings.xml")).contains("Level"));
  timer->advance(750);
  EXPECT_FALSE(ReadBytes(file("ApplicationSettings.xml")).contains("Level"));
  restart();
  EXPECT_EQ(Prefs::Variant(level, 9), QVariant(9));

  // A null string removes too; an empty one is a value.
  Prefs::SetVariant(level, QStringLiteral("x"));
  Prefs::SetVariant(level, QString());
  EXPECT_EQ(Prefs::Variant(level, QStringLiteral("d")), QVariant(QStringLiteral("d")));
  Prefs::SetVariant(level, QString(QLatin1String("")));
  EXPECT_EQ(Prefs::Variant(level, QStringLiteral("d")), QVariant(QString(QLatin1String(""))));
}

TEST_F(PrefsManagerTest, WorkspaceSettingsFallBackToTheApplicationsOfTheSameKey) {
  Prefs::SetVariant(Prefs::FQ("ApplicationSettings.xml:Windows/MainWindow/Size"), QSize(1, 2));
  EXPECT_EQ(Prefs::Variant(size, QSize()), QVariant(QSize(1, 2)));
  EXPECT_FALSE(Prefs::ContainsVariant(size, QVariant::Size));
  Prefs::SetVariant(size, QSize(3, 4));
  EXPECT_EQ(Prefs::Variant(size, QSize()), QVariant(QSize(3, 4)));
  // Other workspace files do not fall back.
  Prefs::SetVariant(Prefs::FQ("filters.xml:Last"), QStringLiteral("app"));
  EXPECT_EQ(Prefs::Variant(Prefs::WS(kScope, "%/filters.xml:Last"), QStringLiteral("d")),
            QVariant(QStringLiteral("d")));
}

TEST_F(PrefsManagerTest, AnOverrideWinsForTheRunAndIsNeverWritten) {
  Prefs::SetOverride(level, 10);
  Prefs::SetVariant(level, 3);
  EXPECT_EQ(Prefs::Variant(level, 0), QVariant(10));
  EXPECT_TRUE(Prefs::IsOverride(level));
  Prefs::Flush();
  EXPECT_TRUE(ReadBytes(file("ApplicationSettings.xml")).contains("<Int varName=\"Level\">3</Int>"));
  Prefs::ClearOverrides();
  EXPECT_EQ(Prefs::Variant(level, 0), QVariant(3));
  EXPECT_FALSE(Prefs::IsOverride(level));
}

TEST_F(PrefsManagerTest, WritesThatCannotBeStoredChangeNothing) {
  PrefsListener listener;
  Prefs::AddListener(Prefs::FQ("ApplicationSettings.xml:"), &listener, SLOT(onPrefsChanged()));
  QxTest::CapturedWarnings debug(QtDebugMsg);
  Prefs::SetVariant(Prefs::FQ("Nowhere.xml:k"), 1);
  Prefs::SetVariant(Prefs::FQ("ApplicationSettings.xml:Unsigned"), QVariant(7u));
  Prefs::SetOverride(Prefs::FQ("ApplicationSettings.xml:Map"), QVariantMap());
  EXPECT_EQ(debug.messages().size(), 3);
  EXPECT_TRUE(listener.calls.isEmpty());
  EXPECT_FALSE(timer->isActive());
  EXPECT_FALSE(Prefs::ContainsVariant(Prefs::FQ("ApplicationSettings.xml:Unsigned"), QVariant::UInt));
  EXPECT_FALSE(Prefs::Variant(Prefs::FQ("Nowhere.xml:k"), 1).isValid());
}

// The check has said why; nothing may then be read from or written to the
// settings folder as if it were a module file.
TEST_F(PrefsManagerTest, RejectedPathsReachNoFile) {
  QxTest::CapturedWarnings debug(QtDebugMsg);
  QxTest::CapturedWarnings warnings;
  const Prefs::Path bad = Prefs::FQ("Nowhere.xml:Layout");
  PropertyList columns(QStringLiteral("Columns"), true);
  columns.insert(QStringLiteral("width"), 80);
  Prefs::SetXMLSerializable(bad, columns);
  EXPECT_EQ(Prefs::CopyXMLSerializable(bad), nullptr);
  EXPECT_FALSE(Prefs::ContainsVariant(bad, QVariant::Invalid));
  EXPECT_EQ(debug.messages().size(), 3);  // one rejection each
  EXPECT_TRUE(warnings.messages().isEmpty());
  EXPECT_EQ(QDir(root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

TEST_F(PrefsManagerTest, StoredObjectsArePastTheLayersAndEmptyTheCache) {
  const Prefs::Path x = Prefs::FQ("ApplicationSettings.xml:X");
  Prefs::SetVariant(x, 1);
  Prefs::Flush();
  EXPECT_EQ(Prefs::Variant(x, 0), QVariant(1));
  // Changed behind the manager's back: the cache still answers.
  {
    QXVSettings behind(QStringLiteral("ApplicationSettings.xml"), QStringLiteral("ApplicationSettings"));
    behind.setValue(QStringLiteral("X"), 2);
    ASSERT_TRUE(behind.save());
  }
  EXPECT_EQ(Prefs::Variant(x, 0), QVariant(1));
  const Prefs::Path pending = Prefs::FQ("ApplicationSettings.xml:Pending");
  Prefs::SetVariant(pending, 5);

  PropertyList columns(QStringLiteral("Columns"), true);
  columns.insert(QStringLiteral("width"), 80);
  const Prefs::Path layout = Prefs::FQ("ApplicationSettings.xml:Layout/Columns");
  Prefs::SetXMLSerializable(layout, columns);
  EXPECT_EQ(Prefs::Variant(x, 0), QVariant(2));
  EXPECT_EQ(Prefs::Variant(pending, 0), QVariant(5));
  std::unique_ptr<XMLSerializable> copy(Prefs::CopyXMLSerializable(layout));
  auto* list = dynamic_cast<PropertyList*>(copy.get());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->findInt(QStringLiteral("width"), 0), 80);
  EXPECT_EQ(Prefs::CopyXMLSerializable(Prefs::FQ("ApplicationSettings.xml:Layout/None")), nullptr);
}

TEST_F(PrefsManagerTest, TheStartUpRegistryMakesAndEndsTheManager) {
  stop();
  ASSERT_EQ(GlobalObjectManager::_initilizers().count(3), 1u);
  {
    GlobalObjectManager objects;
    ASSERT_TRUE(objects.succeeded());
    ASSERT_NE(Prefs::pRawManager, nullptr);
    Prefs::SetVariant(level, 3);
  }
  EXPECT_EQ(Prefs::pRawManager, nullptr);
  EXPECT_TRUE(ReadBytes(file("ApplicationSettings.xml")).contains("<Int varName=\"Level\">3</Int>"));
  start();
}

TEST_F(PrefsManagerTest, ShuttingDownOrQuittingFlushes) {
  Prefs::SetVariant(level, 3);
  EXPECT_EQ(Prefs::UninitializeManager(), qx::ok);
  EXPECT_EQ(Prefs::pRawManager, nullptr);
  EXPECT_TRUE(ReadBytes(file("ApplicationSettings.xml")).contains("<Int varName=\"Level\">3</Int>"));

  ASSERT_EQ(Prefs::InitializeManager(), qx::ok);
  ASSERT_NE(Prefs::pRawManager, nullptr);
  manager = Prefs::pRawManager;
  Prefs::SetVariant(level, 4);
  QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
  EXPECT_TRUE(ReadBytes(file("ApplicationSettings.xml")).contains("<Int varName=\"Level\">4</Int>"));
}

TEST_F(PrefsManagerTest, ChangesOfAFailedSaveGoWithTheNextFlush) {
  // A plain file stands where the workspace folder goes.
  WriteBytes(file(kScope), "blocker");
  Prefs::SetVariant(size, QSize(1, 2));
  Prefs::SetVariant(level, 3);
  {
    QxTest::CapturedWarnings debug(QtDebugMsg);
    Prefs::Flush();
  }
  EXPECT_EQ(saved(), 1);
  EXPECT_EQ(Prefs::Variant(size, QSize()), QVariant(QSize(1, 2)));
  QFile::remove(file(kScope));
  Prefs::Flush();
  EXPECT_EQ(saved(), 2);
  restart();
  EXPECT_EQ(Prefs::Variant(size, QSize()), QVariant(QSize(1, 2)));
}

class PrefsListenerTest : public PrefsManagerTest {
 protected:
  const char* const full = SLOT(prefChanged(const Prefs::Path*, const QVariant&, const QVariant&));
  const Prefs::Path connection = Prefs::FQ("ApplicationSettings.xml:Connection");
  const Prefs::Path showStatus = Prefs::FQ("ApplicationSettings.xml:Connection/ShowLoginStatus");
};

TEST_F(PrefsListenerTest, OneCallPerObjectAndSlotWithThePathAndBothValues) {
  PrefsListener a;
  Prefs::AddListener(showStatus, &a, full);
  Prefs::AddListener(showStatus, &a, "prefChanged(const Prefs::Path *,const QVariant &,const QVariant &)");
  Prefs::AddListener(connection, &a, full);
  EXPECT_EQ(Prefs::ListenerPathCount(&a), 3);
  Prefs::SetVariant(showStatus, true);
  ASSERT_EQ(a.calls.size(), 1);
  EXPECT_EQ(a.calls[0].path, showStatus.fullyQualifiedPath());
  EXPECT_FALSE(a.calls[0].oldValue.isValid());
  EXPECT_EQ(a.calls[0].newValue, QVariant(true));
  // The same value again still tells.
  Prefs::SetVariant(showStatus, true);
  ASSERT_EQ(a.calls.size(), 2);
  EXPECT_EQ(a.calls[1].oldValue, a.calls[1].newValue);

  // Two slots of one object are two targets.
  PrefsListener b;
  Prefs::AddListener(connection, &b, full);
  Prefs::AddListener(showStatus, &b, SLOT(onPrefsChanged()));
  Prefs::SetVariant(showStatus, false);
  EXPECT_EQ(b.calls.size(), 2);
  EXPECT_EQ(Prefs::RemoveListener(&a), 3);
  EXPECT_EQ(Prefs::ListenerPathCount(&a), 0);
  Prefs::SetVariant(showStatus, true);
  EXPECT_EQ(a.calls.size(), 3);
}

TEST_F(PrefsListenerTest, MatchingIsATextPrefixOfTheWritersPath) {
  PrefsListener group, file, other;
  Prefs::AddListener(connection, &group, full);
  Prefs::AddListener(Prefs::FQ("ApplicationSettings.xml:"), &file, full);
  Prefs::AddListener(Prefs::WS(QStringLiteral("0456Clients"), "%:Connection"), &other, full);
  Prefs::SetVariant(Prefs::FQ("ApplicationSettings.xml:ConnectionTimeout"), 5);
  Prefs::SetVariant(Prefs::WS(kScope, "%:Connection/Refresh"), 5);
  EXPECT_EQ(group.calls.size(), 1);  // letters, not levels
  EXPECT_EQ(file.calls.size(), 1);
  EXPECT_TRUE(other.calls.isEmpty());  // another workspace's folder
}

TEST_F(PrefsListenerTest, SlotsAreCheckedAtRegistrationAndCalledIfTheyFit) {
  PrefsListener l;
  {
    QxTest::CapturedWarnings debug(QtDebugMsg);
    Prefs::AddListener(level, &l, SLOT(noSuchSlot()));
    ASSERT_EQ(debug.messages().size(), 1);
    EXPECT_EQ(debug.messages()[0], QStringLiteral("No such slot.  \"PrefsListener::noSuchSlot()\""));
  }
  EXPECT_EQ(Prefs::ListenerPathCount(&l), 0);
  Prefs::AddListener(level, &l, "onPrefsChanged()");
  Prefs::AddListener(level, &l, SLOT(tooMany(const Prefs::Path*, QVariant, QVariant, int)));
  QxTest::CapturedWarnings debug(QtDebugMsg);
  Prefs::SetVariant(level, 1);
  ASSERT_EQ(l.calls.size(), 1);
  EXPECT_EQ(l.calls[0].slot, QStringLiteral("onPrefsChanged"));
  EXPECT_EQ(debug.messages(),
            QStringList("Slot found but not called:  \"PrefsListener::tooMany(const Prefs::Path*,QVariant,QVariant,int)\""));
}

TEST_F(PrefsListenerTest, DeletedListenersAreNeverCalled) {
  auto* gone = new PrefsListener;
  Prefs::AddListener(level, gone, full);
  Prefs::AddListener(level, gone, SLOT(onPrefsChanged()));
  delete gone;
  PrefsListener killer;
  auto* victim = new PrefsListener;
  Prefs::AddListener(level, &killer, full);
  Prefs::AddListener(level, victim, full);
  // Whichever is called first, the victim is called at most before it goes.
  bool victimDeleted = false;
  killer.during = [&] {
    if (!victimDeleted) delete victim;
    victimDeleted = true;
  };
  Prefs::SetVariant(level, 1);
  EXPECT_TRUE(victimDeleted);
  EXPECT_EQ(killer.calls.size(), 1);
}

// Writers killed at random moments: the file is always one whole version.
TEST_F(PrefsManagerTest, AKilledWriterLeavesTheOldOrTheNewFile) {
  stop();
  const Prefs::Path counter = Prefs::FQ("ApplicationSettings.xml:Counter");
  const Prefs::Path payload = Prefs::FQ("ApplicationSettings.xml:Payload");
  auto Payload = [](int run, int k) { return QStringLiteral("r%1k%2;").arg(run).arg(k).repeated(3000); };
  std::mt19937 rng(12345);
  for (int run = 0; run < 25; ++run) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      Prefs::pRawManager = new Prefs::Manager;
      for (int k = 1;; ++k) {
        Prefs::SetVariant(counter, k);
        Prefs::SetVariant(payload, Payload(run, k));
        Prefs::Flush();
        if (write(fds[1], &k, sizeof k) != sizeof k) _exit(1);
      }
    }
    close(fds[1]);
    int done = 0, k = 0, seen = 0;
    const int wanted = 1 + static_cast<int>(rng() % 4);
    while (seen < wanted && read(fds[0], &k, sizeof k) == sizeof k) done = k, ++seen;
    usleep(static_cast<useconds_t>(rng() % 4000));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    while (read(fds[0], &k, sizeof k) == sizeof k) done = k;
    close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "run " << run << ": the writer ended with " << status;
    ASSERT_GT(done, 0);

    // Only what reached the file counts.
    start();
    const int stored = Prefs::Variant(counter, 0).toInt();
    EXPECT_TRUE(stored == done || stored == done + 1) << "run " << run << ": " << stored << " after " << done;
    EXPECT_EQ(Prefs::Variant(payload, QString()).toString(), Payload(run, stored)) << "run " << run;
    stop();
  }
  start();
}

}  // namespace
