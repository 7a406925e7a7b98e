#include "desktop/windows/file/uifilecombooptions.h"

#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QStackedWidget>

#include "desktop/gui/iconmanager.h"
#include "desktop/gui/views/qxvmime.h"
#include "desktop/obj/formlistfilter.h"
#include "desktop/widgets/queryeditor.h"
#include "desktop/widgets/queryeditordelegate.h"
#include "desktop/widgets/sentencekeyedit.h"
#include "desktop/widgets/specnameedit.h"
#include "desktop/widgets/uiclearabledateedit.h"
#include "desktop/widgets/uilineedit.h"
#include "desktop/widgets/uilistentry.h"

namespace {

const QString kDateFormat = QStringLiteral("yyyy/M/d");
const QString kHead = QStringLiteral("#head");
const QString kRange = QStringLiteral("<=>");
const int kMaxChange = 2000000000;
const int kRowHeight = 23;

QHBoxLayout* NewRow(QWidget* page) {
  auto* layout = new QHBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  return layout;
}

QString SimplifiedName(QWidget* w) {
  auto* edit = qobject_cast<SpecNameEdit*>(w);
  return edit ? edit->specName().simplified() : QString();
}

QDate DateOf(QWidget* w) {
  auto* edit = qobject_cast<UIClearableDateEdit*>(w);
  return edit ? edit->specDate() : QDate();
}

}  // namespace

QString QueryTypeDebugString(Query::Type type) {
  switch (type) {
    case Query::TypeCompound:
      return QStringLiteral("COMPOUND");
    case Query::TypeComparison:
      return QStringLiteral("COMPARISON");
    default:
      return QStringLiteral("UNKNOWN");
  }
}

QString DebugPathString(Query::Type type, const QStringList& path) {
  return QStringLiteral("%1/%2").arg(QueryTypeDebugString(type), path.join(QLatin1Char('.')));
}

UIFileComboOptions::UIFileComboOptions(Shell::Workspace* ws, QWidget* parent, QueryEditor* queryEditor,
                                       const char* name, Qt::WindowFlags flags)
    : QWidget(parent, flags), workspace(ws), editor(queryEditor) {
  setObjectName(name ? QString::fromLatin1(name) : QString());
  auto* layout = new QHBoxLayout(this);
  combo = new QComboBox(this);
  combo->setObjectName(QStringLiteral("optionsCombo"));
  stack = new QStackedWidget(this);
  stack->setObjectName(QStringLiteral("optionsStack"));
  combo->setEditable(false);
  combo->setDuplicatesEnabled(false);
  combo->setMaxVisibleItems(20);
  combo->setMaximumHeight(kRowHeight);
  stack->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  layout->setSpacing(6);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(combo);
  layout->addWidget(stack);
  connect(combo, QOverload<int>::of(&QComboBox::activated), this, &UIFileComboOptions::changeSelection);
  setAcceptDrops(true);
}

void UIFileComboOptions::set(unsigned bits, bool on) {
  if (on)
    options |= bits;
  else
    options &= ~bits;
  if (options & ChangeOption) createChange();
  if (options & DateOption) createDate();
}

SentenceKeyEdit* UIFileComboOptions::comparisonEditor(const QString& property) {
  QueryEditorDelegate* delegate = editor ? editor->delegate() : nullptr;
  const QStringList keys =
      delegate ? delegate->allowedSentenceKeys(editor, Query::TypeComparison, {property}) : QStringList();
  auto* selector = new SentenceKeyEdit(editor);
  selector->setObjectName(DebugPathString(Query::TypeComparison, {property}));
  QList<SentenceKeyEdit::Entry> entries;
  for (const QString& key : keys) {
    QString display = key;
    const QVariant shown = delegate->displayableValue(editor, Query::TypeComparison, {property, key});
    if (shown.canConvert<QString>()) {
      display = shown.toString();
    } else {
      display = QStringLiteral("<%1>").arg(key);
      const QByteArray type = shown.typeName() ? QByteArray(shown.typeName()) : QByteArray("Void");
      qWarning("Received QVariant of type '%s' as a displayableValue for the path '%s'. QueryEditorDelegate must "
               "return a QString because it returned multiple sentence keys for the sentence key path '%s'. The %s "
               "item has been replaced in the QueryEditor with \"<%s>\".",
               type.constData(), qPrintable(DebugPathString(Query::TypeComparison, {property, key})),
               qPrintable(DebugPathString(Query::TypeComparison, {property})), type.constData(), qPrintable(key));
    }
    entries.append({key, display});
  }
  selector->setEntries(entries);
  if (!keys.isEmpty()) selector->setCurrentKey(keys.first());
  selector->setMaximumHeight(kRowHeight);
  connect(selector, &SentenceKeyEdit::currentKeyChanged, this, &UIFileComboOptions::operatorComboChanged);
  return selector;
}

