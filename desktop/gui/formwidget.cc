/*
 * Builds an editable form from a field description and moves values between it and a form object.
 * setFormDesc makes the items, sorts them into half-width and full-width ones and lays them out;
 * setForm leads to fillItems, directly or after validation, and save or applyData collects the
 * values again. Items are matched to form values by tag, while several special cases go by code.
 * The updating flag is set while a form's values are loaded, so that loading is not reported as an
 * edit. Static functions render the same fields as plain text or HTML without building widgets.
 */
#include "desktop/gui/formwidget.h"

#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPalette>
#include <QRegularExpression>
#include <QTimeZone>

#include "desktop/agents/formagents.h"
#include "desktop/core/util/dateutil.h"
#include "desktop/gui/codetextedit.h"
#include "desktop/gui/errordialog.h"
#include "desktop/gui/pmessagebox.h"
#include "desktop/gui/specfielditems.h"
#include "desktop/gui/formtitles.h"
#include "desktop/obj/group.h"
#include "desktop/obj/pendingchange.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/stream.h"
#include "desktop/op/context.h"
#include "desktop/op/protectssniffer.h"
#include "desktop/settings/platform.h"
#include "desktop/settings/prefsvalue.h"
#include "support/msgdm.h"

namespace Gui {

namespace {

// A form can hold this text as its name while the field shows nothing; isFormModified does not
// count that difference as an edit.
const char kNewSpecName[] = "x_new_spec_name_x";

bool IsDateItem(const WidgetItem* item) { return item->type() == Op::FormDesc::Date; }

// Both conditions count: an "Options" line without values, or a line with values under another
// name, is not made into check boxes.
bool IsCheckList(const Op::FormDesc::Element& e) {
  return e.name() == QLatin1String("Options") && !e.values().isEmpty();
}

bool IsComment(const Op::FormDesc::Element& e) { return e.isReadOnly() && !e.preset().isEmpty(); }

QStringList FormValue(const Ptr<Obj::Form>& form, const QString& name) { return form->value(name).toStringList(); }

// The first string of a date field as the user reads it; a text that is no
// count of seconds stays as it is.
void DateForDisplay(QStringList& value) {
  if (value.isEmpty()) return;
  const QString shown = DateUtility::FormatDate(value.first());
  if (!shown.isNull()) value[0] = shown;
}

}  // namespace

FormWidget::FormWidget(QWidget* parent) : QScrollArea(parent) {
  // Needed for formModified to carry its argument over a queued connection.
  qRegisterMetaType<Gui::FormWidget::FieldChanges>();
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::NoFocus);
  inner = new QWidget();
  inner->setObjectName(QStringLiteral("InnerWidget for QScrollArea"));
  inner->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  grid = new QGridLayout(inner);
  // The columns are caption, field, caption, field. Only the field columns stretch, so the spare
  // width is shared between them.
  grid->setColumnStretch(0, 0);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(2, 0);
  grid->setColumnStretch(3, 1);
  setWidget(inner);
  setWidgetResizable(true);
  applyHiddenSettings();
  finder = new MultiFindController();
}

FormWidget::~FormWidget() {
  qDeleteAll(mItems);
  delete finder;
}

void FormWidget::applyHiddenSettings() {
  if (Prefs::ValueSetDefault<bool>(Prefs::FQ("ApplicationSettings.xml:Forms/UseWhiteBackground"), false)) {
    QPalette p = inner->palette();
    // A plain child widget does not paint its own background, so the new brush shows only together
    // with setAutoFillBackground.
    p.setBrush(inner->backgroundRole(), palette().brush(QPalette::Base));
    inner->setPalette(p);
    inner->setAutoFillBackground(true);
  }
  // -1 stands for no preference and leaves the style's own spacing.
  const int border = Prefs::ValueSetDefault<int>(Prefs::FQ("ApplicationSettings.xml:Forms/BorderThickness"), -1);
  if (border != -1) grid->setVerticalSpacing(border);
}

void FormWidget::init(Obj::Stash* s, Obj::ObjectType type) { init(s, type, Op::FormDesc()); }

