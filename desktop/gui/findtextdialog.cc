#include "desktop/gui/findtextdialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "desktop/core/util/platform.h"
#include "desktop/gui/dialogbuttonbox.h"
#include "desktop/gui/dialogutil.h"
#include "desktop/gui/findable.h"

FindKeywordWidgetGroup::FindKeywordWidgetGroup(QObject* parent)
    : QObject(parent),
      wholeWord(new QCheckBox(FindTextDialog::tr("Match &whole word only"))),
      ignoreCase(new QCheckBox(FindTextDialog::tr("&Ignore case"))),
      keyword(new QComboBox),
      status(new QLabel) {
  wholeWord->setObjectName(QStringLiteral("wholeWord"));
  ignoreCase->setObjectName(QStringLiteral("caseSensitive"));
  keyword->setObjectName(QStringLiteral("keyword"));
  status->setObjectName(QStringLiteral("statusLabel"));
}

FindKeywordWidgetGroup::~FindKeywordWidgetGroup() {
  // Widgets never laid out have no parent widget to delete them.
  for (QWidget* w : {static_cast<QWidget*>(wholeWord), static_cast<QWidget*>(ignoreCase),
                     static_cast<QWidget*>(keyword), static_cast<QWidget*>(status)}) {
    if (!w->parentWidget()) delete w;
  }
}

QString FindKeywordWidgetGroup::searchString() const { return keyword->currentText(); }

void FindKeywordWidgetGroup::setSearchString(const QString& text) { keyword->setEditText(text); }

QTextDocument::FindFlags FindKeywordWidgetGroup::findFlags(bool forward) const {
  QTextDocument::FindFlags flags;
  if (!forward) flags |= QTextDocument::FindBackward;
  if (!ignoreCase->isChecked()) flags |= QTextDocument::FindCaseSensitively;
  if (wholeWord->isChecked()) flags |= QTextDocument::FindWholeWords;
  return flags;
}

void FindKeywordWidgetGroup::updatePreviousSearchesList() {
  const QString text = searchString();
  const int old = keyword->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (old >= 0) keyword->removeItem(old);
  keyword->insertItem(0, text);
  keyword->setCurrentIndex(0);
}

FindTextDialog::FindTextDialog(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), containerString(tr("file")) {
  group = new FindKeywordWidgetGroup(this);
  setObjectName(QStringLiteral("FindTextDialog"));
  setWindowTitle(tr("Find"));

  grid = new QGridLayout(this);
  grid->setSizeConstraint(QLayout::SetFixedSize);
  status = group->statusLabel();
  status->setObjectName(QStringLiteral("status"));

  QLabel* findLabel = new QLabel(tr("&Find:"));
  findLabel->setObjectName(QStringLiteral("findLabel"));
  if (Platform::ID() == Platform::MacID) findLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  QComboBox* field = group->keywordField();
  findLabel->setBuddy(field);
  field->setEditable(true);
  field->setObjectName(QStringLiteral("findCombo"));
  field->setInsertPolicy(QComboBox::InsertAtBottom);
  QCompleter* completer = new QCompleter(field->model(), field);
  completer->setCaseSensitivity(Qt::CaseSensitive);
  field->setCompleter(completer);
  grid->addWidget(findLabel, 0, 0);
  grid->addWidget(field, 0, 1, 1, 4);

  group->caseSensitiveCheckBox()->setChecked(true);
  grid->addWidget(group->caseSensitiveCheckBox(), 1, 1);
  group->wholeWordCheckBox()->setObjectName(QStringLiteral("wholeWords"));
  grid->addWidget(group->wholeWordCheckBox(), 1, 2);
  grid->addWidget(status, 3, 1, 1, 4);

  QPushButton* previous = new QPushButton(tr("&Previous"));
  previous->setObjectName(QStringLiteral("previous"));
  QPushButton* next = new QPushButton(tr("&Next"));
  next->setObjectName(QStringLiteral("next"));
  QPushButton* close = new QPushButton(tr("Close"));
  close->setObjectName(QStringLiteral("close"));
  DialogButtonBox* box = new DialogButtonBox;
  box->setObjectName(QStringLiteral("buttonBox"));
  if (Platform::ID() == Platform::WindowsID) {
    box->addButton(previous, QDialogButtonBox::AcceptRole);
    box->addButton(next, QDialogButtonBox::AcceptRole);
  } else {
    box->addButton(next, QDialogButtonBox::AcceptRole);
    box->addButton(previous, QDialogButtonBox::AcceptRole);
  }
  box->addButton(close, QDialogButtonBox::RejectRole);
  next->setDefault(true);
  grid->addWidget(box, 4, 0, 1, 5);

  connect(next, &QPushButton::clicked, this, &FindTextDialog::findNext);
  connect(previous, &QPushButton::clicked, this, &FindTextDialog::findPrevious);
  connect(close, &QPushButton::clicked, this, &QDialog::close);
  connect(QApplication::clipboard(), &QClipboard::findBufferChanged, this, &FindTextDialog::findBufferChanged);

  copyFindBufferToField();
  if (Platform::ID() == Platform::MacID) close->hide();
}

