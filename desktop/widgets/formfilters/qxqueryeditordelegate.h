// The base of the query editor delegates over server objects: the
// workspace whose objects the value editors browse (not owned, may be
// null), the name editors for an object type (spec name fields, the stream
// and depot combos with their Browse entry), the depot path editor wired to
// a query editor, the standard comparison key lists, and the value editors
// it made: those still without a parent when the delegate dies are deleted
// with it. Subclasses write a query's one-line summary. GUI thread only.

#ifndef QX_DESKTOP_WIDGETS_FORMFILTERS_QXQUERYEDITORDELEGATE_H
#define QX_DESKTOP_WIDGETS_FORMFILTERS_QXQUERYEDITORDELEGATE_H

#include <QHash>
#include <QSet>
#include <QStringList>

#include "desktop/obj/objecttype.h"
#include "desktop/widgets/queryeditordelegate.h"

class QWidget;
class QXPathEdit;
namespace Shell {
class Workspace;
}

class QXQueryEditorDelegate : public QueryEditorDelegate {
  Q_OBJECT
 public:
  explicit QXQueryEditorDelegate(Shell::Workspace* workspace);
  ~QXQueryEditorDelegate() override;

  // The words of the query's one-line summary; propertyWords and valueWords
  // (when given) receive the indexes of the words shown apart.
  virtual QStringList getSummaryTextForQuery(const Query& query, QSet<int>* propertyWords, QSet<int>* valueWords,
                                             const QHash<QString, QVariant>& variables) const = 0;

  // For the spec name editors made afterwards.
  void setEditorsUseVariables(bool use) { useVariables = use; }
  bool editorsUseVariables() const { return useVariables; }
  bool isLimitedToCommandLineParameters() const { return limitedToCommandLine; }
  Shell::Workspace* workspace() const { return space; }
  // The editors made by createEditorForObjectType that still exist.
  QSet<QWidget*> createdEditors() const { return editors; }

  // A plain line edit, untracked, without a workspace.
  QWidget* createEditorForObjectType(Obj::ObjectType type, QWidget* parent, const QueryEditor* editor) const;
  // Not tracked: the parent or the caller owns it.
  QXPathEdit* createQXPathEditor(QWidget* parent, Shell::Workspace* workspace, const QueryEditor* editor,
                                 bool enableLimit) const;

  static QStringList DateComparisonKeys();
  static QStringList NameFilterComparisonKeys();
  static QStringList StringComparisonKeys();

 private slots:
  void editorDestroyed(QObject* object);

 private:
  void track(QWidget* widget) const;

  Shell::Workspace* space;
  mutable QSet<QWidget*> editors;
  bool limitedToCommandLine = true;
  bool useVariables = true;
};

#endif
