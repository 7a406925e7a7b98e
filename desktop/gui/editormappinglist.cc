/*
 * Keeps an ordered list of extension and editor pairs and turns it into string lists and back. The
 * settings are touched in restore and save alone, so a change made through append or removeMapping
 * lasts only if save follows. The constructor and restore both feed append, which keeps a pair
 * from being listed twice. Lookups walk the list in order, so the first match wins.
 */
#include "desktop/gui/editormappinglist.h"

#include "desktop/core/util/platform.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"

namespace {

const char kSetting[] = "ApplicationSettings.xml:EditorMappings";
const QLatin1Char kBar('|');
const QLatin1String kDefault("default");

bool SameExtension(const QString& a, const QString& b) {
  return a.compare(b, Platform::ID() == 2 ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0;
}

// Split at the first "|"; without one, the text is both halves.
QPair<QString, QString> SplitFirst(const QString& entry) {
  const int bar = entry.indexOf(kBar);
  if (bar < 0) return qMakePair(entry, entry);
  return qMakePair(entry.left(bar), entry.mid(bar + 1));
}

}  // namespace

// An openWith entry that repeats a default pair reaches append second and turns that record's
// default flag off.
EditorMappingList::EditorMappingList(const QMap<QString, QString>& defaults, const QStringList& openWith) {
  for (auto it = defaults.constBegin(); it != defaults.constEnd(); ++it) append(it.key(), it.value(), true);
  for (const QString& entry : openWith) {
    const QPair<QString, QString> parts = SplitFirst(entry);
    // An entry without a bar, such as "vim", becomes a record with "vim" as both extension and
    // editor.
    append(parts.first, parts.second, false);
  }
}

void EditorMappingList::restore() {
  records.clear();
  const QStringList stored = Prefs::Value<QStringList>(Prefs::FQ(kSetting), QStringList());
  for (const QString& entry : stored) {
    // A path that holds "|" cannot be told apart from the separators.
    const QStringList parts = entry.split(kBar);
    // "txt||vim" splits into three parts, the middle one empty, and is kept as a non-default;
    // "txt|vim" has two and is skipped.
    if (parts.size() != 3) continue;
    append(parts.at(0), parts.at(2), parts.at(1) == kDefault);
  }
}

void EditorMappingList::save() const {
  QStringList stored;
  // The three texts go into one arg call, which substitutes in a single pass, so a "%1" inside an
  // editor path stays as it is.
  for (const EditorMapping& m : records)
    stored << QStringLiteral("%1|%2|%3").arg(m.extension, m.isDefault ? QString(kDefault) : QString(), m.editor);
  Prefs::SetValue<QStringList>(Prefs::FQ(kSetting), stored);
}

// The loop runs to the end even after a match, because the default to clear may come later. With
// (txt, a, default) stored, append(txt, b, true) clears the flag of a and then adds b as the
// default.
void EditorMappingList::append(QString extension, QString editor, bool isDefault) {
  bool found = false;
  for (EditorMapping& m : records) {
    if (m.extension != extension) continue;
    if (m.editor == editor) {
      m.isDefault = isDefault;
      found = true;
    } else if (isDefault) {
      m.isDefault = false;
    }
  }
  if (!found) records.append(EditorMapping{extension, editor, isDefault});
}

// Removing a default promotes no other editor of the extension.
void EditorMappingList::removeMapping(const QString& extension, const QString& editor) {
  for (int i = 0; i < records.size(); ++i) {
    if (records.at(i).extension == extension && records.at(i).editor == editor) {
      records.removeAt(i);
      return;
    }
  }
}

QString EditorMappingList::defaultEditorForExtension(const QString& extension) const {
  for (const EditorMapping& m : records)
    if (m.isDefault && SameExtension(m.extension, extension)) return m.editor;
  return QString();
}

QStringList EditorMappingList::editorsForExtension(const QString& extension) const {
  QStringList out;
  for (const EditorMapping& m : records)
    if (SameExtension(m.extension, extension)) out << m.editor;
  return out;
}

// An editor that serves several extensions appears once for each of them.
QStringList EditorMappingList::editors() const {
  QStringList out;
  for (const EditorMapping& m : records) out << m.editor;
  return out;
}

QMap<QString, QString> EditorMappingList::defaultEditors() const {
  QMap<QString, QString> out;
  for (const EditorMapping& m : records)
    if (m.isDefault) out.insert(m.extension, m.editor);
  return out;
}

QStringList EditorMappingList::openWithEditors() const {
  QStringList out;
  for (const EditorMapping& m : records)
    if (!m.isDefault) out << m.extension + kBar + m.editor;
  return out;
}

QStringList EditorMappingList::FormatMappingList(const QMap<QString, QString>& map) {
  QStringList out;
  for (auto it = map.constBegin(); it != map.constEnd(); ++it) out << it.key() + kBar + it.value();
  return out;
}

// For a repeated extension the last entry wins: "txt|a" followed by "txt|b" maps txt to b.
QMap<QString, QString> EditorMappingList::ParseMappingList(const QStringList& list) {
  QMap<QString, QString> out;
  for (const QString& entry : list) {
    const QPair<QString, QString> parts = SplitFirst(entry);
    out.insert(parts.first, parts.second);
  }
  return out;
}
