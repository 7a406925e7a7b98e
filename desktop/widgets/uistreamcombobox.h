// The editable entry that names a stream: while the user types it searches
// the server for streams whose path begins with the text (500 ms after the
// last key) and offers them in its list and completion popup; it takes a
// picked or dropped stream, maps display names ("main (//s/main)") back to
// paths, and reports whether the text names a stream. The list model and
// the timer are its children; it holds one reference to its stream list.
// The stash, workspace and query editor are not owned. GUI thread only.

#ifndef QX_DESKTOP_WIDGETS_UISTREAMCOMBOBOX_H
#define QX_DESKTOP_WIDGETS_UISTREAMCOMBOBOX_H

#include <QList>
#include <QString>

#include "desktop/core/util/ptr.h"
#include "desktop/core/util/query.h"
#include "desktop/obj/stream.h"
#include "desktop/obj/streamlist.h"
#include "desktop/widgets/uiclearablecombobox.h"

class QStringListModel;
class QTimer;
class QueryEditor;

namespace Obj {
class Object;
class Stash;
}  // namespace Obj

class UIStreamComboBox : public UIClearableComboBox {
  Q_OBJECT
  Q_PROPERTY(QString filterText READ filterText WRITE setFilterText NOTIFY filterTextChanged USER true)
 public:
  enum ValidationResult { StreamInvalid = 0, StreamInList = 1, StreamOnServer = 2 };
  Q_ENUM(ValidationResult)

  // Between the last key stroke and the search.
  static const int kSearchDelayMs = 500;

  // The owner calls init later.
  explicit UIStreamComboBox(QWidget* parent = nullptr);
  UIStreamComboBox(Obj::Stash* stash, QWidget* parent);
  UIStreamComboBox(Obj::Stash* stash, const QueryEditor* editor, Shell::Workspace* workspace, QWidget* parent);
  ~UIStreamComboBox() override;

  // Once: a second call changes nothing.
  void init(Obj::Stash* stash);
  Shell::Workspace* workspace() const { return ws; }
  QString filterText() const { return currentText(); }
  void setFilterText(const QString& text);
  // The stream path the text stands for.
  QString streamFromText() const;
  Ptr<Obj::Stream> streamObj() const;
  void setCustomList(const QList<Ptr<Obj::Stream>>& streams);
  void connectToList(const Ptr<Obj::StreamFilterFormList>& list);
  void setDepotFilter(const QString& depot);
  void browseForSpec() override;

  Ptr<Obj::StreamFilterFormList> searchList() const { return streamList; }
  QString lastSearch() const { return lastSearchText; }
  bool isSearchPending() const;

 signals:
  void streamValidated(UIStreamComboBox::ValidationResult result);
  // The property's notification; the combo itself never emits it.
  void filterTextChanged();
  void filterTextChanged(const Query& query);

 public slots:
  void testValidity();
  void handleStreamDropped(const QString& path);

 protected:
  void focusOutEvent(QFocusEvent* event) override;

 private slots:
  void isInlistCallback(bool found);
  void streamListUpdated(Obj::Object* obj);
  void textChanged(const QString& text);
  void startSearch();
  void handleFormSelected(Obj::Form** formList, int size) override;

 private:
  // Replaces the rows after the fixed ones, keeping what the user typed.
  void replaceSuggestions(const QSet<QString>& texts);
  void emitValidated(ValidationResult result);
  Ptr<Obj::Stream> streamOf(const QString& path) const;

  Ptr<Obj::StreamFilterFormList> streamList;
  Obj::Stash* stash = nullptr;
  bool customList = false;
  bool validated = false;
  const QueryEditor* queryEditor = nullptr;
  Shell::Workspace* ws = nullptr;
  QString lastSearchText;
  QTimer* searchTimer = nullptr;
  QStringListModel* listModel = nullptr;
  // Set while the combo changes its own rows: their text changes are not
  // the user's.
  bool reconciling = false;
};

#endif
