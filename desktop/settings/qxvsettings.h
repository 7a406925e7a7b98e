// Typed, grouped access to one settings object (a property list, "Settings"
// unless named otherwise) stored as the top-level object of one XML module
// file of the settings folder, optionally in a sub-folder. Its entries are
// groups, themselves property lists, whose keys may nest further as
// "a/b/c". Changes live in the object until save(); only the two-key
// setProperty, setValue with its save flag and value with its create flag
// save by themselves. Owns its settings object; GUI thread only. Two
// instances on one module share the module's document: the last save wins.

#ifndef QX_DESKTOP_SETTINGS_QXVSETTINGS_H
#define QX_DESKTOP_SETTINGS_QXVSETTINGS_H

#include <QString>
#include <QVariant>

#include "desktop/settings/propertylist.h"

// Whether a value stands for "no value": an invalid variant or a null
// string. Other null Qt values (the point 0,0, an empty size) are values.
bool IsAbsentValue(const QVariant& value);

class QXVSettings {
 public:
  QXVSettings(const QString& fileName, const QString& objectName, const QString& folder = QString());
  // Without load the object is empty and bound to no file: nothing is read
  // or created, and save() answers false (for folders a store refuses).
  QXVSettings(const QString& fileName, const QString& objectName, const QString& folder, bool load);
  virtual ~QXVSettings();
  QXVSettings(const QXVSettings&) = delete;
  QXVSettings& operator=(const QXVSettings&) = delete;

  PropertyList* settings() const { return object; }
  QString objectName() const { return objName; }
  QString fileName() const { return file; }
  QString moduleName() const { return module; }
  QString folder() const { return subFolder; }

  // One-key operations on a group; none of them saves.
  bool contains(const GlobalPrefsKey& group) const;
  XMLSerializable* property(const GlobalPrefsKey& group) const;
  void setProperty(const GlobalPrefsKey& group, XMLSerializable* value);
  void remove(const GlobalPrefsKey& group);
  // An absent value removes the group's entry.
  void setValue(const GlobalPrefsKey& group, const QVariant& value);
  QVariant value(const GlobalPrefsKey& group, const QVariant& defaultValue) const;

  // Operations at a key inside a group; missing lists are made on writing.
  // An empty key stands for the group's list itself.
  XMLSerializable* property(const GlobalPrefsKey& group, const PrefsKey& key) const;
  void setProperty(const GlobalPrefsKey& group, const PrefsKey& key, XMLSerializable* value);
  // An absent value removes the key.
  void setValue(const GlobalPrefsKey& group, const PrefsKey& key, const QVariant& value, bool save);
  // With create, a missing key gets the default written and saved.
  QVariant value(const GlobalPrefsKey& group, const PrefsKey& key, const QVariant& defaultValue,
                 bool create);

  // Writes the object into its module and the module to its file.
  bool save();

  static QString LeafOf(const PrefsKey& key);
  // The list that holds the key's last name; null when a list on the way is
  // missing and create is clear.
  static PropertyList* ParentOf(const PrefsKey& key, PropertyList* list, bool create);

 protected:
  virtual void init();

 private:
  // The group's list; with create, made (displacing a non-list) when missing.
  PropertyList* groupList(const GlobalPrefsKey& group, bool create) const;

  QString objName;
  QString file;
  QString module;
  QString subFolder;
  bool bound;
  PropertyList* object = nullptr;
};

#endif