void FormWidget::init(Obj::Stash* s, Obj::ObjectType type, const Op::FormDesc& desc) {
  stash = s;
  // Must be known before the fields are made, because createWidgetItem hands it to the password
  // item. Without a stash or context it is false.
  superUser = stash && stash->context() && stash->context()->maximumPermission() == Op::MaxPermSuper;
  // A description passed in wins over the stash's. With neither, no fields are made here;
  // handleUpdate makes them once a form is there.
  if (!desc.isNull()) {
    setFormDesc(type, desc);
    setEditable(mode);
  } else if (stash && !stash->formDesc(type).isNull()) {
    setFormDesc(type);
    setEditable(mode);
  }
}

void FormWidget::setFormDesc(Obj::ObjectType type) { setFormDesc(type, Op::FormDesc()); }

// Takes the layout apart in a fixed order. The finder lets go of the items before they are
// deleted, and the items are disconnected first so that nothing they emit while dying reaches this
// form. The lists that point to them are emptied before the captions and field widgets go.
void FormWidget::clearLayout() {
  finder->setFindables({});
  finder->reset();
  for (WidgetItem* item : mItems) disconnect(item, nullptr, this, nullptr);
  qDeleteAll(mItems);
  mItems.clear();
  halfItems.clear();
  fullItems.clear();
  tabList.clear();
  for (QWidget* w : placed) delete w;
  placed.clear();
}

void FormWidget::setFormDesc(Obj::ObjectType type, Op::FormDesc desc) {
  // A layout made twice would show every field twice.
  if (!mItems.isEmpty()) clearLayout();
  // validateID and the titles in messages go by this type, even when no form is set.
  formType = type;
  int row = 0;
  if (desc.isNull() && stash) desc = stash->formDesc(type);
  for (const Op::FormDesc::Element& e : desc.elements()) {
    const bool full = isFullWidth(type, e);
    WidgetItem* item = createWidgetItem(e);
    if (!item) continue;
    if (type == Obj::STREAM && e.name() == QLatin1String("Options"))
      if (auto* check = qobject_cast<CheckItem*>(item)) {
        check->setForceVertCheckList(true);
        check->setHideGroupBox(true);
      }
    if (auto* f = dynamic_cast<Findable*>(item)) finder->addFindable(f);
    mItems << item;
    (full ? fullItems : halfItems) << item;
  }
  // The lists must have their final order before the layout below, which places the items just as
  // they stand.
  arrangeSpecialCases(type);
  const Qt::Alignment align = WidgetItem::UsingFontPrefs() ? Qt::AlignTop : Qt::Alignment();
  tabList.clear();
  // The row is passed by reference, so the wide fields continue below the last row of half-width
  // ones.
  layoutHalfFields(row, align);
  layoutWideFields(row, align);
  fixTabOrder();
}

// Makes the item that suits an element's type; the caller owns it. Null means that the element
// gets no field, and setFormDesc skips it.
WidgetItem* FormWidget::createWidgetItem(const Op::FormDesc::Element& e) {
  switch (e.type()) {
    case Op::FormDesc::None:
      return nullptr;
    case Op::FormDesc::Word:
      if (e.code() == WidgetItem::PasswordCode) return new PasswordItem(e, superUser);
      return new LineItem(e);
    case Op::FormDesc::WList:
    case Op::FormDesc::LList:
      return new MultiLineItem(e, this, true);
    case Op::FormDesc::Select:
      return new SelectItem(e);
    case Op::FormDesc::Line:
      // Tested before the comment case: a read-only "Options" line that has both values and a
      // preset becomes a check list, not a comment.
      if (IsCheckList(e)) return new CheckItem(e);
      if (IsComment(e)) return new CommentItem(e);
      return new LineItem(e);
    case Op::FormDesc::Date:
      return new LineItem(e);
    case Op::FormDesc::Text:
    case Op::FormDesc::Bulk:
      return new MultiLineItem(e, this, false);
  }
  return nullptr;
}

// Decides whether a field takes a whole row or shares one. An explicit left or right format
// settles it as shared. Jobs and streams also pair their short fields: a job's date is half width
// and its text full, while a check list or comment line leaves the switch and ends up full. For
// other types a field is full width unless it is one of the client and user fields picked out
// below.
bool FormWidget::isFullWidth(Obj::ObjectType type, const Op::FormDesc::Element& e) const {
  if (e.format() == Op::FormDesc::Left || e.format() == Op::FormDesc::Right) return false;
  if (type == Obj::JOB || type == Obj::STREAM) {
    switch (e.type()) {
      case Op::FormDesc::Select:
      case Op::FormDesc::Word:
      case Op::FormDesc::Date:
        return false;
      case Op::FormDesc::Line:
        if (!IsCheckList(e) && !IsComment(e)) return false;
        break;
      default:
        break;
    }
  }
  if (type == Obj::CLIENT && (e.code() == 301 || e.name() == QLatin1String("Client"))) return false;
  if (type == Obj::USER && (e.code() == 651 || e.code() == WidgetItem::PasswordCode ||
                            e.name() == QLatin1String("User") || e.name() == QLatin1String("Password")))
    return false;
  return true;
}

