/*
 * Lets the user pick one kind of revision specifier and enter its value, and turns that choice
 * into a file spec limit and back. For each requested kind, set adds a page to the stack and a row
 * to the combo together, so a row number means the same in both. A user's choice reaches
 * changeSelection, which turns the stack and tells the owner; limit reads the fields of the
 * combo's current row. setLimit, drops and a linked leader end in changeSelection too.
 */
#include "desktop/widgets/uicombooptions.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>

#include "desktop/gui/iconmanager.h"
#include "desktop/gui/views/qxvmime.h"
#include "desktop/obj/formlistfilter.h"
#include "desktop/obj/object.h"
#include "desktop/shell/features.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/widgets/uilineedit.h"
#include "desktop/widgets/uilistentry.h"

namespace {

// 5 March 2024, 14:07:09 becomes 2024/03/05:14:07:09.
const char kDateFormat[] = "yyyy/MM/dd:hh:mm:ss";

// Pages are built in this order, so the combo's rows stand in it too.
const UIComboOptions::IndexType kBuildOrder[] = {
    UIComboOptions::HaveIndex, UIComboOptions::RevisionIndex, UIComboOptions::ChangeIndex,
    UIComboOptions::DateIndex, UIComboOptions::LabelIndex,    UIComboOptions::ClientIndex,
};

// Ties the two enums together: DateIndex is 3, and 1 shifted by 3 is 8, which is DateOption. A new
// kind needs its option at the matching bit, or set would build the wrong page.
unsigned OptionOf(UIComboOptions::IndexType kind) { return 1u << kind; }

// A decimal revision of at least 1, or one of the revision names.
bool IsRevisionText(const QString& text) {
  if (text == QLatin1String("0") || text == QLatin1String("none") || text == QLatin1String("have") ||
      text == QLatin1String("head"))
    return true;
  // An empty text would pass the digit loop and then fail to parse, which the last line counts as
  // a revision.
  if (text.isEmpty()) return false;
  for (QChar c : text)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  // "12" parses to 12 and is taken; "00" parses to 0 and is refused, since just the exact text "0"
  // is let through above.
  bool ok = false;
  const qulonglong n = text.toULongLong(&ok);
  // Digits too many for a number are still a revision the server judges.
  return !ok || n >= 1;
}

}  // namespace

// Starts with no kinds until set is called. Qt emits the combo's activated signal for user choices
// only, so code here that moves the combo must call changeSelection itself if owners are to hear
// of it.
UIComboOptions::UIComboOptions(Shell::Workspace* ws, QWidget* parent)
    : QObject(parent), parentWidget(parent), workspace(ws), combo(new QComboBox(parent)),
      stack(new QStackedWidget(parent)), browseLabel(tr("&Browse...")) {
  combo->setObjectName(QStringLiteral("optionsCombo"));
  combo->setEditable(false);
  combo->setDuplicatesEnabled(false);
  combo->setAcceptDrops(true);
  stack->setObjectName(QStringLiteral("optionsStack"));
  stack->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  stack->setAcceptDrops(true);
  connect(combo, QOverload<int>::of(&QComboBox::activated), this, &UIComboOptions::changeSelection);
}

// Pages are built on first request and kept, so clearing a bit changes isSet but removes no row. A
// later call appends: set(9, true) gives revision row 0 and date row 1, and set(2, true) after it
// puts the changelist at row 2.
void UIComboOptions::set(unsigned bits, bool on) {
  if (on)
    options |= bits;
  else
    options &= ~bits;
  // Bits of a feature that is off are dropped even when just asked for, so isSet answers false and
  // no page is built. Without a workspace or its features nothing is masked.
  const Gui::Features* features = workspace ? workspace->features() : nullptr;
  if (features && !features->isFeatureEnabled(Gui::Features::LABELING)) options &= ~unsigned(LabelOption);
  if (features && !features->isFeatureEnabled(Gui::Features::CLIENTS)) options &= ~unsigned(ClientOption);
  for (IndexType kind : kBuildOrder)
    if ((options & OptionOf(kind)) && !pages[kind]) build(kind);
}

