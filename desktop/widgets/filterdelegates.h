// The spec lists' per-type query delegates over the spec form of their
// object type: which properties a filter may name, the comparisons and value
// editors of each, the summary words, the query a new filter starts with and
// whether the server compares that type's names case-sensitively. The job
// list's file filter has a delegate of its own that edits nothing but depot
// path rows. Made without a parent and owned by whoever sets them on an
// editor. GUI thread only.

#ifndef QX_DESKTOP_WIDGETS_FILTERDELEGATES_H
#define QX_DESKTOP_WIDGETS_FILTERDELEGATES_H

#include "desktop/obj/objecttype.h"
#include "desktop/widgets/formfilters/formdescqueryeditordelegate.h"

namespace Gui {
class Workspace;
}

// The spec fields the lists' filters name.
namespace FilterField {
inline QString Files() { return QStringLiteral("Files"); }
inline QString User() { return QStringLiteral("User"); }
inline QString Owner() { return QStringLiteral("Owner"); }
inline QString Client() { return QStringLiteral("Client"); }
inline QString Host() { return QStringLiteral("Host"); }
inline QString JobView() { return QStringLiteral("JobView"); }
}  // namespace FilterField

// The shell workspace behind a list's workspace, or null.
Shell::Workspace* FilterDelegateWorkspace(Gui::Workspace* workspace);

class StreamQueryEditorDelegate : public FormDescQueryEditorDelegate {
 public:
  explicit StreamQueryEditorDelegate(Shell::Workspace* workspace);

  // Takes a dragged stream on the name editor.
  bool eventFilter(QObject* watched, QEvent* event) override;
  QStringList allowedSentenceKeys(const QueryEditor* editor, Query::Type rowType,
                                  const QStringList& path) const override;
  QVariant displayableValue(const QueryEditor* editor, Query::Type rowType, const QStringList& path) const override;
  Query queryForSentenceKeysAndDisplayValues(const QueryEditor* editor, Query::Type rowType, const QStringList& path,
                                             const QList<QVariant>& values) const override;
  void getSentenceKeyPathAndDisplayableValuesForQuery(const QueryEditor* editor, const Query& query,
                                                      QStringList& path, QList<QVariant>& values) const override;
  QString summaryWordForDisplayableValue(const QVariant& value, const Query& query,
                                         const QHash<QString, QVariant>& variables) const override;
  QSet<QString> propertyNameFilter() const override;
  QStringList propertyNames() const override;
};

class ClientQueryEditorDelegate : public FormDescQueryEditorDelegate {
 public:
  explicit ClientQueryEditorDelegate(Shell::Workspace* workspace);

  QStringList allowedSentenceKeys(const QueryEditor* editor, Query::Type rowType,
                                  const QStringList& path) const override;
  QVariant displayableValue(const QueryEditor* editor, Query::Type rowType, const QStringList& path) const override;
  Query queryForSentenceKeysAndDisplayValues(const QueryEditor* editor, Query::Type rowType, const QStringList& path,
                                             const QList<QVariant>& values) const override;
  void getSentenceKeyPathAndDisplayableValuesForQuery(const QueryEditor* editor, const Query& query,
                                                      QStringList& path, QList<QVariant>& values) const override;
  Query defaultQuery(const QueryEditor* editor) const override;
  bool caseSensitiveSupport(Obj::Stash* stash) const override;
  QString summaryWordForDisplayableValue(const QVariant& value, const Query& query,
                                         const QHash<QString, QVariant>& variables) const override;
  QSet<QString> propertyNameFilter() const override;
};

class BranchQueryEditorDelegate : public FormDescQueryEditorDelegate {
 public:
  explicit BranchQueryEditorDelegate(Shell::Workspace* workspace);

  QStringList allowedSentenceKeys(const QueryEditor* editor, Query::Type rowType,
                                  const QStringList& path) const override;
  QVariant displayableValue(const QueryEditor* editor, Query::Type rowType, const QStringList& path) const override;
  bool caseSensitiveSupport(Obj::Stash* stash) const override;
  QString summaryWordForDisplayableValue(const QVariant& value, const Query& query,
                                         const QHash<QString, QVariant>& variables) const override;
  QSet<QString> propertyNameFilter() const override;
};

