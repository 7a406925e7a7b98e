// The query editor delegate of a spec list (branches, changes, workspaces,
// jobs, labels, streams): what a filter sentence may say comes from the
// server's spec form of the object type: the fields, the comparisons of each
// field type, the values of select fields and the value editors (names of
// users, workspaces and depots with the values remembered for the field,
// depot path editors for "Files"). The form is read once from the
// workspace's store, and again only while it is still null (a delegate made
// while the server was unreachable). GUI thread only.

#ifndef QX_DESKTOP_WIDGETS_FORMFILTERS_FORMDESCQUERYEDITORDELEGATE_H
#define QX_DESKTOP_WIDGETS_FORMFILTERS_FORMDESCQUERYEDITORDELEGATE_H

#include "desktop/op/formdesc.h"
#include "desktop/widgets/formfilters/commonqueryeditordelegate.h"

class SpecNameEdit;

class FormDescQueryEditorDelegate : public CommonQueryEditorDelegate {
  Q_OBJECT
 public:
  FormDescQueryEditorDelegate(Obj::ObjectType type, Shell::Workspace* workspace);
  // Without a workspace: no refresh, plain line edits, no remembered values.
  FormDescQueryEditorDelegate(Obj::ObjectType type, const Op::FormDesc& desc);

  // The delegate of an object type's filters, owned by the caller; null for
  // a type without one.
  static QueryEditorDelegate* createQueryEditorDelegate(Obj::ObjectType type, Shell::Workspace* workspace);

  Op::FormDesc formDesc() const { return desc; }
  Obj::ObjectType formType() const { return type; }
  void refreshFormDesc();

  virtual QStringList propertyNames() const;
  QString identifierName() const override;
  QStringList allowedSentenceKeys(const QueryEditor* editor, Query::Type rowType,
                                  const QStringList& path) const override;
  QVariant displayableValue(const QueryEditor* editor, Query::Type rowType, const QStringList& path) const override;
  void getSentenceKeyPathAndDisplayableValuesForQuery(const QueryEditor* editor, const Query& query,
                                                      QStringList& path, QList<QVariant>& values) const override;

  // Appends the values remembered for the field of the type's lists that the
  // editor does not hold yet.
  void editorValuesFromPrefs(SpecNameEdit* edit, const QString& typeName, const QString& field) const;

 public slots:
  void pathChangedSlot(QString path);
  void connectionStatusChanged();

 signals:
  void pathChangedSignal(Query query);

 protected:
  Obj::ObjectType type;
  Op::FormDesc desc;
};

#endif