QWidget* UIComboOptions::newPage(const char* name, int spacing) {
  auto* page = new QWidget(parentWidget);
  page->setObjectName(QLatin1String(name));
  auto* layout = new QHBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  if (spacing >= 0) layout->setSpacing(spacing);
  return page;
}

// Fills the page in pages[kind], so build must store it first. The button takes the browse label
// as it stands now; a later setBrowseLabel does not reach it. A change of the text, typed or set
// by code, emits activated.
UIListEntry* UIComboOptions::buildEntry(IndexType kind, const char* editName, const char* buttonName,
                                        const char* entryName) {
  QWidget* page = pages[kind];
  auto* edit = new UILineEdit(page, editName);
  auto* button = new QPushButton(browseLabel, page);
  button->setObjectName(QLatin1String(buttonName));
  button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  page->layout()->addWidget(edit);
  page->layout()->addWidget(button);
  connect(edit, &QLineEdit::textChanged, this, &UIComboOptions::activated);
  return new UIListEntry(edit, button, page, nullptr, entryName, false);
}

void UIComboOptions::build(IndexType kind) {
  QString text;
  QIcon icon;
  switch (kind) {
    case RevisionIndex: {
      QWidget* page = pages[kind] = newPage("revisionWidget", -1);
      revisionEdit = new UILineEdit(page, "revisionEdit");
      revisionEdit->init(false, false, 0);
      revisionEdit->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
      auto* hint = new QLabel(tr("  Enter revision number"), page);
      hint->setObjectName(QStringLiteral("revNumberLabel"));
      page->layout()->addWidget(revisionEdit);
      page->layout()->addWidget(hint);
      connect(revisionEdit, &QLineEdit::textChanged, this, &UIComboOptions::activated);
      text = Obj::Object::ObjectTypeString(Obj::FILE_REVISION);
      icon = QIcon(QStringLiteral(":/revision_icon_base.png"));
      break;
    }
    case ChangeIndex: {
      QWidget* page = pages[kind] = newPage("changeHolder", 6);
      changeEntry = buildEntry(kind, "changeEdit", "changeBrowse", "changeEntry");
      changeEntry->field()->setValidator(new QIntValidator(1, kMaxChange, parentWidget));
      page->setMinimumHeight(page->findChild<QPushButton*>(QStringLiteral("changeBrowse"))->height());
      changeEntry->init(workspace, Obj::CHANGE, Obj::FormListFilter::CurrentUserQuery(), true,
                        UILineEdit::AcceptChange);
      text = tr("Changelist");
      icon = QIcon(Gui::IconManager::FormIcon(Obj::CHANGE));
      break;
    }
    case ClientIndex:
      pages[kind] = newPage("clientHolder", 6);
      clientEntry = buildEntry(kind, "clientEdit", "clientBrowse", "clientEntry");
      clientEntry->init(workspace, Obj::CLIENT, Obj::FormListFilter::CurrentUserQuery(), true,
                        UILineEdit::AcceptClient);
      text = tr("Workspace");
      icon = QIcon(Gui::IconManager::FormIcon(Obj::CLIENT));
      break;
    case DateIndex: {
      QWidget* page = pages[kind] = newPage("dateHolder", -1);
      dateEdit = new QDateTimeEdit(QDateTime::currentDateTime(), page);
      dateEdit->setObjectName(QStringLiteral("dateEdit"));
      dateEdit->setMinimumDate(QDate(1970, 1, 1));
      static_cast<QHBoxLayout*>(page->layout())->addWidget(dateEdit);
      static_cast<QHBoxLayout*>(page->layout())->addStretch(100);
      connect(dateEdit, &QDateTimeEdit::dateTimeChanged, this, &UIComboOptions::activated);
      text = tr("Date/Time");
      icon = QIcon(QStringLiteral(":/datetime.png"));
      break;
    }
    case LabelIndex:
      pages[kind] = newPage("labelHolder", 6);
      labelEntry = buildEntry(kind, "labelEdit", "labelBrowse", "labelEntry");
      labelEntry->init(workspace, Obj::LABEL, Query(), true, UILineEdit::AcceptLabel);
      text = tr("Label");
      icon = QIcon(Gui::IconManager::FormIcon(Obj::LABEL));
      break;
    // Have takes no value, but it still needs an empty page to keep the stack's rows level with
    // the combo's.
    case HaveIndex:
      pages[kind] = new QWidget(parentWidget);
      pages[kind]->setObjectName(QStringLiteral("haveHolder"));
      text = tr("Have");
      break;
  }
  stack->addWidget(pages[kind]);
  combo->addItem(icon, text, int(kind));
}