void UIFileComboOptions::createChange() {
  if (changeEntry) return;
  changePage = new QWidget(stack);
  changePage->setObjectName(QStringLiteral("changeHolder"));
  QHBoxLayout* row = NewRow(changePage);
  SentenceKeyEdit* selector = comparisonEditor(QStringLiteral("Change"));
  row->addWidget(selector);
  changeValueStack = new QStackedWidget(changePage);
  changeValueStack->setObjectName(QStringLiteral("changeEditor"));
  row->addWidget(changeValueStack, 100);

  const auto newEdit = [this](QWidget* page, const char* name) {
    auto* edit = new SpecNameEdit(Obj::CHANGE, workspace, page);
    edit->setObjectName(QLatin1String(name));
    edit->setBrowseQuery(browseChangeQuery());
    edit->editField()->setValidator(new QIntValidator(1, kMaxChange, this));
    edit->editField()->consumeReturnKey = true;
    return edit;
  };

  changeValuePage = new QWidget(changeValueStack);
  changeValuePage->setObjectName(QStringLiteral("changeValueEditor"));
  SpecNameEdit* single = newEdit(changeValuePage, "changeEdit");
  setTabOrder(combo, single);
  NewRow(changeValuePage)->addWidget(single, 0);
  changeEntry = new UIListEntry(single->editField(), nullptr, changeValuePage, nullptr, nullptr, false);
  changeEntry->setObjectName(QStringLiteral("changeEntry"));
  changeEntry->init(workspace, Obj::CHANGE, Obj::FormListFilter::CurrentUserQuery(), true,
                    UILineEdit::AcceptMaskForObjectType(Obj::CHANGE));
  changeValueStack->addWidget(changeValuePage);
  row->setSpacing(6);

  changeRangePage = new QWidget(changeValueStack);
  changeRangePage->setObjectName(QStringLiteral("changesRange"));
  QHBoxLayout* range = NewRow(changeRangePage);
  SpecNameEdit* first = newEdit(changeRangePage, "changeEdit1");
  SpecNameEdit* second = newEdit(changeRangePage, "changeEdit2");
  range->addWidget(first, 200);
  range->addWidget(new QLabel(tr("and"), changeRangePage), 0);
  range->addWidget(second, 200);
  changeValueStack->addWidget(changeRangePage);

  changeValueStack->setCurrentIndex(0);
  stack->addWidget(changePage);
  combo->addItem(QIcon(Gui::IconManager::FormIcon(Obj::CHANGE)), tr("Changelist"));

  if (editor) connect(selector, &SentenceKeyEdit::currentKeyChanged, editor, &QueryEditor::textEdited);
  connect(single->editField(), &QLineEdit::textChanged, this, &UIFileComboOptions::activated);
  if (editor) {
    connect(single->editField(), &QLineEdit::textChanged, editor, &QueryEditor::textEdited);
    connect(single->editField(), &QLineEdit::returnPressed, editor, &QueryEditor::onApplyFilterRequested);
    for (SpecNameEdit* e : {first, second}) {
      connect(e->editField(), &QLineEdit::returnPressed, editor, &QueryEditor::onApplyFilterRequested);
      connect(e->editField(), &QLineEdit::textChanged, editor, &QueryEditor::textEdited);
    }
  }
}

