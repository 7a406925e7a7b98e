// Every image name the desktop's code writes out (":/name") is in the built
// resources: those compiled into the libraries or the image file beside
// the programs. A name missing there gives an empty picture at run time.

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QRegularExpression>
#include <QResource>
#include <QSet>
#include <QStringList>
#include <cstring>

// At global scope: Q_INIT_RESOURCE declares its function in the enclosing one.
static void LoadCompiledResources() {
  Q_INIT_RESOURCE(images);
  Q_INIT_RESOURCE(commandicons);
  Q_INIT_RESOURCE(dialogs);
  Q_INIT_RESOURCE(queryeditor);
  Q_INIT_RESOURCE(fields);
  Q_INIT_RESOURCE(lists);
}

namespace {

// name -> the first source file that asks for it.
QMap<QString, QString> NamesAskedFor() {
  static const QRegularExpression literal(QStringLiteral("\":/([A-Za-z0-9_.\\-/]+)\""));
  QMap<QString, QString> names;
  for (const char* top : {"desktop", "programs"}) {
    QDirIterator it(QStringLiteral(QX_SOURCE_DIR "/") + QLatin1String(top), {"*.cc", "*.h"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      QFile f(path);
      if (!f.open(QIODevice::ReadOnly)) continue;
      const QString text = QString::fromUtf8(f.readAll());
      for (auto m = literal.globalMatch(text); m.hasNext();) {
        const QString name = m.next().captured(1);
        if (!names.contains(name)) names.insert(name, path.mid(int(strlen(QX_SOURCE_DIR)) + 1));
      }
    }
  }
  return names;
}

TEST(BuiltResources, HoldEveryImageNameTheCodeAsksFor) {
  LoadCompiledResources();
  // The applets' own images are in the image file alone.
  const QString rcc = qEnvironmentVariable("QX_BUILD_DIR") + "/programs/images.rcc";
  ASSERT_TRUE(QResource::registerResource(rcc, QString())) << rcc.toStdString();
  const QMap<QString, QString> names = NamesAskedFor();
  // The scan sees the names the wizard shows.
  for (const char* shown : {"wizardQX", "qxsimage.png", "server_icon.png", "file_tab_icon.png"})
    ASSERT_TRUE(names.contains(QLatin1String(shown))) << shown;
  QStringList missing;
  for (auto it = names.begin(); it != names.end(); ++it)
    if (!QFile::exists(":/" + it.key())) missing << it.key() + " (" + it.value() + ")";
  EXPECT_EQ(missing, QStringList());
  QResource::unregisterResource(rcc, QString());

  // The image file beside the programs holds the compiled-in drawn images too.
  ASSERT_TRUE(QResource::registerResource(rcc, QStringLiteral("/beside"))) << rcc.toStdString();
  for (const char* drawn : {"wizardQX", "qxsimage.png", "server_icon.png", "file_tab_icon.png"})
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/beside/") + QLatin1String(drawn))) << drawn;
  QResource::unregisterResource(rcc, QStringLiteral("/beside"));
}

// Drawn, not placeholder squares: each shows more than one colour.
TEST(BuiltResources, TheWizardsImagesAreDrawnPictures) {
  LoadCompiledResources();
  for (const char* name : {"wizardQX", "qxsimage.png", "server_icon.png", "file_tab_icon.png", "datetime.png",
                           "file_view_icon.png", "tear_off_icon.png"}) {
    SCOPED_TRACE(name);
    const QImage image(QStringLiteral(":/") + QLatin1String(name));
    ASSERT_FALSE(image.isNull());
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 4);
  }
  EXPECT_GE(QImage(":/wizardQX").width(), 150);
}

}  // namespace