int UIComboOptions::rowOf(IndexType kind) const { return pages[kind] ? stack->indexOf(pages[kind]) : -1; }

// Goes from row to page to kind by comparing pointers. With just changelist and date built, row 0
// gives ChangeIndex (1) and row 1 gives DateIndex (3).
int UIComboOptions::kindAt(int row) const {
  if (row < 0 || row >= stack->count()) return -1;
  QWidget* page = stack->widget(row);
  for (int kind = 0; kind < kKinds; ++kind)
    if (pages[kind] == page) return kind;
  return -1;
}

// Moves the combo and stack silently: owners get neither optionsChanged nor activated. A kind
// without a page leaves the stack alone and sets the combo to -1, after which mode falls back to
// RevisionIndex and limit returns a default limit.
void UIComboOptions::setMode(IndexType kind) {
  const int row = rowOf(kind);
  const QSignalBlocker blockCombo(combo);
  const QSignalBlocker blockStack(stack);
  if (row >= 0) stack->setCurrentIndex(row);
  combo->setCurrentIndex(row);
}

UIComboOptions::IndexType UIComboOptions::mode() const {
  const int kind = kindAt(combo->currentIndex());
  return kind < 0 ? RevisionIndex : IndexType(kind);
}

void UIComboOptions::changeSelection(int index) {
  // The stack turns before the signals go out, so listeners find the new page showing.
  // optionsChanged carries the kind, not the row; activated follows even when the row has no kind.
  if (index >= 0 && index < stack->count()) stack->setCurrentIndex(index);
  const int kind = kindAt(index);
  if (kind >= 0) emit optionsChanged(kind);
  emit activated();
}

// The index is the leader's row, used unchanged, so both objects must have built their kinds in
// the same order as well.
void UIComboOptions::onLeaderActivated(int index) {
  combo->setCurrentIndex(index);
  changeSelection(index);
}

Op::FileSpecLimit UIComboOptions::limit() const {
  const auto entryLimit = [](UIListEntry* entry, Op::LimitType type) {
    const QString text = entry ? entry->currentText() : QString();
    return text.isEmpty() ? Op::FileSpecLimit() : Op::FileSpecLimit(type, text, Op::OperatorNone);
  };
  switch (kindAt(combo->currentIndex())) {
    case RevisionIndex: {
      // text() returns a copy, so "#12" is read as "12" while the field keeps what was typed.
      const QString text = revisionEdit->text().remove(QLatin1Char('#'));
      if (!IsRevisionText(text)) return Op::FileSpecLimit();
      return Op::FileSpecLimit(Op::RevisionLimit, text, Op::OperatorNone);
    }
    case ChangeIndex: return entryLimit(changeEntry, Op::ChangeLimit);
    case ClientIndex: return entryLimit(clientEntry, Op::ClientLimit);
    case LabelIndex: return entryLimit(labelEntry, Op::LabelLimit);
    case DateIndex: {
      const QDateTime when = dateEdit->dateTime();
      if (!when.isValid()) return Op::FileSpecLimit();
      return Op::FileSpecLimit(Op::DateLimit, when.toString(QLatin1String(kDateFormat)), Op::OperatorNone);
    }
    case HaveIndex: return Op::FileSpecLimit::Have;
    default: return Op::FileSpecLimit();
  }
}

