/*
 * Lays a line edit and a clear button inside a combo box with a layout of its own, in place of the
 * combo's built-in placement. The constructor measures the arrow once, and the margins and size
 * hints leave room for it. Text changes drive the button's visibility, and a click on it runs
 * clearText, which empties the field, drops the current item and tells listeners. After key
 * presses and picks from the list the layout is told to look at the edit again.
 */
#include "desktop/widgets/uiclearablecombobox.h"

#include <QCompleter>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QStringListModel>
#include <QStyle>
#include <QStyleOptionComboBox>

#include "desktop/core/util/platform.h"
#include "desktop/widgets/uilineedit.h"

static void InitFieldResources() { Q_INIT_RESOURCE(fields); }

QPushButton* CreateClearButton(QWidget* parent) {
  InitFieldResources();
  QPushButton* button = new QPushButton(parent);
  button->setObjectName(QStringLiteral("clear"));
  const QPixmap image(QStringLiteral(":/clear_icon.png"));
  if (image.isNull()) {
    button->setText(QStringLiteral("x"));
    button->setMaximumSize(16, 16);
  } else {
    button->setIcon(QIcon(image));
    button->setIconSize(image.size());
    button->setMaximumSize(image.size());
  }
  // The field keeps the keyboard focus when the button is clicked.
  button->setFocusPolicy(Qt::NoFocus);
  button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  button->setFlat(true);
  button->setCursor(Qt::ArrowCursor);
  return button;
}

ccbHBoxLayout::ccbHBoxLayout(UIClearableComboBox* o) : QHBoxLayout(o), owner(o) {}

// Margins wider than the widget turn the contents rectangle negative; normalized makes its size
// usable again.
QSize ccbHBoxLayout::minimumSize() const { return contentsRect().normalized().size(); }

UIClearableComboBox::UIClearableComboBox(QWidget* parent) : MostRecentCombo(parent) {
  QStyleOptionComboBox option;
  initStyleOption(&option);
  arrowWidth = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this).width();
  const int fw = style()->pixelMetric(QStyle::PM_ComboBoxFrameWidth, &option, this);

  ccbHBoxLayout* layout = new ccbHBoxLayout(this);
  layout->setSizeConstraint(QLayout::SetMinimumSize);
  layout->setSpacing(2);
  if (Platform::ID() == Platform::MacID) {
    const int h = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, &option, this);
    const int v = style()->pixelMetric(QStyle::PM_FocusFrameVMargin, &option, this);
    layout->setContentsMargins(fw + h, v + 1, arrowWidth, v);
  } else {
    // With a frame of 2 and an arrow of 18 the margins are 4, 2, 22 and 2, so the button ends left
    // of the arrow.
    layout->setContentsMargins(2 * fw, fw, 2 * fw + arrowWidth, fw);
  }

  edit = new UILineEdit(this, "edit");
  edit->setFrame(false);
  edit->setBackgroundRole(QPalette::Base);
  edit->setMaximumHeight(16);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setMinimumHeight(edit->height());
  setLineEdit(edit);
  layout->addWidget(edit, 1);
  // The completer comes with setLineEdit, so this has to follow it; by default it would ignore
  // case.
  if (completer()) completer()->setCaseSensitivity(Qt::CaseSensitive);

  clearBtn = CreateClearButton(this);
  layout->addWidget(clearBtn, 0, Qt::AlignLeft | Qt::AlignVCenter);
  clearBtn->hide();

  connect(clearBtn, &QPushButton::clicked, this, &UIClearableComboBox::clearText);
  connect(edit, &QLineEdit::textChanged, this, &UIClearableComboBox::handleTextChanged);
  connect(this, QOverload<int>::of(&QComboBox::activated), this, &UIClearableComboBox::updateLineEditGeometry);
}

void UIClearableComboBox::handleTextChanged(const QString& text) { clearBtn->setVisible(!text.isEmpty()); }

void UIClearableComboBox::clearText() {
  edit->clear();
  clearBtn->hide();
  setCurrentIndex(-1);
  // Sent last, so listeners find the field empty and no item current. It goes out even if the
  // field was empty before.
  emit textCleared();
}

void UIClearableComboBox::updateLineEditGeometry() { edit->updateGeometry(); }

QStringListModel* UIClearableComboBox::useListModel() {
  // Items and completions share this one model, so a change to its strings shows in both.
  auto* model = new QStringListModel(this);
  setModel(model);
  if (QCompleter* c = completer()) {
    c->setCaseSensitivity(Qt::CaseSensitive);
    c->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    c->setModel(model);
  }
  return model;
}

void UIClearableComboBox::keyPressEvent(QKeyEvent* event) {
  MostRecentCombo::keyPressEvent(event);
  updateLineEditGeometry();
}

void UIClearableComboBox::resizeEvent(QResizeEvent* event) {
  // Not the combo's own handling: the layout places the edit and button.
  resize(event->size());
}

QSize UIClearableComboBox::sizeHint() const {
  const int fw = style()->pixelMetric(QStyle::PM_ComboBoxFrameWidth, nullptr, this);
  // An edit hint of 100 by 20 with a frame of 2 and an arrow of 18 gives 122 by 24.
  return edit->sizeHint() + QSize(2 * fw + arrowWidth, 2 * fw);
}

QSize UIClearableComboBox::minimumSizeHint() const {
  const int fw = style()->pixelMetric(QStyle::PM_ComboBoxFrameWidth, nullptr, this);
  int v = style()->pixelMetric(QStyle::PM_FocusFrameVMargin, nullptr, this);
  if (Platform::ID() == Platform::MacID) v *= 2;
  return edit->minimumSizeHint() + QSize(arrowWidth + 2 * fw, v);
}
