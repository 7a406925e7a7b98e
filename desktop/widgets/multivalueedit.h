// A value position of a query row that takes a list of values: one editor
// row per value under the owning QueryEditorRow, the list read and written
// as one value (the widget's user property). The editors belong to those
// editor rows; destroying the edit clears them. Its parent widget is the
// query editor; GUI thread only.

#ifndef QX_DESKTOP_WIDGETS_MULTIVALUEEDIT_H
#define QX_DESKTOP_WIDGETS_MULTIVALUEEDIT_H

#include <QList>
#include <QPointer>
#include <QVariantList>
#include <QWidget>

class QueryEditor;
class QueryEditorRow;

class MultiValueEdit : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QVariantList values READ values WRITE setValues NOTIFY valuesChanged USER true)
 public:
  MultiValueEdit(QueryEditorRow* row, const QList<QWidget*>& editors, QueryEditor* editor);
  ~MultiValueEdit() override;

  // Replaces the owning row's editor rows with one per widget, in order.
  void setEditors(const QList<QWidget*>& editors);
  QList<QWidget*> editors() const;
  QVariantList values() const;
  // The new editor row; after null puts it first.
  QueryEditorRow* appendEditorRowWithEditorAfterRow(QWidget* editor, QueryEditorRow* after);

 public slots:
  // An empty list changes nothing.
  void setValues(const QVariantList& values);

 signals:
  void valuesChanged(const QVariantList& values);

 private slots:
  void rowRemovalRequested(QueryEditorRow* row);
  void rowAdditionRequested(QueryEditorRow* row);

 private:
  QPointer<QueryEditorRow> owner;
  QPointer<QueryEditor> queryEditor;
};

#endif