void FormWidget::arrangeSpecialCases(Obj::ObjectType type) {
  if (type == Obj::USER) {
    // Moves the user type field behind the other half-width fields. The last place is not
    // searched, as an item there needs no move, and for an empty list the bound is -1, so the loop
    // does not run.
    for (int i = 0; i < halfItems.size() - 1; ++i)
      if (halfItems[i]->code() == WidgetItem::UserTypeCode) {
        halfItems.append(halfItems.takeAt(i));
        break;
      }
  } else if (type == Obj::STREAM) {
    int nameAt = -1, pathAt = -1;
    for (int i = 0; i < halfItems.size() - 1; ++i) {
      if (halfItems[i]->code() == 703 && nameAt < 0) nameAt = i;
      if (halfItems[i]->code() == 701 && pathAt < 0) pathAt = i;
    }
    // Swaps the first item of each code, and only if both were found. Codes 703, 5, 701, 6 become
    // 701, 5, 703, 6, and the items between keep their places.
    if (nameAt >= 0 && pathAt >= 0) halfItems.swapItemsAt(nameAt, pathAt);
    for (int i = 0; i < fullItems.size() - 1; ++i)
      if (fullItems[i]->code() == 707) {
        // The two lists go together by position: the first label belongs to "ownersubmit", the
        // last to "fromparent".
        if (auto* check = qobject_cast<CheckItem*>(fullItems[i]))
          check->setLabelList({tr("Submitting files to the stream restricted to stream owner"),
                               tr("Locked (only the stream owner can edit stream settings)"),
                               tr("Allow change propagation to parent"), tr("Allow change propagation from parent")},
                              {QStringLiteral("ownersubmit"), QStringLiteral("locked"), QStringLiteral("toparent"),
                               QStringLiteral("fromparent")});
        break;
      }
  }
}

// Fills the grid by columns: the first half of the items, rounded up, goes left and the rest
// right. Five items give the rows 0 and 3, 1 and 4, then 2 alone.
void FormWidget::layoutHalfFields(int& row, Qt::Alignment align) {
  const int n = halfItems.size();
  const int left = (n + 1) / 2;
  int right = left;
  const int firstTab = tabList.size();
  for (int r = 0; r < left; ++r, ++row) {
    WidgetItem* item = halfItems[r];
    QWidget* field = addField(item, HalfWidth, row, 0, align);
    // Left widgets are inserted ahead of the right ones appended so far, so Tab runs down the left
    // column before the right. With five items the list grows from 0, 3 to 0, 1, 3, 4 and ends as
    // 0, 1, 2, 3, 4.
    tabList.insert(firstTab + r, focusWidgetOf(item, field));
    if (right < n) {
      WidgetItem* other = halfItems[right++];
      QWidget* otherField = addField(other, HalfWidth, row, 2, align);
      tabList.append(focusWidgetOf(other, otherField));
    }
  }
}

void FormWidget::layoutWideFields(int& row, Qt::Alignment align) {
  for (WidgetItem* item : fullItems) {
    QWidget* field = addField(item, FullWidth, row++, 0, align);
    tabList.append(focusWidgetOf(item, field));
  }
}

// Creates the caption and field of one item and places them in the grid. Both are recorded in
// placed, from which clearLayout deletes them, so a widget added here without being recorded would
// outlive its item.
QWidget* FormWidget::addField(WidgetItem* item, FieldLayout layout, int row, int column, Qt::Alignment align) {
  QLabel* caption = item->createLabel(inner);
  QWidget* field = item->createUI(inner);
  // A comment's field is itself a label, so it is announced through labelCreated just as the
  // captions are.
  if (qobject_cast<CommentItem*>(item))
    if (auto* text = qobject_cast<QLabel*>(field)) emit labelCreated(text);
  caption->setToolTip(item->comments().join(QLatin1Char('\n')));
  caption->setBuddy(field);
  caption->setObjectName(item->calcLabelObjectName());
  field->setObjectName(item->calcFieldObjectName());
  grid->addWidget(caption, row, column, item->labelAlign());
  // A full-width field spans columns 1 to 3. A half-width one sits right of its caption: column 1
  // for a caption in 0, column 3 for one in 2.
  if (layout == FullWidth)
    grid->addWidget(field, row, 1, 1, 3, align);
  else
    grid->addWidget(field, row, column + 1, align);
  placed << caption << field;
  emit labelCreated(caption);
  return field;
}

