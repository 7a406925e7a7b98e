/*
 * Switches a date edit between two looks: the line edit with its clear button, or the mask label.
 * showSet makes the switch for text changes, date changes, key presses and clearing, while
 * setSpecDate and the mask's event filter set the widgets directly. Whether the mask is hidden is
 * the record of a date being set, and specDate reads it. The stored date alone cannot tell, since
 * a QDateEdit always holds a valid one.
 */
#include "desktop/widgets/uiclearabledateedit.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionSpinBox>

#include "desktop/core/util/platform.h"
#include "desktop/widgets/uiclearablecombobox.h"

cdeHBoxLayout::cdeHBoxLayout(UIClearableDateEdit* o) : QHBoxLayout(o), owner(o) {}

QSize cdeHBoxLayout::minimumSize() const { return contentsRect().normalized().size(); }

UIClearableDateEdit::UIClearableDateEdit(QWidget* parent) : QDateEdit(parent) {
  setCalendarPopup(true);
  setMinimumDate(QDate(1970, 1, 1));

  QStyleOptionSpinBox option;
  initStyleOption(&option);
  // The widget has no real size yet, so the buttons are measured in a spin box the size of the
  // line edit's hint.
  option.rect = QRect(QPoint(0, 0), lineEdit()->sizeHint());
  const QRect up = style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, this);
  const QRect down = style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxDown, this);
  // The union covers either arrangement: two buttons 16 wide count 16 when stacked and 32 side by
  // side.
  buttonsWidth = up.united(down).width();
  const int fw = style()->pixelMetric(QStyle::PM_SpinBoxFrameWidth, &option, this);

  cdeHBoxLayout* layout = new cdeHBoxLayout(this);
  layout->setSizeConstraint(QLayout::SetMinimumSize);
  if (Platform::ID() == Platform::MacID) {
    const int h = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, &option, this);
    const int v = style()->pixelMetric(QStyle::PM_FocusFrameVMargin, &option, this);
    layout->setContentsMargins(fw + h, v + 1, buttonsWidth + 4, v);
  } else {
    layout->setContentsMargins(2 * fw, fw, 2 * fw + buttonsWidth, fw);
  }

  lineEdit()->setMaximumHeight(16);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setMinimumHeight(lineEdit()->height());
  setMaximumHeight(23);
  layout->addWidget(lineEdit(), 30);

  mask = new QLabel(displayFormat(), this);
  mask->setObjectName(QStringLiteral("maskLabel"));
  mask->hide();
  mask->setFrameShape(QFrame::NoFrame);
  mask->setBackgroundRole(QPalette::Base);
  mask->setAutoFillBackground(true);
  // Shares the line edit's place: a layout skips hidden widgets, so whichever of the two is shown
  // gets the room.
  layout->addWidget(mask, 30);

  clearBtn = CreateClearButton(this);
  layout->addWidget(clearBtn, 0, Qt::AlignRight | Qt::AlignVCenter);

  connect(clearBtn, &QPushButton::clicked, this, &UIClearableDateEdit::clearText);
  connect(lineEdit(), &QLineEdit::textChanged, this, &UIClearableDateEdit::handleTextChanged);
  connect(this, &QDateEdit::dateChanged, this, &UIClearableDateEdit::handleDateChanged);
  mask->installEventFilter(this);
}

void UIClearableDateEdit::showSet(bool set) {
  lineEdit()->setVisible(set);
  clearBtn->setVisible(set);
  mask->setVisible(!set);
}

void UIClearableDateEdit::handleTextChanged(const QString& text) { showSet(!text.isEmpty()); }

void UIClearableDateEdit::handleDateChanged(const QDate& date) {
  showSet(!textFromDateTime(QDateTime(date, time())).isEmpty());
}

void UIClearableDateEdit::clearText() {
  showSet(false);
  setDate(QDate());
  emit textCleared();
}

void UIClearableDateEdit::setSpecDate(const QDate& d) {
  setDate(d);
  // This has to follow setDate, whose change signals can show the line edit again. The minimum
  // date counts as empty too: 1970-01-01 set here is read back as null by specDate.
  if (d.isNull() || d == minimumDate()) {
    lineEdit()->hide();
    mask->show();
  }
}

// isHidden and not isVisible, because the latter is also false while the parent window is not
// shown.
QDate UIClearableDateEdit::specDate() const { return mask->isHidden() ? date() : QDate(); }

bool UIClearableDateEdit::eventFilter(QObject* watched, QEvent* event) {
  if (watched == mask) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
        if (lineEdit()->isHidden()) {
          setDate(QDate::currentDate());
          // Shown by hand, because setDate sends no signal when the stored date is already today.
          lineEdit()->show();
          clearBtn->show();
        }
        mask->hide();
        return true;
      default:
        break;
    }
  }
  return QDateEdit::eventFilter(watched, event);
}

void UIClearableDateEdit::keyPressEvent(QKeyEvent* event) {
  showSet(true);
  QDateEdit::keyPressEvent(event);
  if (wantsReturnKey && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
    emit returnPressed();
    // The spin box base leaves Return ignored; accepting it keeps it from a parent dialog's
    // default button.
    event->accept();
  }
  updateLineEditGeometry();
}

void UIClearableDateEdit::updateLineEditGeometry() { lineEdit()->updateGeometry(); }

void UIClearableDateEdit::resizeEvent(QResizeEvent* event) { resize(event->size()); }

QSize UIClearableDateEdit::sizeHint() const { return lineEdit()->sizeHint() + QSize(buttonsWidth, 0); }

QSize UIClearableDateEdit::minimumSizeHint() const {
  int v = style()->pixelMetric(QStyle::PM_FocusFrameVMargin, nullptr, this);
  if (Platform::ID() == Platform::MacID) v *= 2;
  return lineEdit()->minimumSizeHint() + QSize(buttonsWidth, v);
}
