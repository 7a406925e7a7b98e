/*
 * Supplies the words of the filter sentences for the folder diff window and the reconcile dialog.
 * Both delegates share the helpers Keys and Shown, which work by the depth of the path of words
 * chosen so far, and differ in their field keys and in how a finished filter is summed up. A
 * callback handed to the global object manager registers a maker for each delegate with the filter
 * editor, which then creates them for a workspace.
 */
#include "desktop/windows/diff/fdrdqueryeditordelegates.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QWidget>

#include "desktop/core/util/globalobjectmanager.h"
#include "desktop/gui/widgetutil.h"
#include "desktop/obj/baseobjectmodel.h"
#include "desktop/widgets/editfiltereditor.h"

namespace {

// The macro only marks the text for translation. Its context must stay equal to the one
// displayableValue passes to translate(), or the title is not found and appears untranslated.
const char kFileName[] = QT_TRANSLATE_NOOP("FD_QueryEditorDelegate", "File Name");
const char kFolderPath[] = QT_TRANSLATE_NOOP("FD_QueryEditorDelegate", "Folder Path");

const QString& MatchesKey() {
  static const QString key = QStringLiteral("matches");
  return key;
}

void SetFlags(CommonQueryEditorDelegate* d) {
  // Limited to command-line parameters is the base's fixed setting.
  d->setEditorsUseVariables(true);
  d->setAllowsOneUniquePropertyNamePerLevel(true);
  d->setAllowsAnyField(false);
}

// The keys both delegates offer, with their own two field keys.
QStringList Keys(Query::Type rowType, const QStringList& path, const QString& fileKey, const QString& folderKey) {
  // The path holds the words chosen so far and its length is the depth. A compound row goes from
  // "and" or "or" to "matches" and then ends. A comparison row goes from a field to a comparison
  // and then to the type of the value.
  if (rowType == Query::TypeCompound) {
    if (path.isEmpty()) return {QueryEditorDelegate::AndSentenceKey(), QueryEditorDelegate::OrSentenceKey()};
    if (path.size() == 1) return {MatchesKey()};
    return {};
  }
  if (rowType != Query::TypeComparison) return {};
  if (path.isEmpty()) return {fileKey, folderKey};
  if (path.size() == 1) {
    if (path[0] == fileKey) return QXQueryEditorDelegate::StringComparisonKeys();
    if (path[0] == folderKey) {
      // A folder path can only be equal or not equal. The negative key is built from the prefix
      // and the equal key, so the two cannot drift apart.
      const QString equal = QueryEditorDelegate::SentenceKeyForComparison(Query::ComparisonTypeEqualTo);
      return {equal, QueryEditorDelegate::NotSentenceKeyPrefix() + equal};
    }
    return {};
  }
  // The last step is the name of the value's type, "QString", and not a word to show.
  if (path.size() == 2) return {QString::fromLatin1(QMetaType::typeName(QMetaType::QString))};
  return {};
}

// Null for a path that names no shared word; shown is the field's title.
QVariant Shown(Query::Type rowType, const QStringList& path, const QString& field, bool* handled) {
  *handled = true;
  // A null value with handled left true means there is no word to show. Only handled set to false
  // sends the caller to the base class, which happens for paths of three words or more.
  if (path.isEmpty()) return QVariant();
  if (path.size() == 1) {
    if (rowType == Query::TypeCompound)
      return QueryEditorDelegate::StandardDisplayableValue(path[0], QMetaType::QString);
    return field;
  }
  if (path.size() == 2) {
    // The second word of a compound row is the "matches" key, which is shown as this fixed text.
    if (rowType == Query::TypeCompound) return QCoreApplication::translate("", "of the following conditions:");
    return QueryEditorDelegate::StandardDisplayableValue(path[1], QMetaType::QString);
  }
  *handled = false;
  return QVariant();
}

// The file and line are passed in so that the warning names the calling method and not this
// helper.
Query NullForEmpty(const char* file, int line) {
  qWarning("%s:%d - sentenceKeyPath is empty. Returning NULL Query.", file, line);
  return Query();
}

// Filter editors reach this through the editor's registry, which the editor's
// own library cannot link; handlers come after the settings manager (3).
[[maybe_unused]] void* const registered = GlobalObjectManager::genericRegister(
    31,
    [] {
      RegisterDiffFilterDelegates();
      return qx::ok;
    },
    nullptr);

}  // namespace

FD_QueryEditorDelegate::FD_QueryEditorDelegate(Shell::Workspace* workspace) : CommonQueryEditorDelegate(workspace) {
  SetFlags(this);
}

QString FD_QueryEditorDelegate::FileNameKey() { return QString::fromLatin1(kFileName); }

QString FD_QueryEditorDelegate::FolderPathKey() { return QString::fromLatin1(kFolderPath); }

