// The multi-line editor of spec form fields: it asks for as much height as
// its text needs (up to 16 lines) so that the form grows with it, and
// keeps the cursor in view inside the form's scroll area while it has the
// focus. Owned by its parent; GUI thread only.

#ifndef QX_DESKTOP_GUI_EXPANDABLETEXTEDIT_H
#define QX_DESKTOP_GUI_EXPANDABLETEXTEDIT_H

#include <QPointer>
#include <QScrollArea>
#include <QTextEdit>

#include "desktop/gui/findable.h"

namespace Gui {

class ExpandableTextEdit : public QTextEdit, public Findable {
  Q_OBJECT
 public:
  // The most lines the editor asks room for.
  static constexpr int kMaxLines = 16;
  static constexpr int kMinWidth = 100;
  // Room kept around the editor when the scroll area brings it into view.
  static constexpr int kVisibleMargin = 30;

  explicit ExpandableTextEdit(QWidget* parent);

  QSize minimumSizeHint() const override;
  bool find(const QString& text, const Options& options) override;
  // The nearest enclosing scroll area when the editor was made; may be null.
  QScrollArea* scrollArea() const { return scroll; }

 private slots:
  void handleTextChanged();
  void handleCursorMoved();

 private:
  QPointer<QScrollArea> scroll;
};

}  // namespace Gui

#endif