// A select item's field may wrap a combo box, and then the box has to take the focus. With no box,
// the field itself stands in the tab order.
QWidget* FormWidget::focusWidgetOf(WidgetItem* item, QWidget* field) {
  if (auto* select = qobject_cast<SelectItem*>(item))
    if (select->comboBox()) return select->comboBox();
  return field;
}

void FormWidget::fixTabOrder() {
  // Each call links one pair, so the chain has to be built from front to back. A list of none or
  // one leaves nothing to link.
  for (int i = 0; i + 1 < tabList.size(); ++i) QWidget::setTabOrder(tabList[i], tabList[i + 1]);
}

// Applies the mode to all items and keeps it for fields made later, which is why callers of
// setFormDesc pass mode back in. Mode 0 leaves the form deaf to changes in its items.
void FormWidget::setEditable(int m) {
  mode = m;
  for (WidgetItem* item : mItems) {
    item->setEditable(mode);
    // Dropped before it is made again: repeated calls would otherwise stack up connections and
    // report one edit several times.
    disconnect(item, &WidgetItem::widgetModified, this, &FormWidget::handleFieldModified);
    if (mode != 0) connect(item, &WidgetItem::widgetModified, this, &FormWidget::handleFieldModified);
  }
  fixTabOrder();
}

void FormWidget::setInnerLayoutMargin(int margin) { grid->setContentsMargins(margin, margin, margin, margin); }

// The first item with the code wins; null if there is none.
WidgetItem* FormWidget::findDataItem(int code) const {
  for (WidgetItem* item : mItems)
    if (item->code() == code) return item;
  return nullptr;
}

WidgetItem* FormWidget::findDataItem(const QString& name) const {
  for (WidgetItem* item : mItems)
    if (item->tag() == name) return item;
  return nullptr;
}

// An unknown field and an empty one both give an empty list; use findDataItem to tell them apart.
QStringList FormWidget::getData(int code) const {
  WidgetItem* item = findDataItem(code);
  return item ? item->getData() : QStringList();
}

QStringList FormWidget::getData(const QString& name) const {
  WidgetItem* item = findDataItem(name);
  return item ? item->getData() : QStringList();
}

void FormWidget::setData(const QString& name, const QStringList& data) {
  if (WidgetItem* item = findDataItem(name)) item->fillData(data);
}

// Changes this one item and not the form's mode, so the next setEditable overrides it.
void FormWidget::setFieldEditable(const QString& name, bool editable) {
  if (WidgetItem* item = findDataItem(name)) item->setEditable(editable ? 1 : 0);
}

// Takes the first field of the description as the name field, wherever the layout has put it.
void FormWidget::resetNameField(int m) {
  if (!mItems.isEmpty()) mItems.first()->setEditable(m);
}

void FormWidget::focusOnNameField() {
  // The first widget in tab order is the first half-width field, or the first wide one if there
  // are no halves.
  if (!tabList.isEmpty() && tabList.first()) tabList.first()->setFocus(Qt::OtherFocusReason);
}

bool FormWidget::find(const QString& text, const Findable::Options& options) { return finder->find(text, options); }

// Connects or disconnects the current form's updated signal. The listening flag keeps it connected
// at most once, and without a form nothing happens.
void FormWidget::listen(bool on) {
  if (!form || on == listening) return;
  if (on)
    connect(form.get(), SIGNAL(updated()), this, SLOT(handleUpdate()));
  else
    disconnect(form.get(), SIGNAL(updated()), this, SLOT(handleUpdate()));
  listening = on;
}