void UIFileComboOptions::createDate() {
  if (datePage && dateEditor) return;
  datePage = new QWidget(stack);
  datePage->setObjectName(QStringLiteral("dateHolder"));
  QHBoxLayout* row = NewRow(datePage);
  SentenceKeyEdit* selector = comparisonEditor(QStringLiteral("Date"));
  row->addWidget(selector);
  dateValueStack = new QStackedWidget(datePage);
  dateValueStack->setObjectName(QStringLiteral("dateValueEditor"));
  row->addWidget(dateValueStack, 100);

  auto* single = new QWidget(dateValueStack);
  dateEditor = new UIClearableDateEdit(single);
  dateEditor->setObjectName(QStringLiteral("dateEdit"));
  NewRow(single)->addWidget(dateEditor, 0);
  dateValueStack->addWidget(single);

  dateRangePage = new QWidget(dateValueStack);
  dateRangePage->setObjectName(QStringLiteral("datesRange"));
  QHBoxLayout* range = NewRow(dateRangePage);
  auto* first = new UIClearableDateEdit(dateRangePage);
  first->setObjectName(QStringLiteral("dateEdit1"));
  auto* second = new UIClearableDateEdit(dateRangePage);
  second->setObjectName(QStringLiteral("dateEdit2"));
  range->addWidget(first, 200);
  range->addWidget(new QLabel(tr("and"), dateRangePage), 0);
  range->addWidget(second, 200);
  dateValueStack->addWidget(dateRangePage);

  for (UIClearableDateEdit* e : {dateEditor, first, second}) {
    e->setDate(QDate::currentDate());
    e->setMinimumDate(QDate(1970, 1, 1));
    e->setWantsReturnKey(true);
  }
  dateValueStack->setCurrentIndex(0);
  stack->addWidget(datePage);
  combo->addItem(QIcon(QStringLiteral(":/datetime.png")), tr("Date"));

  if (editor) connect(selector, &SentenceKeyEdit::currentKeyChanged, editor, &QueryEditor::textEdited);
  for (UIClearableDateEdit* e : {dateEditor, first, second}) {
    connect(e, &QDateEdit::dateChanged, this, &UIFileComboOptions::activated);
    if (!editor) continue;
    connect(e, &QDateEdit::dateChanged, editor, &QueryEditor::textEdited);
    connect(e, &UIClearableDateEdit::textCleared, editor, &QueryEditor::textEdited);
    connect(e, &UIClearableDateEdit::returnPressed, editor, &QueryEditor::onApplyFilterRequested);
  }
}

UIFileComboOptions::IndexType UIFileComboOptions::mode() const {
  QWidget* shown = stack->currentWidget();
  if (shown && shown == datePage) return DateIndex;
  return ChangeIndex;
}

void UIFileComboOptions::setMode(IndexType index) {
  QWidget* page = index == ChangeIndex ? changePage : index == DateIndex ? datePage : nullptr;
  const int row = page ? stack->indexOf(page) : -1;
  if (row >= 0) stack->setCurrentIndex(row);
  combo->setCurrentIndex(row);
}

QWidget* UIFileComboOptions::shownPage() const { return stack->currentWidget(); }

QString UIFileComboOptions::comparison() const {
  QWidget* page = shownPage();
  QLayout* layout = page ? page->layout() : nullptr;
  QLayoutItem* item = layout ? layout->itemAt(0) : nullptr;
  auto* selector = item ? qobject_cast<SentenceKeyEdit*>(item->widget()) : nullptr;
  return selector ? selector->currentKey() : QString();
}

void UIFileComboOptions::setComparison(const QString& key) {
  QWidget* page = shownPage();
  QLayout* layout = page ? page->layout() : nullptr;
  QLayoutItem* item = layout ? layout->itemAt(0) : nullptr;
  if (auto* selector = item ? qobject_cast<SentenceKeyEdit*>(item->widget()) : nullptr) selector->setCurrentKey(key);
}

