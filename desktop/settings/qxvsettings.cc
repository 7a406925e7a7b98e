#include "desktop/settings/qxvsettings.h"

#include <QDir>

#include "desktop/core/util/path.h"
#include "desktop/settings/prefs.h"
#include "desktop/settings/xmlmanager.h"

bool IsAbsentValue(const QVariant& value) {
  return !value.isValid() || (value.type() == QVariant::String && value.toString().isNull());
}

QXVSettings::QXVSettings(const QString& fileName, const QString& objectName, const QString& folder)
    : QXVSettings(fileName, objectName, folder, true) {}

QXVSettings::QXVSettings(const QString& fileName, const QString& objectName, const QString& folder,
                         bool load)
    : objName(objectName.isEmpty() ? QStringLiteral("Settings") : objectName),
      file(fileName),
      module(folder.isEmpty() ? fileName : folder + QDir::separator() + fileName),
      subFolder(folder),
      bound(load) {
  if (bound)
    init();
  else
    object = new PropertyList(objName, true);
}

QXVSettings::~QXVSettings() { delete object; }

void QXVSettings::init() {
  const QString root = XMLManager::configDir();
  QString dir = root;
  if (!subFolder.isEmpty()) {
    QDir rootDir(root);
    if (!rootDir.exists(subFolder)) rootDir.mkdir(subFolder);
    dir = rootDir.filePath(subFolder);
  }
  if (Prefs::Manager* manager = Prefs::Manager::Instance())
    manager->loadXMLModule(dir, file, module);
  else
    XMLManager::loadModule(dir, file, module, false);
  XMLSerializable* stored = XMLManager::createObject(module, objName);
  object = dynamic_cast<PropertyList*>(stored);
  if (!object) {
    delete stored;
    object = new PropertyList(objName, true);
  }
}

bool QXVSettings::contains(const GlobalPrefsKey& group) const { return object->find(group) != nullptr; }

XMLSerializable* QXVSettings::property(const GlobalPrefsKey& group) const { return object->find(group); }

void QXVSettings::setProperty(const GlobalPrefsKey& group, XMLSerializable* value) {
  object->insert(group, value);
}

void QXVSettings::remove(const GlobalPrefsKey& group) { object->remove(group); }

void QXVSettings::setValue(const GlobalPrefsKey& group, const QVariant& value) {
  if (IsAbsentValue(value))
    object->remove(group);
  else
    object->setValue(group, value);
}

QVariant QXVSettings::value(const GlobalPrefsKey& group, const QVariant& defaultValue) const {
  return object->value(group, defaultValue);
}

QString QXVSettings::LeafOf(const PrefsKey& key) {
  return Core::Path::LastElement(key, QLatin1Char('/'));
}

PropertyList* QXVSettings::ParentOf(const PrefsKey& key, PropertyList* list, bool create) {
  const int slash = key.indexOf(QLatin1Char('/'));
  if (slash < 0) return list;
  const QString head = key.left(slash);
  auto* next = dynamic_cast<PropertyList*>(list->find(head));
  if (!next) {
    if (!create) return nullptr;
    next = new PropertyList(head, true);
    list->insert(head, next);
  }
  return ParentOf(key.mid(slash + 1), next, create);
}

PropertyList* QXVSettings::groupList(const GlobalPrefsKey& group, bool create) const {
  auto* list = dynamic_cast<PropertyList*>(object->find(group));
  if (!list && create) {
    list = new PropertyList(group, true);
    object->insert(group, list);
  }
  return list;
}

XMLSerializable* QXVSettings::property(const GlobalPrefsKey& group, const PrefsKey& key) const {
  PropertyList* list = groupList(group, false);
  if (!list || key.isEmpty()) return list;
  PropertyList* parent = ParentOf(key, list, false);
  return parent ? parent->find(LeafOf(key)) : nullptr;
}

void QXVSettings::setProperty(const GlobalPrefsKey& group, const PrefsKey& key, XMLSerializable* value) {
  PropertyList* list = groupList(group, true);
  ParentOf(key, list, true)->insert(LeafOf(key), value);
  save();
}

void QXVSettings::setValue(const GlobalPrefsKey& group, const PrefsKey& key, const QVariant& value,
                           bool saveNow) {
  PropertyList* list = groupList(group, true);
  PropertyList* parent = ParentOf(key, list, true);
  const QString leaf = LeafOf(key);
  if (IsAbsentValue(value))
    parent->remove(leaf);
  else
    parent->setValue(leaf, value);
  if (saveNow) save();
}

QVariant QXVSettings::value(const GlobalPrefsKey& group, const PrefsKey& key,
                            const QVariant& defaultValue, bool create) {
  PropertyList* list = groupList(group, create);
  if (!list) return defaultValue;
  PropertyList* parent = key.isEmpty() ? list : ParentOf(key, list, create);
  if (!parent) return defaultValue;
  const QString leaf = LeafOf(key);
  if (!parent->find(leaf)) {
    if (!create) return defaultValue;
    parent->setValue(leaf, defaultValue);
    save();
  }
  return parent->value(leaf, defaultValue);
}

bool QXVSettings::save() {
  return bound && XMLManager::serializeObject(object, module) && XMLManager::saveModule(module);
}
