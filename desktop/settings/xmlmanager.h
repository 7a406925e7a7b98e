// The XML store of the desktop program: the registry of factories that turn
// elements back into settings objects by tag, and the module files, each an
// XML document kept in memory under a module name and written back whole.
// One manager per process, reached through static functions; it owns the
// factories and the documents, never the objects it creates. GUI thread only
// (registrations happen during static initialisation, before main).
//
// Module files are never left half-written and never lost: a save goes to
// a temporary file renamed into place, an older file is archived before it is
// upgraded, a newer one is left alone, and a file that does not parse is
// copied to "<file>.unreadable" before anything can be written over it.

#ifndef QX_DESKTOP_SETTINGS_XMLMANAGER_H
#define QX_DESKTOP_SETTINGS_XMLMANAGER_H

#include <QDomDocument>
#include <QHash>
#include <QSet>
#include <QString>

#include "desktop/settings/xmlserializable.h"

// The module format this program writes and understands.
extern const char* const currentVostrellVersion;

class XMLManager {
 public:
  static XMLManager* Instance();

  // Stores the factory unless its tag has one (then it stays the caller's);
  // true either way.
  static bool registerFactory(XMLSerializableFactory* factory);
  template <typename T>
  static void registerFactory() {
    if (!isFactoryRegistered(T::Tag())) registerFactory(new XMLFactory<T>);
  }
  static bool isFactoryRegistered(const QString& tag);
  // Null, with one debug line naming the tag, when nobody registered it.
  static XMLSerializableFactory* factoryForType(const QString& tag);
  // New objects, owned by the caller; null when no factory knows the tag.
  static XMLSerializable* createObject(const QDomElement& element);
  static XMLSerializable* Clone(const XMLSerializable& object);

  // The settings folder under which modules and their archives lie.
  static void setConfigDir(const QString& folder);
  static QString configDir();

  // False, changing nothing, when the module is loaded and force is clear.
  // A missing file gives an empty module. False also when a newer file's
  // stand-in copy exists but cannot be read.
  static bool loadModule(const QString& folder, const QString& fileName, const QString& module,
                         bool force);
  static bool loadModule(const QString& path, const QString& module, bool force);
  static bool isModuleLoaded(const QString& module);
  // The module's top-level object of that "varName"; null when there is
  // none. A module not loaded becomes an empty one without a file.
  static XMLSerializable* createObject(const QString& module, const QString& name);
  // Replaces the element of the same "varName" or adds the object's. A
  // module holds one object: one of another name is refused (false).
  static bool serializeObject(const XMLSerializable* object, const QString& module);
  static bool saveModule(const QString& module);
  static bool unloadModule(const QString& module);
  // The file a module reads and saves; empty when it has none.
  static QString modulePath(const QString& module);

  ~XMLManager();
  XMLManager(const XMLManager&) = delete;
  XMLManager& operator=(const XMLManager&) = delete;

 private:
  friend class XMLMgrInstance;
  XMLManager() = default;

  QHash<QString, QDomDocument*> documents;
  QHash<QString, QString> paths;
  QHash<QString, XMLSerializableFactory*> factories;
  QString rootFolder;
  // Modules whose unreadable file could not be copied aside: saving them
  // would destroy the only copy, so they are not saved until loaded again.
  QSet<QString> unsafeToSave;
};

// Owns the one manager and deletes it at exit.
class XMLMgrInstance {
 public:
  ~XMLMgrInstance();
  static XMLManager* mInstance;

 private:
  friend class XMLManager;
  static XMLManager* create() { return new XMLManager; }
};

#endif
