// The file finder's sentences: name conditions joined by "or", changelist
// and date comparisons (single value or range) and status tests, the value
// editor each key asks for, the query a finished sentence gives and the
// words of a query's summary. The rest is the common delegate's. Made
// without a parent and owned by the query editor it is given to.

#ifndef QX_DESKTOP_WINDOWS_FILE_FINDFILEQUERYEDITORDELEGATE_H
#define QX_DESKTOP_WINDOWS_FILE_FINDFILEQUERYEDITORDELEGATE_H

#include "desktop/widgets/formfilters/commonqueryeditordelegate.h"

class FindFileQueryEditorDelegate : public CommonQueryEditorDelegate {
 public:
  explicit FindFileQueryEditorDelegate(Shell::Workspace* workspace);

  QStringList allowedSentenceKeys(const QueryEditor* editor, Query::Type rowType,
                                  const QStringList& path) const override;
  QVariant displayableValue(const QueryEditor* editor, Query::Type rowType, const QStringList& path) const override;
  Query queryForSentenceKeysAndDisplayValues(const QueryEditor* editor, Query::Type rowType, const QStringList& path,
                                             const QList<QVariant>& values) const override;
  QStringList getSummaryTextForQuery(const Query& query, QSet<int>* propertyWords, QSet<int>* valueWords,
                                     const QHash<QString, QVariant>& variables) const override;
  QString summaryWordForDisplayableValue(const QVariant& value, const Query& query,
                                         const QHash<QString, QVariant>& variables) const override;
};

#endif
