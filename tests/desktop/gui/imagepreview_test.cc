#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include "desktop/gui/thumbutil.h"
#include "desktop/gui/uiimageview.h"
#include "desktop/gui/utilimageutil.h"
#include "tests/desktop/gui/testutil_gui.h"
#include "tests/desktop/gui/testutil_png.h"

namespace {

using QxTest::Filled;
using QxTest::PngHeaderClaiming;

TEST(UIImageViewTest, AnImageIsKeptNoLargerThanTheDesktop) {
  struct Case {
    QSize image;
    QSize desktop;
    QSize kept;
  } cases[] = {
      {{3000, 2000}, {1440, 900}, {1350, 900}},
      {{100, 50}, {1440, 900}, {100, 50}},
      {{1440, 900}, {1440, 900}, {1440, 900}},
      {{500, 2000}, {1440, 900}, {225, 900}},
  };
  for (const Case& c : cases) {
    const QImage kept = UIImageView::FitToDesktop(Filled(c.image.width(), c.image.height(), Qt::red), c.desktop);
    EXPECT_EQ(kept.size(), c.kept) << c.image.width() << "x" << c.image.height();
  }
}

TEST(UIImageViewTest, ASmallImageIsCentredUnscaledAndOutlined) {
  UIImageView view;
  view.resize(400, 300);
  view.setImage(Filled(100, 50, QColor(10, 120, 200)));
  const QImage shot = view.grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(150, 125)), QColor(204, 204, 204));
  EXPECT_EQ(QColor(shot.pixel(250, 175)), QColor(204, 204, 204));
  EXPECT_EQ(QColor(shot.pixel(151, 126)), QColor(10, 120, 200));
  EXPECT_EQ(QColor(shot.pixel(249, 174)), QColor(10, 120, 200));
  EXPECT_NE(QColor(shot.pixel(149, 125)), QColor(10, 120, 200));

  // A caption moves the picture up by its height and is drawn under it.
  view.setCaption(QStringLiteral("caption"));
  const QImage captioned = view.grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(200, 125)), QColor(204, 204, 204));
  EXPECT_EQ(QColor(captioned.pixel(200, 125)), QColor(10, 120, 200));
  int top = -1;
  for (int y = 0; y < 300 && top < 0; ++y)
    if (QColor(captioned.pixel(200, y)) == QColor(204, 204, 204)) top = y;
  EXPECT_GT(top, 100);
  EXPECT_LT(top, 125);
}

TEST(UIImageViewTest, ALargeImageIsScaledIntoTheView) {
  UIImageView view;
  view.resize(200, 100);
  view.setImage(Filled(800, 800, Qt::green));
  const QImage shot = view.grab().toImage();
  // 100 x 100, centred: its outline from x 50 to 150.
  EXPECT_EQ(QColor(shot.pixel(50, 50)), QColor(204, 204, 204));
  EXPECT_EQ(QColor(shot.pixel(100, 50)), QColor(Qt::green));
  EXPECT_NE(QColor(shot.pixel(40, 50)), QColor(Qt::green));
}

class ThumbUtilTest : public ::testing::Test {
 protected:
  QString path(const QString& name) const { return dir.filePath(name); }
  QString writePng(const QString& name, int w, int h) const {
    Filled(w, h, Qt::blue).save(path(name), "PNG");
    return path(name);
  }
  QTemporaryDir dir;
};

TEST_F(ThumbUtilTest, ImagesAreScaledDownNeverUp) {
  struct Case {
    QSize image;
    QSize max;
    QSize thumb;
  } cases[] = {
      {{640, 320}, {160, 160}, {160, 80}},
      {{100, 50}, {160, 160}, {100, 50}},
      {{160, 160}, {160, 160}, {160, 160}},
      {{100, 400}, {160, 160}, {40, 160}},
  };
  for (const Case& c : cases) {
    const QString file = writePng(QStringLiteral("a.png"), c.image.width(), c.image.height());
    const QImage thumb = ThumbUtil::ConvertFileToThumbnail(file, c.max.width(), c.max.height());
    EXPECT_EQ(thumb.size(), c.thumb) << c.image.width() << "x" << c.image.height();
  }
}

TEST_F(ThumbUtilTest, TheFormatComesFromTheContentWhenTheNameLies) {
  const QString png = writePng(QStringLiteral("x.jpg"), 40, 30);
  EXPECT_EQ(ThumbUtil::ConvertFileToThumbnail(png, 160, 160).size(), QSize(40, 30));
  QFile text(path(QStringLiteral("notes.png")));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("not an image at all\n");
  text.close();
  EXPECT_TRUE(ThumbUtil::ConvertFileToThumbnail(text.fileName(), 160, 160).isNull());
  EXPECT_FALSE(ThumbUtil::ConvertFileToThumbnail(text.fileName(), nullptr, 160, 160));
  EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("notes_thumb.png"))));
  QBuffer buffer;
  EXPECT_FALSE(ThumbUtil::ConvertFileToThumbnail(text.fileName(), &buffer, 160, 160));
  EXPECT_TRUE(buffer.data().isEmpty());
  EXPECT_FALSE(buffer.isOpen());
}

