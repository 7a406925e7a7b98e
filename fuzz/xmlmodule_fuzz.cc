// A settings module file from arbitrary bytes: loaded as the program loads
// its settings, its objects created, written and read back. What reads must
// settle after one more round (the first writing may normalise it).
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "desktop/settings/xmlmanager.h"

namespace {

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// The object's XML text after reading it back from its own text; empty
// when that text does not read.
QString Reread(const QString& xml) {
  QDomDocument document;
  if (!document.setContent(xml)) return QString();
  std::unique_ptr<XMLSerializable> object(XMLManager::createObject(document.documentElement()));
  return object ? object->toXMLString() : QString();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  qInstallMessageHandler(Quiet);
  QTemporaryDir dir;
  XMLManager::setConfigDir(dir.path());
  const QString path = dir.filePath(QStringLiteral("Module.xml"));
  {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return 0;
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
  }
  const QString module = QStringLiteral("fuzz");
  XMLManager::loadModule(path, module, true);
  QDomDocument document;
  {
    QFile file(XMLManager::modulePath(module));
    if (file.open(QIODevice::ReadOnly)) document.setContent(&file);
  }
  for (QDomElement e = document.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
    std::unique_ptr<XMLSerializable> object(XMLManager::createObject(module, e.attribute(QStringLiteral("varName"))));
    if (!object) continue;
    const QString once = Reread(object->toXMLString());
    if (once.isEmpty()) continue;
    if (Reread(once) != once) __builtin_trap();
    XMLManager::serializeObject(object.get(), module);
  }
  XMLManager::saveModule(module);
  XMLManager::unloadModule(module);
  return 0;
}
