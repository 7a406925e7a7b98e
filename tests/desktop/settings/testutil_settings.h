// Shared pieces of the settings tests: a fresh settings folder per test
// (the XML store pointed at it, the modules it loaded forgotten after), and
// small file helpers.

#ifndef QX_TESTS_DESKTOP_SETTINGS_TESTUTIL_SETTINGS_H
#define QX_TESTS_DESKTOP_SETTINGS_TESTUTIL_SETTINGS_H

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace SettingsTest {

QByteArray ReadBytes(const QString& path);
// Makes the missing folders.
void WriteBytes(const QString& path, const QByteArray& bytes);
// A module file of that version comment holding body after it.
QByteArray ModuleFile(const QByteArray& version, const QByteArray& body);

class SettingsFolderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  QString root() const { return folder.path(); }
  QString file(const QString& relative) const { return folder.path() + QLatin1Char('/') + relative; }
  // Loads root/relative under the module name relative; forgotten at the end.
  bool load(const QString& relative, bool force = false);
  void forgetAtEnd(const QString& module) { modules.append(module); }

 private:
  QTemporaryDir folder;
  QStringList modules;
};

}  // namespace SettingsTest

#endif