// Swaps the form shown. Setting the same form again does nothing, so edits in progress survive; a
// null form leaves the fields cleared.
void FormWidget::setForm(Ptr<Obj::Form> f, bool validate) {
  if (f == form) return;
  updating = true;
  for (WidgetItem* item : mItems) item->clearData();
  updating = false;
  // Must come before form changes, because listen works on the current form; the old one would
  // otherwise stay connected and go on triggering refills.
  listen(false);
  form = f;
  if (!form) return;
  if (validate)
    validateForm();
  else
    handleUpdate();
  ensureVisible(0, 0, 50, 50);
}

// Disables the fields until an update reaches handleUpdate, which enables them again. Listening
// starts before validate is called, so that an answer given at once is not missed. A form that is
// already valid shows its present values meanwhile.
void FormWidget::validateForm() {
  setEnabled(false);
  listen(true);
  if (form->isValid() && stash && !stash->formDesc(form->objectType()).isNull()) {
    updating = true;
    if (mItems.isEmpty()) {
      setFormDesc(form->objectType());
      setEditable(mode);
    }
    fillItems();
    updating = false;
  }
  form->validate(stash, 0, true);
}

// Loads the form's values into the fields, first building the fields if there are none yet. Runs
// on the form's updated signal and is also called directly when no validation is wanted.
void FormWidget::handleUpdate() {
  updating = true;
  if (mItems.isEmpty() && form) {
    hide();
    setFormDesc(form->objectType());
    setEditable(mode);
    show();
  }
  fillItems();
  setEnabled(true);
  updating = false;
  // While editing, only the first update is taken: a later one would overwrite what the user has
  // typed. In mode 0 the form goes on following its object.
  if (mode != 0 && listening) listen(false);
}

// Copies the form's values into the items by tag, with exceptions for the default change, an empty
// group and the stream type. Callers set updating around it; without that, each fill could be
// reported as an edit.
void FormWidget::fillItems() {
  const Obj::ObjectType type = form ? form->objectType() : Obj::UNKNOWN;
  const bool defaultChange =
      form && type == Obj::PENDING_CHANGE && form->name() == Obj::PendingChange::DefaultName();
  bool emptyGroup = false;
  if (form && type == Obj::GROUP)
    if (auto* group = dynamic_cast<Obj::Group*>(form.get())) emptyGroup = group->isEmpty();
  for (WidgetItem* item : mItems) {
    if (!form) {
      item->clearData();
      continue;
    }
    const QString name = item->tag();
    QStringList value = FormValue(form, name);
    if (IsDateItem(item)) DateForDisplay(value);
    // The default change can be refilled while it is being edited. A valid description already
    // typed is kept if the form has no valid one to offer, and jobs already listed are kept
    // whatever the form holds.
    if (defaultChange) {
      if (name == QLatin1String("Description") &&
          Obj::PendingChange::IsValidDescription(item->getData().join(QLatin1Char('\n'))) &&
          !Obj::PendingChange::IsValidDescription(value.join(QLatin1Char('\n'))))
        continue;
      if (name == QLatin1String("Jobs") && !item->getData().isEmpty()) continue;
    }
    // An empty group shows its name and nothing else, even if the form carries other values.
    if (emptyGroup && name != QLatin1String("Group")) value.clear();
    if (type == Obj::STREAM && name == QLatin1String("Type"))
      for (QString& s : value) s = Obj::StreamTypeTR(s);
    item->fillData(value);
  }
}

void FormWidget::handleFieldModified() {
  if (updating) return;
  // The whole form is compared on each edit, so typing a letter and deleting it again reports
  // Changed and then Unchanged.
  emit formModified(isFormModified() ? Changed : Unchanged);
}

// Compares what the editable fields show with what the form holds and stops at the first
// difference. Without a form nothing counts as modified.
bool FormWidget::isFormModified() const {
  if (!form) return false;
  for (WidgetItem* item : mItems) {
    if (!item->isEditable()) continue;
    const QString held = FormValue(form, item->tag()).join(QString());
    const QString shown = item->getData().join(QString());
    if (held == shown) continue;
    if (shown.isEmpty() && held == QLatin1String(kNewSpecName)) continue;
    return true;
  }
  return false;
}