QList<QWidget*> UIFileComboOptions::widgets() const { return {combo, stack}; }

void UIFileComboOptions::getRangeEditors(QWidget** first, QWidget** second) const {
  QWidget* page = mode() == DateIndex ? dateRangePage : changeRangePage;
  QLayout* layout = page ? page->layout() : nullptr;
  if (!layout) return;
  if (QLayoutItem* item = layout->itemAt(0)) *first = item->widget();
  if (QLayoutItem* item = layout->itemAt(2)) *second = item->widget();
}

QDate UIFileComboOptions::date() const { return dateEditor ? dateEditor->specDate() : QDate(); }

void UIFileComboOptions::setDate(const QDate& d) {
  if (dateEditor) dateEditor->setSpecDate(d);
}

void UIFileComboOptions::setDateRange(const QStringList& list) {
  if (!dateRangePage || list.isEmpty()) return;
  QWidget* first = nullptr;
  QWidget* second = nullptr;
  QLayout* layout = dateRangePage->layout();
  if (QLayoutItem* item = layout ? layout->itemAt(0) : nullptr) first = item->widget();
  if (QLayoutItem* item = layout ? layout->itemAt(2) : nullptr) second = item->widget();
  auto* a = qobject_cast<UIClearableDateEdit*>(first);
  auto* b = qobject_cast<UIClearableDateEdit*>(second);
  if (!a || !b) return;
  const QDate d = QDate::fromString(list.first(), kDateFormat);
  if (!d.isValid()) return;
  a->setSpecDate(d);
  b->setSpecDate(d);
}

QString UIFileComboOptions::currentText() const {
  const QString cmp = comparison();
  QWidget* first = nullptr;
  QWidget* second = nullptr;
  if (mode() == DateIndex) {
    if (cmp == kRange) {
      if (!dateRangePage) return QString();
      getRangeEditors(&first, &second);
      const QDate a = DateOf(first), b = DateOf(second);
      if (a.isNull() || b.isNull()) return QString();
      return QStringLiteral("%1,%2").arg(a.toString(kDateFormat), b.toString(kDateFormat));
    }
    const QDate d = date();
    return d.isNull() ? QString() : d.toString(kDateFormat);
  }
  if (cmp == kRange) {
    if (!changeRangePage) return QString();
    getRangeEditors(&first, &second);
    const QString a = SimplifiedName(first), b = SimplifiedName(second);
    if (a.isEmpty() || b.isEmpty()) return QString();
    return QStringLiteral("%1,%2").arg(a, b);
  }
  return changeEntry ? changeEntry->currentText() : QString();
}

void UIFileComboOptions::setCurrentText(const QString& text) {
  const QString cmp = comparison();
  QString value = text;
  QStringList parts;
  if (text.contains(QLatin1Char(','))) {
    parts = text.split(QLatin1Char(','), Qt::KeepEmptyParts);
    if (parts.size() == 2 && parts[1] == kHead) {
      parts.removeLast();
      value = parts.first();
    }
  }
  if (cmp == kRange) {
    if (parts.isEmpty()) parts.append(value);
    while (parts.size() < 2) parts.append(parts.first());
    QWidget* first = nullptr;
    QWidget* second = nullptr;
    getRangeEditors(&first, &second);
    if (!first || !second) return;
    if (mode() == ChangeIndex) {
      if (auto* e = qobject_cast<SpecNameEdit*>(first)) e->setSpecName(parts[0]);
      if (auto* e = qobject_cast<SpecNameEdit*>(second)) e->setSpecName(parts[1]);
    } else {
      if (auto* e = qobject_cast<UIClearableDateEdit*>(first)) e->setSpecDate(QDate::fromString(parts[0], kDateFormat));
      if (auto* e = qobject_cast<UIClearableDateEdit*>(second))
        e->setSpecDate(QDate::fromString(parts[1], kDateFormat));
    }
    return;
  }
  if (mode() == ChangeIndex) {
    if (changePage && changeEntry) changeEntry->setCurrentText(value);
  } else {
    setDate(QDate::fromString(value, kDateFormat));
  }
}

