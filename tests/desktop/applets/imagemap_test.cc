// The QXJsApi object's image map over the image resource file the build
// puts beside the programs: the names, each image as a PNG data URL that
// decodes to its resource image, the applets' own drawings only in that
// file, and a process without the file.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QResource>
#include <QSet>
#include <cstdio>
#include <unistd.h>

#include "desktop/applets/qxwebpage.h"
#include "desktop/applets/strongbox.h"
#include "desktop/gui/iconmanager.h"
#include "desktop/settings/platform.h"
#include "tests/desktop/applets/testutil_applets.h"

namespace {

using AppletsTest::Eval;

const char kPrefix[] = "data:image/png;base64,";

QString BuildDir() { return qEnvironmentVariable("QX_BUILD_DIR"); }

// The resource paths of the drawings that only the resource file holds, as
// the build listed them.
QStringList AppletOnlyPaths() {
  QFile list(BuildDir() + "/desktop/gui/appletimages.qrc");
  if (!list.open(QIODevice::ReadOnly)) return {};
  const QString text = QString::fromUtf8(list.readAll());
  QStringList out;
  static const QRegularExpression alias("alias=\"([^\"]+)\"");
  for (auto it = alias.globalMatch(text); it.hasNext();) out << ":/" + it.next().captured(1);
  return out;
}

QStringList Names(const StrongBox& box) {
  const QVariantMap names = box.getImageNames().toMap();
  EXPECT_EQ(names.keys(), QStringList{"imageNames"});
  return names.value("imageNames").toStringList();
}

QImage Decoded(const QString& url) {
  if (!url.startsWith(kPrefix)) return QImage();
  const QByteArray png = QByteArray::fromBase64(url.mid(int(strlen(kPrefix))).toLatin1());
  if (!png.startsWith("\x89PNG\r\n\x1a\n")) return QImage();
  return QImage::fromData(png, "PNG").convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

class ImageMapTest : public AppletsTest::Fixture {
 protected:
  static void SetUpTestSuite() {
    Fixture::SetUpTestSuite();
    Platform::SetApplicationDirPathForTesting(BuildDir() + "/programs");
    registered = Gui::RegisterImageResourceFile();
  }
  static void TearDownTestSuite() {
    if (registered) QResource::unregisterResource(Platform::ImageResourceFile(), QString());
    Platform::SetApplicationDirPathForTesting(QString());
    Fixture::TearDownTestSuite();
  }
  void SetUp() override {
    Fixture::SetUp();
    ASSERT_TRUE(registered) << "no images.rcc in " << BuildDir().toStdString() << "/programs";
    box = new StrongBox(ws.get(), StrongBox::APPLET_PANE, &page);
  }

  static bool registered;
  QXWebPage page;
  StrongBox* box = nullptr;
};

bool ImageMapTest::registered = false;

TEST_F(ImageMapTest, EveryNameGivesItsResourceImage) {
  const QStringList names = Names(*box);
  EXPECT_EQ(names.size(), 204);
  EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), 204);
  for (const char* n : {"qxadmin.adminIcon", "qxv.files.L", "qxmerge.editRight", "revGraph.filterTree"})
    EXPECT_TRUE(names.contains(n)) << n;
  EXPECT_EQ(Names(*box), names) << "the same order on every call";

  for (const QString& name : names) {
    const QString path = StrongBox::imageMap().value(name);
    ASSERT_TRUE(path.startsWith(":/") && path.endsWith(".png")) << name.toStdString();
    const QString url = box->getImage(name);
    // Compared as shown: a pixmap keeps premultiplied colours only.
    const QImage shown = Decoded(url);
    ASSERT_FALSE(shown.isNull()) << name.toStdString() << ": " << url.left(40).toStdString();
    const QImage file = QImage(path).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_FALSE(file.isNull()) << path.toStdString();
    EXPECT_EQ(shown.size(), file.size()) << name.toStdString();
    EXPECT_TRUE(shown == file) << name.toStdString() << " shows other pixels than " << path.toStdString();
  }
  EXPECT_EQ(box->getImage("qxv.depot"), box->getImage("qxv.depot_icon"));
  for (const char* unknown : {"", "qxv.log", "QXV.files.L", "qxv.files.l", "qxv.files.L ", ":/lock_badge.png"})
    EXPECT_EQ(box->getImage(unknown), "") << unknown;
}