// Checks the name field of the types that have a rule for it. Other types pass, and so does a
// layout without that field.
bool FormWidget::validateID() {
  QString field;
  switch (formType) {
    case Obj::BRANCH: field = QStringLiteral("Branch"); break;
    case Obj::CLIENT: field = QStringLiteral("Client"); break;
    case Obj::LABEL: field = QStringLiteral("Label"); break;
    case Obj::STREAM: field = QStringLiteral("Stream"); break;
    case Obj::USER: field = QStringLiteral("User"); break;
    default: return true;
  }
  WidgetItem* item = findDataItem(field);
  if (!item) return true;
  const QStringList data = item->getData();
  QString name = data.isEmpty() ? QString() : data.first();
  if (!ValidateID(name, formType)) return false;
  // ValidateID may have changed the name, so it goes back into the field, from which saving reads
  // it: "my ws" can return as "my_ws".
  item->fillData(QStringList{name});
  return true;
}

// Checks a name and tells the user what is wrong with it. The name is changed only if the user
// agrees to have whitespace replaced; false means that it was refused or the offer declined.
bool FormWidget::ValidateID(QString& name, Obj::ObjectType type) {
  const QString title = Gui::SpecTypeTitle(type);
  const QString lower = title.toLower();
  const QString caption = tr("%1: Invalid ID").arg(title);
  const auto fail = [&](const QString& text) {
    PMessageBox::information(nullptr, caption, text);
    return false;
  };
  if (name.trimmed().isEmpty()) return fail(tr("The %1 name may not be empty.").arg(lower));
  if (name.startsWith(QLatin1Char('-'))) return fail(tr("The name may not begin with a '-' character."));
  static const QRegularExpression noSpace(QStringLiteral("\\A\\S+\\z"));
  static const QRegularExpression digits(QStringLiteral("\\A\\d+\\z"));
  // Three dots in a row are refused but two are not: "a..b" passes and "a...b" fails.
  static const QRegularExpression illegal(QStringLiteral("((\\.\\.\\.)|\\*|#|@)"));
  static const QRegularExpression space(QStringLiteral("\\s"));
  const bool clean = noSpace.match(name).hasMatch();
  const bool allDigits = digits.match(name).hasMatch();
  const bool bad = illegal.match(name).hasMatch();
  const QString illegalText = tr("Illegal, non-alphanumeric characters detected in the %1 name.\n").arg(lower);
  // Ordinary names leave here. Past this point the name has whitespace or is all digits, and
  // illegal characters are reported first, since replacing spaces would not cure them.
  if (clean && !allDigits) return bad ? fail(illegalText) : true;
  if (bad) return fail(illegalText);
  if (allDigits) return fail(tr("The %1 name must contain at least one non-numeric character.").arg(lower));
  // Only whitespace is left as a reason here, as a name of digits alone has already returned.
  const QMessageBox::StandardButton answer = QMessageBox::warning(
      nullptr, caption,
      tr("Whitespace is not allowed in the %1 name.\nDo you want the spaces fixed automatically?\n").arg(lower),
      QMessageBox::Yes | QMessageBox::No);
  if (answer != QMessageBox::Yes) return false;
  // Each whitespace character gets its own underscore: "a b" becomes "a_b", and two spaces in a
  // row become two underscores.
  name.replace(space, QStringLiteral("_"));
  return true;
}

// Turns a date typed in the system's format into seconds since 1970, read as local time. Formats
// with a time are tried first, then a date alone, which counts as midnight. Text that fits none is
// returned unchanged, so the caller cannot take the result for a number.
QString FormWidget::DateTextToSeconds(const QString& text) {
  const QLocale locale = QLocale::system();
  QDateTime t = locale.toDateTime(text, QLocale::LongFormat);
  if (!t.isValid()) t = locale.toDateTime(text, QLocale::ShortFormat);
  if (!t.isValid()) {
    QDate d = locale.toDate(text, QLocale::LongFormat);
    if (!d.isValid()) d = locale.toDate(text, QLocale::ShortFormat);
    if (d.isValid()) t = QDateTime(d, QTime(0, 0));
  }
  if (!t.isValid()) return text;
  // Short formats with two-digit years are read as 19xx. A year below 1970 is moved up a century,
  // so 1924 becomes 2024 while 1985 stays.
  if (t.date().year() < 1970) t = t.addYears(100);
  return QString::number(t.toSecsSinceEpoch());
}