QString UIFileComboOptions::getOptionFilter() const {
  const QString cmp = comparison();
  QWidget* first = nullptr;
  QWidget* second = nullptr;
  if (mode() == DateIndex) {
    if (cmp == kRange) {
      getRangeEditors(&first, &second);
      const QDate a = DateOf(first), b = DateOf(second);
      if (a.isNull() || b.isNull()) return QString();
      return QStringLiteral("@%1:00:00,@%2:23:59").arg(a.toString(kDateFormat), b.toString(kDateFormat));
    }
    const QDate d = date();
    if (d.isNull()) return QString();
    const QString day = d.toString(kDateFormat);
    if (cmp == QLatin1String("=")) return QStringLiteral("@%1:00:00,@%1:23:59").arg(day);
    if (cmp == QLatin1String("<")) return QStringLiteral("@%1").arg(d.addDays(-1).toString(kDateFormat));
    if (cmp == QLatin1String("<=")) return QStringLiteral("@%1:23:59").arg(day);
    if (cmp == QLatin1String(">")) return QStringLiteral("@%1,#head").arg(d.addDays(1).toString(kDateFormat));
    if (cmp == QLatin1String(">=")) return QStringLiteral("@%1,#head").arg(day);
    return QString();
  }
  if (cmp == kRange) {
    if (!changeRangePage) return QString();
    getRangeEditors(&first, &second);
    const QString a = SimplifiedName(first), b = SimplifiedName(second);
    if (a.isEmpty() || b.isEmpty()) return QString();
    return QStringLiteral("@%1,@%2").arg(a, b);
  }
  const QString t = changeEntry && changePage ? changeEntry->currentText() : QString();
  if (t.isEmpty()) return QString();
  if (cmp == QLatin1String("<") || cmp == QLatin1String(">")) {
    // A text that is no positive number has no neighbour to name: "@-1" or
    // "@1,#head" would restrict to something the user never typed.
    bool ok = false;
    const qlonglong n = t.toLongLong(&ok, 10);
    if (!ok || n < 1) return QString();
    if (cmp == QLatin1String("<")) return QStringLiteral("@%1").arg(n - 1);
    return QStringLiteral("@%1,#head").arg(n + 1);
  }
  if (cmp == QLatin1String("<=")) return QStringLiteral("@%1").arg(t);
  if (cmp == QLatin1String(">=")) return QStringLiteral("@%1,#head").arg(t);
  return QStringLiteral("@%1,@%1").arg(t);
}

Query UIFileComboOptions::browseChangeQuery() {
  return Query::ComparisonQuery(QStringLiteral("User"), Query::ComparisonTypeEqualTo, QVariant(QString()));
}

void UIFileComboOptions::changeSelection(int index) {
  stack->setCurrentIndex(index);
  QWidget* page = stack->widget(combo->currentIndex());
  if (page && page == changePage) emit optionsChanged(ChangeIndex);
  if (page && page == datePage) emit optionsChanged(DateIndex);
  emit activated();
}

void UIFileComboOptions::operatorComboChanged(const QString& key) {
  QStackedWidget* values = mode() == DateIndex ? dateValueStack : changeValueStack;
  if (values) values->setCurrentIndex(key == kRange ? 1 : 0);
}

void UIFileComboOptions::enable(bool on) {
  combo->setEnabled(on);
  for (QWidget* page : {changePage, datePage})
    if (page) page->setEnabled(on);
}

void UIFileComboOptions::dragEnterEvent(QDragEnterEvent* event) {
  const auto* mime = qobject_cast<const Gui::QXVMime*>(event->mimeData());
  if (mime && mime->isChange())
    event->accept();
  else
    event->ignore();
}

void UIFileComboOptions::dropEvent(QDropEvent* event) {
  const auto* mime = qobject_cast<const Gui::QXVMime*>(event->mimeData());
  if (!mime || !mime->isChange()) return;
  event->accept();
  emit objectDropped(true);
}
