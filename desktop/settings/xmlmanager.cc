#include "desktop/settings/xmlmanager.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextStream>
#include <memory>

const char* const currentVostrellVersion = "1.0";

XMLManager* XMLMgrInstance::mInstance = nullptr;

XMLMgrInstance::~XMLMgrInstance() {
  delete mInstance;
  mInstance = nullptr;
}

XMLSerializable::~XMLSerializable() = default;

QString XMLSerializable::toXMLString() const {
  QDomDocument document;
  document.appendChild(createXMLNode(document));
  return document.toString(1);
}

namespace {

const char kVarName[] = "varName";
const char kArchives[] = "archives";
// Older files are archived under their version; a version text that is not
// a plain dotted number (it could hold "/" or "..") goes here instead.
const char kUnknownVersionFolder[] = "unknown";
const char kVersionCommentPrefix[] = "vostrell-xml-version=";
const char kUnreadableSuffix[] = ".unreadable";
const int kMaxUnreadableCopies = 100;

float CurrentVersion() { return QString::fromLatin1(currentVostrellVersion).toFloat(); }

// The version of a parsed module: the second top-level node's comment
// "...=<version>[=...]". No such comment means a current file; a comment
// without "=" an unknown, oldest one (archived as the current version).
void FileVersion(const QDomDocument& document, QString* text, float* version) {
  const QDomNode second = document.firstChild().nextSibling();
  if (!second.isComment()) {
    *text = QString::fromLatin1(currentVostrellVersion);
    *version = CurrentVersion();
    return;
  }
  const QString data = second.toComment().data();
  const int eq = data.indexOf(QLatin1Char('='));
  if (eq < 0) {
    *text = QString::fromLatin1(currentVostrellVersion);
    *version = 0;
    return;
  }
  const int next = data.indexOf(QLatin1Char('='), eq + 1);
  *text = data.mid(eq + 1, next < 0 ? -1 : next - eq - 1).trimmed();
  *version = text->toFloat();
}

QString VersionFolderName(const QString& versionText) {
  static const QRegularExpression plain(QStringLiteral("\\A[0-9]+(\\.[0-9]+)*\\z"));
  return plain.match(versionText).hasMatch() ? versionText
                                             : QString::fromLatin1(kUnknownVersionFolder);
}

// archives/<version> under the root, one level deeper (the file's folder
// name) for a file that is not directly in the root. Made when missing.
QString ArchiveFolder(const QString& root, const QString& versionFolder, const QString& file) {
  const QFileInfo info(file);
  QString folder = QDir(root).absoluteFilePath(QString::fromLatin1(kArchives) + QLatin1Char('/') +
                                               versionFolder);
  if (QDir::cleanPath(info.absolutePath()) != QDir::cleanPath(QDir(root).absolutePath()))
    folder += QLatin1Char('/') + info.absoluteDir().dirName();
  QDir().mkpath(folder);
  return folder;
}

// Copies through a temporary file renamed into place, so a copy that
// exists is whole.
bool CopyWhole(const QString& from, const QString& to) {
  QFile in(from);
  if (!in.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = in.readAll();
  if (in.error() != QFileDevice::NoError) return false;
  QSaveFile out(to);
  return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit();
}

// Keeps a copy of a file that cannot be read beside it, as
// "<file>.unreadable" (or ".unreadable.N" when earlier copies are there).
bool KeepUnreadable(const QString& path, const QString& why) {
  for (int n = 1; n <= kMaxUnreadableCopies; ++n) {
    QString copy = path + QLatin1String(kUnreadableSuffix);
    if (n > 1) copy += QLatin1Char('.') + QString::number(n);
    if (QFileInfo::exists(copy)) continue;
    if (!CopyWhole(path, copy)) break;
    qWarning().noquote() << "Could not read the settings file" << path << "(" + why + ");"
                         << "a copy of it was kept at" << copy;
    return true;
  }
  qWarning().noquote() << "Could not read the settings file" << path << "(" + why + ")"
                       << "nor keep a copy of it; it will not be written over";
  return false;
}

// Reads the file at path into document, when there is one. An unreadable
// file is copied aside first; *safe turns false when even that failed.
// False when the file exists but cannot be opened.
bool ReadModuleFile(const QString& path, QDomDocument* document, bool* safe) {
  *safe = true;
  QFile file(path);
  if (!file.exists()) return true;
  if (!file.open(QIODevice::ReadOnly)) {
    *safe = KeepUnreadable(path, file.errorString());
    return false;
  }
  // An empty file holds nothing to keep.
  if (file.size() == 0) return true;
  QString message;
  int line = 0, column = 0;
  if (!document->setContent(&file, false, &message, &line, &column))
    *safe = KeepUnreadable(path, QStringLiteral("line %1, column %2: %3").arg(line).arg(column).arg(message));
  return true;
}

// The declaration and the version comment as the first two nodes, replacing
// earlier ones, so saving twice gives the same bytes.
void NormaliseHead(QDomDocument* document) {
  const QDomNode first = document->firstChild();
  if (first.isProcessingInstruction()) document->removeChild(first);
  document->insertBefore(document->createProcessingInstruction(
                             QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")),
                         document->firstChild());
  const QDomNode second = document->firstChild().nextSibling();
  if (second.isComment()) document->removeChild(second);
  document->insertAfter(document->createComment(QLatin1String(kVersionCommentPrefix) +
                                                QLatin1String(currentVostrellVersion)),
                        document->firstChild());
}

}  // namespace

XMLManager* XMLManager::Instance() {
  static XMLMgrInstance holder;
  if (!XMLMgrInstance::mInstance) XMLMgrInstance::mInstance = XMLMgrInstance::create();
  return XMLMgrInstance::mInstance;
}

XMLManager::~XMLManager() {
  qDeleteAll(documents);
  qDeleteAll(factories);
}

bool XMLManager::registerFactory(XMLSerializableFactory* factory) {
  const QString tag = factory->tag();
  XMLManager* manager = Instance();
  if (!manager->factories.contains(tag)) manager->factories.insert(tag, factory);
  return true;
}

bool XMLManager::isFactoryRegistered(const QString& tag) {
  return Instance()->factories.contains(tag);
}

XMLSerializableFactory* XMLManager::factoryForType(const QString& tag) {
  XMLSerializableFactory* factory = Instance()->factories.value(tag);
  if (!factory) qDebug() << "No Factory registered for " << tag;
  return factory;
}

XMLSerializable* XMLManager::createObject(const QDomElement& element) {
  XMLSerializableFactory* factory = factoryForType(element.nodeName());
  if (!factory) return nullptr;
  XMLSerializable* object = factory->create();
  object->initFromXMLNode(element);
  return object;
}

XMLSerializable* XMLManager::Clone(const XMLSerializable& object) {
  QDomDocument scratch;
  return createObject(object.createXMLNode(scratch));
}

void XMLManager::setConfigDir(const QString& folder) { Instance()->rootFolder = folder; }

QString XMLManager::configDir() { return Instance()->rootFolder; }

bool XMLManager::loadModule(const QString& folder, const QString& fileName, const QString& module,
                            bool force) {
  return loadModule(QFileInfo(QDir(folder), fileName).absoluteFilePath(), module, force);
}

bool XMLManager::loadModule(const QString& path, const QString& module, bool force) {
  XMLManager* manager = Instance();
  if (!force && manager->documents.contains(module)) return false;

  QString file = path;
  std::unique_ptr<QDomDocument> document(new QDomDocument);
  bool safe = true;
  ReadModuleFile(file, document.get(), &safe);

  QString versionText;
  float version = 0;
  FileVersion(*document, &versionText, &version);
  bool upgrade = false;
  if (CurrentVersion() > version && safe) {
    const QString archived = ArchiveFolder(manager->rootFolder, VersionFolderName(versionText), file) +
                             QLatin1Char('/') + QFileInfo(file).fileName();
    // Without its archive copy the old file is not rewritten now.
    upgrade = QFileInfo::exists(archived) || CopyWhole(file, archived);
    if (!upgrade) qDebug() << "Could not archive preferences file at: " << archived;
  } else if (CurrentVersion() < version) {
    // A newer program's file: this program keeps its own copy instead.
    file = ArchiveFolder(manager->rootFolder, QString::fromLatin1(currentVostrellVersion), file) +
           QLatin1Char('/') + QFileInfo(file).fileName();
    document.reset(new QDomDocument);
    if (!ReadModuleFile(file, document.get(), &safe)) return false;
  }

  delete manager->documents.value(module);
  manager->documents.insert(module, document.release());
  manager->paths.insert(module, file);
  if (safe)
    manager->unsafeToSave.remove(module);
  else
    manager->unsafeToSave.insert(module);
  if (upgrade) saveModule(module);
  return true;
}

bool XMLManager::isModuleLoaded(const QString& module) {
  return Instance()->documents.contains(module);
}

XMLSerializable* XMLManager::createObject(const QString& module, const QString& name) {
  XMLManager* manager = Instance();
  QDomDocument*& document = manager->documents[module];
  if (!document) document = new QDomDocument;
  for (QDomNode node = document->firstChild(); !node.isNull(); node = node.nextSibling()) {
    const QDomElement element = node.toElement();
    if (!element.isNull() && element.attribute(QLatin1String(kVarName)) == name)
      return createObject(element);
  }
  return nullptr;
}

bool XMLManager::serializeObject(const XMLSerializable* object, const QString& module) {
  QDomDocument* document = Instance()->documents.value(module);
  if (!document) return false;
  const QDomElement element = object->createXMLNode(*document);
  if (element.isNull()) return false;
  const QString name = object->varName();
  bool others = false;
  for (QDomNode node = document->firstChild(); !node.isNull(); node = node.nextSibling()) {
    if (!node.isElement()) continue;
    if (node.toElement().attribute(QLatin1String(kVarName)) == name) {
      document->replaceChild(element, node);
      return true;
    }
    others = true;
  }
  // A second top-level element would make the file unreadable.
  if (others) {
    qDebug() << "Preferences module " << module << " already holds another object than " << name;
    return false;
  }
  document->appendChild(element);
  return true;
}

bool XMLManager::saveModule(const QString& module) {
  XMLManager* manager = Instance();
  QDomDocument* document = manager->documents.value(module);
  if (!document) return false;
  const QString path = manager->paths.value(module);
  if (manager->unsafeToSave.contains(module)) {
    qDebug() << "Not writing over the unreadable preferences file at: " << path;
    return false;
  }
  if (!QDir(manager->rootFolder).exists() && !QDir().mkpath(manager->rootFolder)) {
    qDebug() << "Could not create preferences directory at: " << manager->rootFolder;
    return false;
  }
  if (path.isEmpty()) {
    qDebug() << "Could not create preferences file at: " << QString();
    return false;
  }
  const QFileInfo info(path);
  QDir().mkpath(info.absolutePath());
  // The file is replaced by one rename: it is always the old or the new one.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    qDebug() << "Could not create preferences file at: " << info.absolutePath();
    return false;
  }
  NormaliseHead(document);
  QTextStream out(&file);
  out.setCodec("UTF-8");
  document->save(out, 1);
  out.flush();
  if (out.status() != QTextStream::Ok || !file.commit()) {
    qDebug() << "Could not write preferences file at: " << path << file.errorString();
    return false;
  }
  return true;
}

bool XMLManager::unloadModule(const QString& module) {
  XMLManager* manager = Instance();
  QDomDocument* document = manager->documents.take(module);
  if (!document) return false;
  manager->paths.remove(module);
  manager->unsafeToSave.remove(module);
  delete document;
  return true;
}

QString XMLManager::modulePath(const QString& module) { return Instance()->paths.value(module); }