// Gathers one value per item, keyed by tag, for the save agent. Date text is converted to seconds
// only while the preference is on; otherwise it goes out as typed.
QHash<QString, QVariant> FormWidget::collectValues() const {
  QHash<QString, QVariant> values;
  const bool osDates = Prefs::Value<bool>(Prefs::FQ("ApplicationSettings.xml:UseOSDateFormat"), true);
  for (WidgetItem* item : mItems) {
    if (item->isEditable()) {
      QStringList data = item->getData();
      if (IsDateItem(item) && !data.isEmpty() && osDates) data[0] = DateTextToSeconds(data.first());
      values.insert(item->tag(), data);
    } else if (form) {
      // Taken from the form and not from the widget, which may show a date or stream type reworded
      // for display.
      values.insert(item->tag(), form->value(item->tag()));
    }
  }
  return values;
}

// True means that the save was handed to the agent, not that it succeeded; errors arrive in
// handleMessage. The name is checked first because the check may rewrite the field that
// collectValues reads.
bool FormWidget::save() {
  if (!validateID()) return false;
  const QHash<QString, QVariant> values = collectValues();
  auto* agent = new Obj::FormEditAgent(stash);
  // handleMessage shows the errors itself, so the agent's own dialog would repeat them.
  agent->setSuppressErrorDialog(true);
  connect(agent, &Obj::FormEditAgent::formChanged, this, &FormWidget::handleFormChanged);
  connect(agent, &Obj::Agent::message, this, &FormWidget::handleMessage);
  agent->setForm(form);
  if (!form || form->objectType() != Obj::JOB) agent->setAllowAdminEdit(true);
  agent->save(values);
  return true;
}

// Writes the fields into another form without saving it, converting dates as collectValues does.
// Items without a tag are skipped, and read-only values are copied from the current form; if there
// is none, the target keeps its own.
void FormWidget::applyData(Ptr<Obj::Form> target) {
  if (!target) return;
  const bool osDates = Prefs::Value<bool>(Prefs::FQ("ApplicationSettings.xml:UseOSDateFormat"), true);
  for (WidgetItem* item : mItems) {
    const QString name = item->tag();
    if (name.isEmpty()) continue;
    if (item->isEditable()) {
      QStringList data = item->getData();
      if (IsDateItem(item) && !data.isEmpty() && osDates) data[0] = DateTextToSeconds(data.first());
      target->setValue(name, data);
    } else if (item->code() == 653) {
      target->setValue(name, QString());
    } else if (form) {
      target->setValue(name, form->value(name));
    }
  }
}

void FormWidget::deleteForm() {
  auto* agent = new Obj::FormDeleteAgent(stash);
  agent->setForm(form);
  // Deletion is forced only for a user whose maximum permission init found to be super.
  agent->setForceDelete(superUser);
  agent->run();
}

// Locks the "autoreload" box of a label's check list, in mode 1 or, for a new spec, in mode 2. It
// looks through the laid-out wide items, so it has no effect before setFormDesc.
void FormWidget::arrangeSpecialCasesForEdit(Obj::ObjectType type, bool newSpec) {
  if (type != Obj::LABEL) return;
  if (!(mode == 1 || (mode == 2 && newSpec))) return;
  for (WidgetItem* item : fullItems)
    if (item->code() == 309)
      if (auto* check = qobject_cast<CheckItem*>(item)) check->setCheckboxEditable(QStringLiteral("autoreload"), 0);
}

QString FormWidget::formTitleLower() const { return Gui::SpecTypeTitle(formType).toLower(); }

void FormWidget::handleMessage(const Op::Message& message, const Op::Operation* operation) {
  if (!message.isError()) return;
  // The name is already taken by an object of another kind. With "rel1" in use by a client,
  // creating a branch reports that "rel1" is already a name for a workspace.
  if (message.checkId(MsgDm::WrongDomain)) {
    const QHash<QString, QString> args = message.args();
    const QString name = args.value(QStringLiteral("name"));
    QString type = args.value(QStringLiteral("type"));
    if (type == QLatin1String("client")) type = tr("workspace");
    PMessageBox::plainWarning(this, Platform::ApplicationName(),
                              tr("Unable to create a %1 named \"%2\", because \"%3\" is already in use as a name for a %4.")
                                  .arg(formTitleLower(), name, name, type));
    return;
  }
#ifdef Q_OS_MAC
  const Qt::WindowFlags flags = Qt::Window;
#else
  const Qt::WindowFlags flags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
#endif
  ErrorDialog dialog(operation, message.formatted(), this, flags, QString());
  dialog.exec();
}

