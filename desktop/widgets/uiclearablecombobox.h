// A most-recent combo box that draws its own line edit (one that takes
// dropped objects), named "edit", and
// a small flat clear button inside the combo's frame; the button shows
// while there is text and empties the field. Its children belong to it.
// GUI thread only.

#ifndef QX_DESKTOP_WIDGETS_UICLEARABLECOMBOBOX_H
#define QX_DESKTOP_WIDGETS_UICLEARABLECOMBOBOX_H

#include <QHBoxLayout>

#include "desktop/widgets/mostrecentcombo.h"

class QPushButton;
class QStringListModel;
class UIClearableComboBox;
class UILineEdit;

// Never asks for more room than it has, so the combo keeps its own size.
class ccbHBoxLayout : public QHBoxLayout {
 public:
  explicit ccbHBoxLayout(UIClearableComboBox* owner);
  QSize minimumSize() const override;

 private:
  UIClearableComboBox* owner;
};

class UIClearableComboBox : public MostRecentCombo {
  Q_OBJECT
 public:
  explicit UIClearableComboBox(QWidget* parent = nullptr);

  QPushButton* clearButton() const { return clearBtn; }
  UILineEdit* editField() const { return edit; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 public slots:
  void clearText();

 signals:
  void lineEditClicked();
  void textCleared();

 protected:
  // A string list model of the combo's own as its items and the whole
  // popup of its completer, matched case-sensitively.
  QStringListModel* useListModel();
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private slots:
  void handleTextChanged(const QString& text);
  void updateLineEditGeometry();

 private:
  QPushButton* clearBtn = nullptr;
  UILineEdit* edit = nullptr;
  int arrowWidth = 0;
};

// The clear button both clearable fields share: the image ":/clear_icon.png",
// or the text "x" in 16 by 16 when it cannot be loaded.
QPushButton* CreateClearButton(QWidget* parent);

#endif