TEST_F(ImageMapTest, TheAppletsDrawingsAreTheirOwn) {
  const QStringList own = AppletOnlyPaths();
  ASSERT_FALSE(own.isEmpty());
  QSet<QString> catalogue;
  for (const QString& path : StrongBox::imageMap()) catalogue.insert(path);
  EXPECT_EQ(catalogue.size(), 203);
  QHash<QString, QImage> images;
  for (const QString& path : catalogue) images.insert(path, QImage(path).convertToFormat(QImage::Format_ARGB32));
  for (const QString& path : own) {
    ASSERT_TRUE(catalogue.contains(path)) << path.toStdString() << " is not a catalogue image";
    const QImage image = images.value(path);
    ASSERT_FALSE(image.isNull()) << path.toStdString();
    int marked = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) marked += qAlpha(image.pixel(x, y)) != 0;
    EXPECT_GT(marked, 0) << path.toStdString() << " is blank";
    for (auto it = images.begin(); it != images.end(); ++it) {
      if (it.key() == path) continue;
      EXPECT_FALSE(it.value() == image) << path.toStdString() << " equals " << it.key().toStdString();
    }
  }
}

TEST_F(ImageMapTest, APageShowsAnImageAtItsNaturalSize) {
  AppletsTest::OfferJsApi(&page, box);
  ASSERT_TRUE(AppletsTest::SetHtml(&page, "<html><body><img id='i'></body></html>"));
  EXPECT_EQ(Eval(&page, "QXJsApi.getImageNames().imageNames.length").toInt(), 204);
  Eval(&page, "window.size = ''; var i = document.getElementById('i');"
              "i.onload = function() { size = i.naturalWidth + 'x' + i.naturalHeight; };"
              "i.onerror = function() { size = 'error'; };"
              "i.src = QXJsApi.getImage('qxv.files.L');");
  ASSERT_TRUE(QxTest::WaitUntil([&] { return !Eval(&page, "size").toString().isEmpty(); }));
  const QImage file(":/lock_badge.png");
  EXPECT_EQ(Eval(&page, "size").toString(), QString("%1x%2").arg(file.width()).arg(file.height()));
}

// In processes of their own: the map is filled once per process, and
// nothing may have registered an image before.
class ImageMapFreshProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  // Reports on stderr and leaves without the exit handlers (the leak
  // checker's among them).
  [[noreturn]] static void Leave(const QString& report) {
    std::fputs(report.toUtf8().constData(), stderr);
    std::fflush(stderr);
    _exit(0);
  }
  static QString Sorted(QStringList names) {
    names.sort();
    return names.join(',');
  }
};

TEST_F(ImageMapFreshProcessTest, TheNamesAreTheSameWhicheverCallComesFirst) {
  // Read in this process after the child's run, so the child's map is its
  // own calls' alone.
  const auto reports = [](const QString& tail) {
    return ::testing::Truly([tail](const std::string& err) {
      const QString names = "[" + Sorted(StrongBox::imageMap().keys()) + "]" + tail;
      return QString::fromStdString(err).contains(names);
    });
  };
  EXPECT_EXIT(
      {
        StrongBox fresh(nullptr, StrongBox::APPLET_PANE, nullptr);
        // A compiled-in image, so that it shows without the file.
        const bool shown = !fresh.getImage("qxv.files.L").isEmpty();
        Leave("[" + Sorted(Names(fresh)) + "]" + (shown ? "shown" : "not shown"));
      },
      ::testing::ExitedWithCode(0), reports("shown"));
  EXPECT_EXIT(
      {
        StrongBox fresh(nullptr, StrongBox::APPLET_PANE, nullptr);
        const QStringList names = Names(fresh);
        fresh.getImage("qxv.files.L");
        Leave("[" + Sorted(names) + "]" + QString::number(Names(fresh).size()));
      },
      ::testing::ExitedWithCode(0), reports("204"));
  EXPECT_EQ(StrongBox::imageMap().size(), 204);
}

// The program's own images are compiled in and load without the file;
// the applets' drawings are in the file alone.
TEST_F(ImageMapFreshProcessTest, WithoutTheResourceFileOnlyCompiledInImagesLoad) {
  const QStringList own = AppletOnlyPaths();
  ASSERT_FALSE(own.isEmpty());
  EXPECT_EXIT(
      {
        StrongBox fresh(nullptr, StrongBox::APPLET_PANE, nullptr);
        const QStringList names = Names(fresh);
        QStringList wrong;
        for (auto it = StrongBox::imageMap().begin(); it != StrongBox::imageMap().end(); ++it) {
          const bool applets = own.contains(it.value());
          if (fresh.getImage(it.key()).isEmpty() != applets) wrong << it.key();
        }
        Leave(QString("names %1 wrong [%2]").arg(names.size()).arg(wrong.join(',')));
      },
      ::testing::ExitedWithCode(0), "names 204 wrong \\[\\]");
}

}  // namespace
