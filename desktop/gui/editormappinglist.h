// Which applications the user chose for which file-name extensions, with
// at most one default application per extension, stored as one string list
// ("extension|default|editor" per record) in the application settings. A
// value: restore, change and save it within one operation. GUI thread (the
// settings store).

#ifndef QX_DESKTOP_GUI_EDITORMAPPINGLIST_H
#define QX_DESKTOP_GUI_EDITORMAPPINGLIST_H

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class EditorMappingList {
 public:
  struct EditorMapping {
    QString extension;  // without the dot
    QString editor;
    bool isDefault = false;
  };

  EditorMappingList() = default;
  // The defaults first, in key order, then the entries "extension|editor".
  EditorMappingList(const QMap<QString, QString>& defaults, const QStringList& openWith);

  void restore();
  void save() const;

  // A default clears the default of the extension's other editors; a known
  // pair only changes its flag.
  void append(QString extension, QString editor, bool isDefault);
  void removeMapping(const QString& extension, const QString& editor);

  // Extensions compare ignoring case on Windows only.
  QString defaultEditorForExtension(const QString& extension) const;
  QStringList editorsForExtension(const QString& extension) const;
  QStringList editors() const;
  QMap<QString, QString> defaultEditors() const;
  // "extension|editor" of each record that is not a default.
  QStringList openWithEditors() const;

  const QList<EditorMapping>& mappings() const { return records; }

  static QStringList FormatMappingList(const QMap<QString, QString>& map);
  // Split at the first "|"; an entry without one maps to itself.
  static QMap<QString, QString> ParseMappingList(const QStringList& list);

 private:
  QList<EditorMapping> records;
};

#endif