// Looks at the first limit only. A null limit, a type without a case here or a kind without a page
// changes nothing and emits nothing.
void UIComboOptions::setLimit(const Op::FileSpecLimit& limit) {
  if (limit.isNull()) return;
  const QString value = limit.limit(0).trimmed();
  int kind = -1;
  switch (limit.type(0)) {
    case Op::HeadLimit: kind = RevisionIndex; break;
    case Op::HaveLimit: kind = HaveIndex; break;
    case Op::RevisionLimit:
      // A changed text emits activated at once, while the combo is still on its old row, so a
      // listener that calls limit at that moment may get the former kind. changeSelection emits
      // again after the row has moved.
      if (revisionEdit) revisionEdit->setText(value);
      kind = RevisionIndex;
      break;
    case Op::ChangeLimit:
      if (changeEntry) changeEntry->setCurrentText(value);
      kind = ChangeIndex;
      break;
    case Op::ClientLimit:
      if (clientEntry) clientEntry->setCurrentText(value);
      kind = ClientIndex;
      break;
    case Op::LabelLimit:
      if (labelEntry) labelEntry->setCurrentText(value);
      kind = LabelIndex;
      break;
    case Op::DateLimit: kind = DateIndex; break;
    default: return;
  }
  const int row = rowOf(IndexType(kind));
  if (row < 0) return;
  combo->setCurrentIndex(row);
  changeSelection(row);
}

QDateTime UIComboOptions::dateTime() const { return dateEdit ? dateEdit->dateTime() : QDateTime(); }

void UIComboOptions::enable(bool on) {
  combo->setEnabled(on);
  for (UIListEntry* entry : {changeEntry, clientEntry, labelEntry})
    if (entry) entry->setEnabled(on);
  if (pages[DateIndex]) pages[DateIndex]->setEnabled(on);
  if (pages[RevisionIndex]) pages[RevisionIndex]->setEnabled(on);
}

void UIComboOptions::enableInputValidation(bool on) {
  if (clientEntry) clientEntry->enableInputValidation(on);
  if (labelEntry) labelEntry->enableInputValidation(on);
}

void UIComboOptions::show() {
  combo->show();
  stack->show();
}

void UIComboOptions::hide() {
  combo->hide();
  stack->hide();
}

// The layout reparents the combo and the stack to the holder, so from here on they are destroyed
// with it.
QWidget* UIComboOptions::defaultLayedOutWidget() {
  auto* holder = new QWidget(parentWidget);
  auto* layout = new QHBoxLayout(holder);
  layout->setSpacing(6);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(combo);
  layout->addWidget(stack);
  return holder;
}

// Just the user's choices in the leader's combo are followed, since setMode and setLimit on the
// leader do not emit that combo's activated signal. A second call with the same leader would
// connect again and run the slot twice per choice.
void UIComboOptions::setIsLinked(UIComboOptions* leader) {
  combo->hide();
  disconnect(combo, QOverload<int>::of(&QComboBox::activated), this, &UIComboOptions::changeSelection);
  if (leader)
    connect(leader->combo, QOverload<int>::of(&QComboBox::activated), this, &UIComboOptions::onLeaderActivated);
}

namespace {

// One change, label or workspace, alone in the payload.
const Gui::QXVMime* DroppableSpec(const QMimeData* data) {
  auto* mime = qobject_cast<const Gui::QXVMime*>(data);
  if (!mime || !mime->isObject()) return nullptr;
  return mime->isChange() || mime->isLabel() || mime->isClient() ? mime : nullptr;
}

}  // namespace

void UIComboOptions::dragEnterEvent(QDragEnterEvent* event) {
  if (DroppableSpec(event->mimeData()))
    event->acceptProposedAction();
  else
    event->ignore();
}

void UIComboOptions::dropEvent(QDropEvent* event) {
  const Gui::QXVMime* mime = DroppableSpec(event->mimeData());
  if (!mime) {
    event->ignore();
    return;
  }
  // DroppableSpec lets three kinds through, so what is neither change nor client is a label. A new
  // kind there needs its own branch here.
  if (mime->isChange())
    setLimit(Op::FileSpecLimit(Op::ChangeLimit, mime->getChange()->name(), Op::OperatorNone));
  else if (mime->isClient())
    setLimit(Op::FileSpecLimit(Op::ClientLimit, mime->getClient()->name(), Op::OperatorNone));
  else
    setLimit(Op::FileSpecLimit(Op::LabelLimit, mime->getLabel()->name(), Op::OperatorNone));
  event->acceptProposedAction();
  emit objectDropped(true);
}
