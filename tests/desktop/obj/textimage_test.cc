// Text rows and image information: the key a row is filed under, how a
// text announces itself, and what is read from image files.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "desktop/obj/imageinfo.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/text.h"
#include "tests/desktop/core/testing/qttest.h"
#include "tests/desktop/obj/fakecontext.h"
#include "tests/desktop/obj/testutil_obj.h"

// Drives texts by hand against a store on a fake context and reads back their key, validity and
// the store's update signal. Image information is read from files written into a temporary
// directory, or from an image in memory, and compared field by field with what went in. A last
// table checks the names given to image formats.
TEST(TextTest, AKeyedTextKeepsItsKeyAndAnUnkeyedOneIsFiledUnderItsText) {
  FakeContext context;
  Obj::Stash stash(QString(), &context);
  Obj::Text keyed(&stash);
  keyed.setHashKey(QStringLiteral("row-1"));
  keyed.setText(QStringLiteral("Loading..."));
  keyed.setText(QStringLiteral("Done"));
  EXPECT_EQ(keyed.hashKey(), QStringLiteral("row-1"));
  EXPECT_EQ(keyed.name(), QStringLiteral("Done"));

  // With no key set, the key follows the text, so the second setText moves it from "first" to
  // "second".
  Obj::Text plain(&stash);
  plain.setText(QStringLiteral("first"));
  plain.setText(QStringLiteral("second"));
  EXPECT_EQ(plain.hashKey(), QStringLiteral("second"));
}

TEST(TextTest, SettingTheTextOfAnUnwatchedTextMakesItValidAndAnnouncesIt) {
  FakeContext context;
  Obj::Stash stash(QString(), &context);
  QList<Obj::Object*> announced;
  QObject::connect(&stash, &Obj::Stash::objectUpdated, [&](Obj::Object* o) { announced << o; });
  Obj::Text text(&stash);
  EXPECT_FALSE(text.isValid());
  // Setting the key must stay silent: the single entry expected in announced below comes from
  // setText alone.
  text.setHashKey(QStringLiteral("k"));
  EXPECT_TRUE(announced.isEmpty());
  text.setText(QStringLiteral("No files"));
  EXPECT_TRUE(text.isValid());
  EXPECT_EQ(announced, QList<Obj::Object*>({&text}));
  EXPECT_EQ(text.objectType(), Obj::TEXT);
}

TEST(ImageInfoTest, AReadableImageGivesItsSizeResolutionFormatAndTexts) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QImage image(7, 5, QImage::Format_ARGB32);
  image.fill(Qt::red);
  // Dots per metre come back as whole dots per inch, cut and not rounded: 2835 * 0.0254 is 72.009
  // and gives 72, 2834 * 0.0254 is 71.98 and gives 71.
  image.setDotsPerMeterX(2835);
  image.setDotsPerMeterY(2834);
  image.setText(QStringLiteral("Author"), QStringLiteral("me"));
  image.setText(QStringLiteral("Title"), QStringLiteral("logo"));
  // A suffix that lies: the content decides the format.
  const QString path = dir.filePath(QStringLiteral("logo.jpg"));
  // The format is named because QImage would otherwise choose it by the jpg suffix, and JPEG keeps
  // no alpha channel.
  ASSERT_TRUE(image.save(path, "PNG"));

  const Obj::ImageInfo info = Obj::ImageInfo::FromLocalFile(path);
  EXPECT_TRUE(info.valid);
  EXPECT_EQ(info.size, QSize(7, 5));
  EXPECT_EQ(info.resolution, QSize(72, 71));
  EXPECT_EQ(info.depth, 32);
  EXPECT_EQ(Obj::ImageUtil::FormatToName(info.format), QStringLiteral("RGB w/ alpha channel"));
  EXPECT_EQ(info.textKeys, QStringList({QStringLiteral("Author"), QStringLiteral("Title")}));
  EXPECT_EQ(info.text.value(QStringLiteral("Title")), QStringLiteral("logo"));
}

TEST(ImageInfoTest, WhatCannotBeReadGivesTheInitialRecord) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString garbage = dir.filePath(QStringLiteral("x.png"));
  ASSERT_TRUE(WriteFile(garbage, "not an image at all"));
  // One path exists but cannot be decoded, the other does not exist; both must end in the same
  // record.
  for (const QString& path : {garbage, dir.filePath(QStringLiteral("missing.png"))}) {
    const Obj::ImageInfo info = Obj::ImageInfo::FromLocalFile(path);
    EXPECT_FALSE(info.valid) << path.toStdString();
    EXPECT_EQ(info.size, QSize(-1, -1));
    EXPECT_EQ(info.resolution, QSize(-1, -1));
    EXPECT_EQ(info.depth, 0);
  }
  EXPECT_FALSE(Obj::ImageInfo::FromImage(QImage()).valid);
}

// The table holds plain ints so that it can include -1, which is no QImage::Format. Zero has a
// name, while a value without one gives an empty string.
TEST(ImageInfoTest, FormatNames) {
  const struct {
    int format;
    const char* name;
  } cases[] = {
      {0, "Invalid"},  {1, "Monochrome"},           {2, "Monochrome"},
      {3, "Indexed"},  {4, "RGB"},                  {6, "RGB w/ alpha channel"},
      {13, "RGB"},     {14, "RGB"},                 {15, "RGB w/ alpha channel"},
      {16, ""},        {29, ""},                    {-1, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Obj::ImageUtil::FormatToName(static_cast<QImage::Format>(c.format)),
              QString::fromLatin1(c.name))
        << c.format;
}
