/*
 * Supplies the file helpers and the fixture bodies behind the settings tests. SetUp points the
 * process-wide XML store at a temporary folder, load notes each module name, and TearDown unloads
 * the noted modules before it clears the configured folder.
 */
#include "tests/desktop/settings/testutil_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "desktop/settings/xmlmanager.h"

namespace SettingsTest {

QByteArray ReadBytes(const QString& path) {
  QFile f(path);
  // A file that cannot be opened and an empty one both give empty bytes.
  if (!f.open(QIODevice::ReadOnly)) return QByteArray();
  return f.readAll();
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  // A failing ASSERT leaves only this helper; the calling test goes on.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray ModuleFile(const QByteArray& version, const QByteArray& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!--vostrell-xml-version=" + version + "-->\n" + body;
}

void SettingsFolderTest::SetUp() {
  ASSERT_TRUE(folder.isValid());
  XMLManager::setConfigDir(folder.path());
}

void SettingsFolderTest::TearDown() {
  // A module loaded twice is listed twice; the second unload just returns false.
  for (const QString& module : modules) XMLManager::unloadModule(module);
  XMLManager::setConfigDir(QString());
}

bool SettingsFolderTest::load(const QString& relative, bool force) {
  // Noted before loading, so the module is unloaded even if the load reports false.
  forgetAtEnd(relative);
  return XMLManager::loadModule(file(relative), relative, force);
}

}  // namespace SettingsTest
