// A date edit with a clear button and an "empty" look: while no date is
// set a label showing the display format stands in for the date, and a
// click on it sets today. Its children belong to it. GUI thread only.

#ifndef QX_DESKTOP_WIDGETS_UICLEARABLEDATEEDIT_H
#define QX_DESKTOP_WIDGETS_UICLEARABLEDATEEDIT_H

#include <QDateEdit>
#include <QHBoxLayout>

class QLabel;
class QPushButton;
class UIClearableDateEdit;

class cdeHBoxLayout : public QHBoxLayout {
 public:
  explicit cdeHBoxLayout(UIClearableDateEdit* owner);
  QSize minimumSize() const override;

 private:
  UIClearableDateEdit* owner;
};

class UIClearableDateEdit : public QDateEdit {
  Q_OBJECT
  Q_PROPERTY(QDate specDate READ specDate WRITE setSpecDate)
 public:
  explicit UIClearableDateEdit(QWidget* parent = nullptr);

  // Null while the field looks empty.
  QDate specDate() const;
  void setWantsReturnKey(bool wants) { wantsReturnKey = wants; }
  QPushButton* clearButton() const { return clearBtn; }
  QLabel* maskLabel() const { return mask; }

  bool eventFilter(QObject* watched, QEvent* event) override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 public slots:
  void clearText();
  void setSpecDate(const QDate& date);

 signals:
  void lineEditClicked();
  void textCleared();
  void returnPressed();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private slots:
  void handleTextChanged(const QString& text);
  void handleDateChanged(const QDate& date);
  void updateLineEditGeometry();

 private:
  void showSet(bool set);

  QPushButton* clearBtn = nullptr;
  QLabel* mask = nullptr;
  int buttonsWidth = 0;
  bool wantsReturnKey = false;
};

#endif
