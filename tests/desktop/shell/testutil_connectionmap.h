// The connection map tests' settings folder, with the map file written
// as the program finds it at start and read back.

#ifndef QX_TESTS_DESKTOP_SHELL_TESTUTIL_CONNECTIONMAP_H
#define QX_TESTS_DESKTOP_SHELL_TESTUTIL_CONNECTIONMAP_H

#include <QDomDocument>
#include <QFile>
#include <QHash>
#include <QList>
#include <QStringList>

#include "desktop/settings/xmlmanager.h"
#include "desktop/shell/connectionmap.h"
#include "tests/desktop/gui/testutil_gui.h"

namespace ShellTest {

using Shell::ConnectionMap;
using Shell::QXVConnectionMaps;

class ConnectionMapTest : public GuiTest::PrefsTest {
 protected:
  void SetUp() override {
    PrefsTest::SetUp();
    forgetAtEnd(QLatin1String(Shell::CONNECTIONMAPMODULE));
  }
  // The file as the program finds it at start.
  void writeFile(const QByteArray& entries) {
    SettingsTest::WriteBytes(file(Shell::CONNECTIONMAPFILENAME),
                             SettingsTest::ModuleFile(currentVostrellVersion,
                                                      "<ConnectionMapList varName=\"connectionmaplist\">" + entries +
                                                          "</ConnectionMapList>\n"));
  }
  static QByteArray Entry(const char* name, const char* user, const char* address, const char* port) {
    QByteArray e = "<ConnectionMap>";
    if (*name) e += QByteArray("<Name>") + name + "</Name>";
    if (*user) e += QByteArray("<User>") + user + "</User>";
    if (*address) e += QByteArray("<ServerAddress>") + address + "</ServerAddress>";
    if (*port) e += QByteArray("<QXPort>") + port + "</QXPort>";
    return e + "</ConnectionMap>";
  }
  static QHash<QString, ConnectionMap> Load() {
    QXVConnectionMaps store;
    store.load();
    return store.maps();
  }
  // The "ConnectionMap" elements of the saved file, each as its values.
  QList<QStringList> savedElements() const {
    QFile f(file(Shell::CONNECTIONMAPFILENAME));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    QDomDocument doc;
    EXPECT_TRUE(doc.setContent(&f));
    QList<QStringList> out;
    const QDomNodeList nodes = doc.elementsByTagName("ConnectionMap");
    for (int i = 0; i < nodes.size(); ++i) {
      QStringList values;
      for (QDomElement c = nodes.at(i).firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        values << c.tagName() + "=" + c.text();
      out << values;
    }
    return out;
  }
};

}  // namespace ShellTest

#endif