Qt::WindowFlags FindTextDialog::StandardFlags() { return DialogUtil::ToolWindowFlags(); }

void FindTextDialog::setTargetObject(Findable* findable) {
  if (findable == target) return;
  if (target) target->disconnectFromBlockRectSignal(this);
  target = findable;
  if (target) target->connectToBlockRectSignal(this, "avoidCoveringRect");
  setEnabled(target != nullptr);
}

void FindTextDialog::setExtendedOptionsWidget(QWidget* widget) {
  if (widget == extendedOptions) return;
  delete extendedOptions;
  extendedOptions = widget;
  if (extendedOptions) grid->addWidget(extendedOptions, 2, 1, 1, 4);
}

QString FindTextDialog::searchString() const { return group->searchString(); }

void FindTextDialog::setSearchString(const QString& text) { group->setSearchString(text); }

void FindTextDialog::setContainerString(const QString& word) { containerString = word; }

void FindTextDialog::findNext() { setStatus(findWithCurrentParameters(true)); }

void FindTextDialog::findPrevious() { setStatus(findWithCurrentParameters(false)); }

FindTextDialog::Status FindTextDialog::findWithCurrentParameters(bool forward) {
  if (!target) return NotFound;
  copyFieldToFindBuffer();
  group->updatePreviousSearchesList();
  Findable::Options options;
  options.flags = group->findFlags(forward);
  options.wrapFlags = 0;
  options.extendedOptions = extendedOptions;
  const QString text = searchString();
  if (target->find(text, options)) return Found;
  options.wrapFlags |= Findable::WrapAround;
  if (!target->find(text, options)) return NotFound;
  return (options.flags & QTextDocument::FindBackward) ? WrappedToEnd : WrappedToBeginning;
}

void FindTextDialog::setStatus(Status outcome) {
  switch (outcome) {
    case Found:
      status->setText(QString());
      return;
    case NotFound:
      status->setText(tr("The search item was not found."));
      break;
    case WrappedToBeginning:
      status->setText(tr("Continuing search from beginning of %1").arg(containerString));
      break;
    case WrappedToEnd:
      status->setText(tr("Continuing search from end of %1").arg(containerString));
      break;
  }
  status->setStyleSheet(QStringLiteral("QLabel { color:red }"));
}

void FindTextDialog::copyFieldToFindBuffer() {
  QClipboard* clipboard = QApplication::clipboard();
  if (!clipboard->supportsFindBuffer()) return;
  clipboard->setText(searchString(), QClipboard::FindBuffer);
}

void FindTextDialog::copyFindBufferToField() {
  QClipboard* clipboard = QApplication::clipboard();
  if (!clipboard->supportsFindBuffer()) return;
  const QString text = clipboard->text(QClipboard::FindBuffer);
  if (!text.isEmpty()) setSearchString(text);
}

void FindTextDialog::findBufferChanged() { copyFindBufferToField(); }

void FindTextDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  group->keywordField()->setFocus();
}

void FindTextDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F3) {
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::NoModifier || mods == Qt::ControlModifier) {
      findNext();
      event->accept();
      return;
    }
    if (mods == Qt::ShiftModifier) {
      findPrevious();
      event->accept();
      return;
    }
  }
  QDialog::keyPressEvent(event);
}

void FindTextDialog::avoidCoveringRect(const QRect& match) {
  const QRect frame = frameGeometry();
  if (!frame.intersects(match)) return;
  QScreen* where = screen();
  const QRect available = where ? where->availableGeometry() : QRect();
  int x = match.left() - (frame.right() - frame.left()) - 11;
  if (x <= available.left()) x = match.right() + 10;
  move(x, frame.top());
}