class LabelQueryEditorDelegate : public FormDescQueryEditorDelegate {
 public:
  explicit LabelQueryEditorDelegate(Shell::Workspace* workspace);

  QStringList allowedSentenceKeys(const QueryEditor* editor, Query::Type rowType,
                                  const QStringList& path) const override;
  QVariant displayableValue(const QueryEditor* editor, Query::Type rowType, const QStringList& path) const override;
  Query queryForSentenceKeysAndDisplayValues(const QueryEditor* editor, Query::Type rowType, const QStringList& path,
                                             const QList<QVariant>& values) const override;
  void getSentenceKeyPathAndDisplayableValuesForQuery(const QueryEditor* editor, const Query& query,
                                                      QStringList& path, QList<QVariant>& values) const override;
  bool caseSensitiveSupport(Obj::Stash* stash) const override;
  QString summaryWordForDisplayableValue(const QVariant& value, const Query& query,
                                         const QHash<QString, QVariant>& variables) const override;
  QSet<QString> propertyNameFilter() const override;
  QStringList propertyNames() const override;
};

class ChangeQueryEditorDelegate : public FormDescQueryEditorDelegate {
 public:
  explicit ChangeQueryEditorDelegate(Shell::Workspace* workspace);

  QStringList allowedSentenceKeys(const QueryEditor* editor, Query::Type rowType,
                                  const QStringList& path) const override;
  QVariant displayableValue(const QueryEditor* editor, Query::Type rowType, const QStringList& path) const override;
  Query defaultQuery(const QueryEditor* editor) const override;
  QString summaryWordForDisplayableValue(const QVariant& value, const Query& query,
                                         const QHash<QString, QVariant>& variables) const override;
  QSet<QString> propertyNameFilter() const override;
  QStringList propertyNames() const override;
};

// Its user and workspace editors remember their values apart from those of
// submitted changes.
class PendingChangeQueryEditorDelegate : public ChangeQueryEditorDelegate {
 public:
  using ChangeQueryEditorDelegate::ChangeQueryEditorDelegate;
  QVariant displayableValue(const QueryEditor* editor, Query::Type rowType, const QStringList& path) const override;
};

class SubmittedChangeQueryEditorDelegate : public ChangeQueryEditorDelegate {
 public:
  using ChangeQueryEditorDelegate::ChangeQueryEditorDelegate;
};

// A word search over job fields: any field ("*"), a field in several rows.
class JobQueryEditorDelegate : public FormDescQueryEditorDelegate {
 public:
  explicit JobQueryEditorDelegate(Shell::Workspace* workspace);
  explicit JobQueryEditorDelegate(const Op::FormDesc& desc);

  QStringList allowedSentenceKeys(const QueryEditor* editor, Query::Type rowType,
                                  const QStringList& path) const override;
  QVariant displayableValue(const QueryEditor* editor, Query::Type rowType, const QStringList& path) const override;
  void getSentenceKeyPathAndDisplayableValuesForQuery(const QueryEditor* editor, const Query& query,
                                                      QStringList& path, QList<QVariant>& values) const override;
  QStringList propertyNames() const override;
};

// File path lists: the editor is one "or" row over rows that each hold one
// path editor and stand for "Files" matching that path.
class SimpleFilesListQueryEditorDelegate : public QueryEditorDelegate {
 public:
  explicit SimpleFilesListQueryEditorDelegate(Shell::Workspace* workspace);

  QStringList allowedSentenceKeys(const QueryEditor* editor, Query::Type rowType,
                                  const QStringList& path) const override;
  QVariant displayableValue(const QueryEditor* editor, Query::Type rowType, const QStringList& path) const override;
  Query queryForSentenceKeysAndDisplayValues(const QueryEditor* editor, Query::Type rowType, const QStringList& path,
                                             const QList<QVariant>& values) const override;
  void getSentenceKeyPathAndDisplayableValuesForQuery(const QueryEditor* editor, const Query& query,
                                                      QStringList& path, QList<QVariant>& values) const override;

 private:
  QXPathEdit* pathEditor(const QueryEditor* editor) const;

  Shell::Workspace* workspace;
};

#endif