TEST_F(ThumbUtilTest, ImagesClaimingTooLargeASizeAreNotDecoded) {
  struct Case {
    QSize image;
    bool loads;
  } cases[] = {{{8192, 1}, true}, {{8193, 1}, false}, {{1, 8193}, false}};
  for (const Case& c : cases) {
    const QString file = writePng(QStringLiteral("wide.png"), c.image.width(), c.image.height());
    EXPECT_EQ(!ThumbUtil::ConvertFileToThumbnail(file, 160, 160).isNull(), c.loads) << c.image.width();
  }
  QFile bomb(path(QStringLiteral("bomb.png")));
  ASSERT_TRUE(bomb.open(QIODevice::WriteOnly));
  bomb.write(PngHeaderClaiming(30000, 30000));
  bomb.close();
  ASSERT_EQ(QImageReader(bomb.fileName()).size(), QSize(30000, 30000));
  EXPECT_TRUE(ThumbUtil::ConvertFileToThumbnail(bomb.fileName(), 160, 160).isNull());
}

TEST_F(ThumbUtilTest, AThumbnailFileIsNamedAfterTheImageAndNeverReplacesOne) {
  ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("a.b"))));
  struct Case {
    const char* image;
    const char* thumb;
  } cases[] = {
      {"photo.large.jpg", "photo.large_thumb.png"},
      {"README", "README_thumb.png"},
      {"a.b/plain", "a.b/plain_thumb.png"},
  };
  for (const Case& c : cases) {
    const QString image = writePng(QString::fromLatin1(c.image), 320, 200);
    EXPECT_EQ(ThumbUtil::ThumbnailPath(image), path(QString::fromLatin1(c.thumb)));
    ASSERT_TRUE(ThumbUtil::ConvertFileToThumbnail(image, nullptr, 160, 160)) << c.image;
    EXPECT_EQ(QImage(path(QString::fromLatin1(c.thumb))).size(), QSize(160, 100)) << c.image;
  }
  // An existing file of that name stays as it was.
  QFile mine(path(QStringLiteral("photo.large_thumb.png")));
  ASSERT_TRUE(mine.open(QIODevice::WriteOnly | QIODevice::Truncate));
  mine.write("my own notes");
  mine.close();
  EXPECT_FALSE(ThumbUtil::ConvertFileToThumbnail(path(QStringLiteral("photo.large.jpg")), nullptr, 160, 160));
  ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
  EXPECT_EQ(mine.readAll(), QByteArray("my own notes"));
  // So does a link of that name, even one that leads nowhere.
  ASSERT_TRUE(QFile::remove(path(QStringLiteral("README_thumb.png"))));
  ASSERT_TRUE(QFile::link(path(QStringLiteral("missing")), path(QStringLiteral("README_thumb.png"))));
  EXPECT_FALSE(ThumbUtil::ConvertFileToThumbnail(path(QStringLiteral("README")), nullptr, 160, 160));
  EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("missing"))));
}

TEST_F(ThumbUtilTest, ADeviceGetsThePngAndIsClosed) {
  const QString image = writePng(QStringLiteral("in.png"), 320, 200);
  QBuffer buffer;
  ASSERT_TRUE(ThumbUtil::ConvertFileToThumbnail(image, &buffer, 80, 80));
  EXPECT_FALSE(buffer.isOpen());
  QImage back;
  ASSERT_TRUE(back.loadFromData(buffer.data(), "PNG"));
  EXPECT_EQ(back.size(), QSize(80, 50));
}

TEST(UtilImageUtilTest, FormatNames) {
  struct Case {
    QImage::Format format;
    const char* name;
  } cases[] = {
      {QImage::Format_ARGB32_Premultiplied, "RGB w/ alpha channel"},
      {QImage::Format_ARGB32, "RGB w/ alpha channel"},
      {QImage::Format_RGB888, "RGB"},
      {QImage::Format_RGB32, "RGB"},
      {QImage::Format_Indexed8, "Indexed"},
      {QImage::Format_Mono, "Monochrome"},
      {QImage::Format_Invalid, "Invalid"},
      {QImage::Format_Grayscale8, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(UtilImageUtil::FormatToName(c.format), QString::fromLatin1(c.name)) << c.name;
  EXPECT_TRUE(UtilImageUtil::FormatToName(QImage::Format_Grayscale8).isNull());
}

}  // namespace
