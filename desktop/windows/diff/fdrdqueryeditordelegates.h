// The filter sentences of the folder diff window and of the reconcile
// dialog: "All" or "Any" "of the following conditions:", and comparisons of
// the file name (text comparisons) or the folder path ("is", "is not") with
// a text. The folder diff's keys are the field titles themselves, kept
// untranslated since its filter compares them; the reconcile dialog's are
// the file properties "name" and "directoryPath", shown by their titles.
// Made without a parent and owned by the editor they are given to.

#ifndef QX_DESKTOP_WINDOWS_DIFF_FDRDQUERYEDITORDELEGATES_H
#define QX_DESKTOP_WINDOWS_DIFF_FDRDQUERYEDITORDELEGATES_H

#include "desktop/widgets/formfilters/commonqueryeditordelegate.h"

class FD_QueryEditorDelegate : public CommonQueryEditorDelegate {
  Q_OBJECT
 public:
  explicit FD_QueryEditorDelegate(Shell::Workspace* workspace);

  static QString FileNameKey();
  static QString FolderPathKey();

  QStringList allowedSentenceKeys(const QueryEditor* editor, Query::Type rowType,
                                  const QStringList& path) const override;
  QVariant displayableValue(const QueryEditor* editor, Query::Type rowType, const QStringList& path) const override;
  Query queryForSentenceKeysAndDisplayValues(const QueryEditor* editor, Query::Type rowType, const QStringList& path,
                                             const QList<QVariant>& values) const override;
  QStringList getSummaryTextForQuery(const Query& query, QSet<int>* propertyWords, QSet<int>* valueWords,
                                     const QHash<QString, QVariant>& variables) const override;
};

class RD_QueryEditorDelegate : public CommonQueryEditorDelegate {
  Q_OBJECT
 public:
  explicit RD_QueryEditorDelegate(Shell::Workspace* workspace);

  QStringList allowedSentenceKeys(const QueryEditor* editor, Query::Type rowType,
                                  const QStringList& path) const override;
  QVariant displayableValue(const QueryEditor* editor, Query::Type rowType, const QStringList& path) const override;
  Query queryForSentenceKeysAndDisplayValues(const QueryEditor* editor, Query::Type rowType, const QStringList& path,
                                             const QList<QVariant>& values) const override;
  QString summaryWordForDisplayableValue(const QVariant& value, const Query& query,
                                         const QHash<QString, QVariant>& variables) const override;
};

// Makes the filter editor use these delegates for folder diff (17) and
// reconcile (22) filters; the program calls it once at start.
void RegisterDiffFilterDelegates();

#endif