// After a save, only the default pending change is reloaded into an editable form; other forms
// keep what the fields show.
void FormWidget::handleFormChanged() {
  if (mode == 0 || !form) return;
  if (form->objectType() == Obj::PENDING_CHANGE && form->name() == Obj::PendingChange::DefaultName()) handleUpdate();
}

// Renders the form as plain text in the order of the description. A one-line type gives "Branch:
// rel1"; others start their value on the line below the name. A blank line follows each field.
QString FormWidget::GetFormatted(Ptr<Obj::Form> form, Obj::Stash* stash) {
  if (!form || !stash) return QString();
  QString text;
  for (const Op::FormDesc::Element& e : stash->formDesc(form->objectType()).elements()) {
    QStringList value = FormValue(form, e.name());
    if (e.type() == Op::FormDesc::Date) DateForDisplay(value);
    const bool oneLine = e.type() == Op::FormDesc::Line || e.type() == Op::FormDesc::Word ||
                         e.type() == Op::FormDesc::Date || e.type() == Op::FormDesc::Select;
    text += e.name() + (oneLine ? QStringLiteral(": ") : QStringLiteral(":\n")) + value.join(QLatin1Char('\n')) +
            QStringLiteral("\n\n");
  }
  return text;
}

QString FormWidget::GetHtmlFormatted(Ptr<Obj::Form> form, Obj::Stash* stash, const QStringList& excluded) {
  return FormWidgetFormatter::GetHtmlFormatted(form, stash, excluded, false);
}

FormWidgetFormatter::FormWidgetFormatter(QWidget* parent) : QScrollArea(parent) {}

QStringList FormWidgetFormatter::GetTags(Ptr<Obj::Form> form, Obj::Stash* stash) {
  QStringList tags;
  if (!form || !stash) return tags;
  for (const Op::FormDesc::Element& e : stash->formDesc(form->objectType()).elements()) tags << e.name();
  return tags;
}

// Walks the same elements as GetTags and skips none, even empty ones. GetHtmlFormatted relies on
// that to pair tag and value by index.
QStringList FormWidgetFormatter::GetValues(Ptr<Obj::Form> form, Obj::Stash* stash) {
  QStringList values;
  if (!form || !stash) return values;
  for (const Op::FormDesc::Element& e : stash->formDesc(form->objectType()).elements()) {
    QStringList value = FormValue(form, e.name());
    if (e.type() == Op::FormDesc::Date) DateForDisplay(value);
    values << value.join(QLatin1Char('\n'));
  }
  return values;
}

QString FormWidgetFormatter::GetHtmlFormatted(Ptr<Obj::Form> form, Obj::Stash* stash, const QStringList& excluded,
                                              bool skipEmpty) {
  const QStringList tags = GetTags(form, stash);
  const QStringList values = GetValues(form, stash);
  QString html = QStringLiteral("<html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\" />\n");
  // Without a form, a stash or fields there are no values either, so this return also protects
  // values.first() below.
  if (tags.isEmpty()) return html + QStringLiteral("</head>\n<body>\n</body>\n</html>\n");
  // The page goes to other applications: the name is escaped like every cell.
  const QString heading = FormatTextAsHTML(values.first(), false);
  html += QStringLiteral("<title>") + heading + QStringLiteral("</title>\n</head>\n\n<body>\n");
#ifdef Q_OS_MAC
  html += QStringLiteral("\n<font size=\"1\">\n");
#else
  html += QStringLiteral("\n<font size=\"3\">\n");
#endif
  html += QStringLiteral("<p align=center><span><strong>") + heading + QStringLiteral("</strong></span></p>\n");
  html += QStringLiteral("\n<table border=0 cellpadding=2 cellspacing=2>\n");
  // Starts at 1 because the first field already serves as title and heading, which excluded and
  // skipEmpty do not affect.
  for (int i = 1; i < tags.size(); ++i) {
    if (excluded.contains(tags[i])) continue;
    if (skipEmpty && values[i].isEmpty()) continue;
    html += QStringLiteral("\n<tr>\n<td valign=top>") + FormatTextAsHTML(tags[i], false) +
            QStringLiteral("</td>\n<td valign=top>:</td>\n<td>") + FormatTextAsHTML(values[i], false) +
            QStringLiteral("</td>\n</tr>\n");
  }
  return html + QStringLiteral("\n</table>\n\n</font>\n</body>\n</html>\n");
}

}  // namespace Gui