QStringList FD_QueryEditorDelegate::allowedSentenceKeys(const QueryEditor*, Query::Type rowType,
                                                        const QStringList& path) const {
  return Keys(rowType, path, FileNameKey(), FolderPathKey());
}

QVariant FD_QueryEditorDelegate::displayableValue(const QueryEditor* editor, Query::Type rowType,
                                                  const QStringList& path) const {
  // Shown sets this before it returns; a false value hands the request to QueryEditorDelegate.
  bool handled = false;
  // Only the shown title is translated; the key stays what the filter reads.
  const QString field = path.isEmpty() ? QString()
                                       : QCoreApplication::translate("FD_QueryEditorDelegate",
                                                                     path[0].toUtf8().constData());
  const QVariant v = Shown(rowType, path, field, &handled);
  return handled ? v : QueryEditorDelegate::displayableValue(editor, rowType, path);
}

Query FD_QueryEditorDelegate::queryForSentenceKeysAndDisplayValues(const QueryEditor* editor, Query::Type rowType,
                                                                   const QStringList& path,
                                                                   const QList<QVariant>& values) const {
  // The base class is not asked about an empty path; the answer is a null query and a warning.
  if (path.isEmpty()) return NullForEmpty(__FILE__, __LINE__);
  return CommonQueryEditorDelegate::queryForSentenceKeysAndDisplayValues(editor, rowType, path, values);
}

QStringList FD_QueryEditorDelegate::getSummaryTextForQuery(const Query& query, QSet<int>*, QSet<int>*,
                                                           const QHash<QString, QVariant>&) const {
  // The summary is the compared value alone: a filter for the file name "main.cpp" reads
  // "main.cpp". The two sets of word positions are left as they were.
  return {query.rightExpression().value().toString()};
}

RD_QueryEditorDelegate::RD_QueryEditorDelegate(Shell::Workspace* workspace) : CommonQueryEditorDelegate(workspace) {
  SetFlags(this);
}

QStringList RD_QueryEditorDelegate::allowedSentenceKeys(const QueryEditor*, Query::Type rowType,
                                                        const QStringList& path) const {
  return Keys(rowType, path, Obj::NAME_P, Obj::DIRECTORYPATH_P);
}

QVariant RD_QueryEditorDelegate::displayableValue(const QueryEditor* editor, Query::Type rowType,
                                                  const QStringList& path) const {
  QString field;
  if (!path.isEmpty()) {
    // The keys here are property names, so each is matched to its title by hand, and any other key
    // is shown as it is. For compound rows the title is not used, because Shown takes the standard
    // word.
    if (path[0] == Obj::NAME_P)
      field = QCoreApplication::translate("RD_QueryEditorDelegate", "File name");
    else if (path[0] == Obj::DIRECTORYPATH_P)
      field = QCoreApplication::translate("RD_QueryEditorDelegate", "Folder path");
    else
      field = path[0];
  }
  bool handled = false;
  const QVariant v = Shown(rowType, path, field, &handled);
  return handled ? v : QueryEditorDelegate::displayableValue(editor, rowType, path);
}

Query RD_QueryEditorDelegate::queryForSentenceKeysAndDisplayValues(const QueryEditor* editor, Query::Type rowType,
                                                                   const QStringList& path,
                                                                   const QList<QVariant>& values) const {
  if (path.isEmpty()) return NullForEmpty(__FILE__, __LINE__);
  return CommonQueryEditorDelegate::queryForSentenceKeysAndDisplayValues(editor, rowType, path, values);
}

QString RD_QueryEditorDelegate::summaryWordForDisplayableValue(const QVariant& value, const Query& query,
                                                              const QHash<QString, QVariant>& variables) const {
  QVariant v = value;
  // The value may be the editor widget itself, so its user property is read first. This has to
  // come before the date check, since the property can be a date and time, which is then cut down
  // to the date.
  if (v.userType() == qMetaTypeId<QWidget*>()) v = WidgetUtil::UserProperty(v.value<QWidget*>());
  if (v.userType() == QMetaType::QDateTime) v = v.toDateTime().date();
  if (v.canConvert<QString>()) return v.toString();
  // The base class gets the value as it was passed in, not the one unwrapped above.
  return CommonQueryEditorDelegate::summaryWordForDisplayableValue(value, query, variables);
}

void RegisterDiffFilterDelegates() {
  // Each request makes a new delegate, so editors do not share one.
  EditFilterEditor::RegisterDelegate(Obj::DIFF_QUERY, [](Shell::Workspace* workspace) -> QueryEditorDelegate* {
    return new FD_QueryEditorDelegate(workspace);
  });
  EditFilterEditor::RegisterDelegate(static_cast<Obj::ObjectType>(22),
                                     [](Shell::Workspace* workspace) -> QueryEditorDelegate* {
                                       return new RD_QueryEditorDelegate(workspace);
                                     });
}
