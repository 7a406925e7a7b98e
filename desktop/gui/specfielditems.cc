/*
 * Turns the fields of a form description into widgets, one item class per kind of field. createUI
 * builds the widget, setEditable applies the mode, fillData shows the values and getData returns
 * them as a string list. createUI has to come first, since the widget pointers are null before it
 * and the other calls then have nothing to work on. For a new spec setEditable precedes fillData,
 * because LineItem decides by the mode how to treat the placeholder value. Font preferences are
 * read once and shared by the items.
 */
#include "desktop/gui/specfielditems.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextCursor>

#include "desktop/core/util/platform.h"
#include "desktop/gui/expandabletextedit.h"
#include "desktop/obj/form.h"
#include "desktop/obj/object.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"

namespace Gui {

namespace {

// Shared by all items. read latches at the first look at the preferences; used stays false unless
// a font size was set on the Mac.
struct FontState {
  QFont font;
  bool read = false;
  bool used = false;
};

FontState& Fonts() {
  static FontState state;
  return state;
}

bool OnMac() { return Platform::ID() == Platform::MacID; }

QString PlaceholderName() { return QLatin1String(Obj::NEW_FORM_VALUE); }

}  // namespace

WidgetItem::WidgetItem(const Op::FormDesc::Element& e) : element(e) {}

QLabel* WidgetItem::createLabel(QWidget* parent) {
  QLabel* label = new QLabel(labelText(), parent);
  label->setContentsMargins(0, 4, 0, 0);
  ApplyFontPref(*label);
  ApplyFieldAlign(*label);
  return label;
}

Qt::Alignment WidgetItem::labelAlign() const {
  return (OnMac() ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop;
}

QString WidgetItem::labelText() const {
  QString text = Obj::Object::DisplayName(Obj::LABEL, element.name());
  if (text.isEmpty()) text = element.name();
  if (text.isEmpty()) return QString();
  return text + QLatin1Char(':');
}

// read is set before the early returns, so each outcome holds for the whole run, and a size
// changed later is not seen. A size of 0 means none was set. The temporary QLabel supplies the
// font labels have by default, of which the size alone is changed.
void WidgetItem::ReadFontPrefs() {
  FontState& f = Fonts();
  if (f.read) return;
  f.read = true;
  f.used = false;
  if (!OnMac()) return;
  const int size = Prefs::Value<int>(Prefs::FQ("ApplicationSettings.xml:Fonts/FontSize"), 0);
  if (size == 0) return;
  QFont font = QLabel().font();
  font.setPointSize(size);
  f.font = font;
  f.used = true;
}

bool WidgetItem::UsingFontPrefs() {
  ReadFontPrefs();
  return Fonts().used;
}

void WidgetItem::ApplyFontPref(QLabel& label) {
  if (OnMac() && UsingFontPrefs()) label.setFont(Fonts().font);
}

// Swaps the vertical alignment for top and keeps the horizontal one: right and centred becomes
// right and top. Does nothing unless font preferences are in use.
template <class W>
void WidgetItem::ApplyFieldAlign(W& widget) {
  if (!UsingFontPrefs()) return;
  Qt::Alignment a = widget.alignment();
  a &= ~(Qt::AlignVCenter | Qt::AlignBottom);
  widget.setAlignment(a | Qt::AlignTop);
}

template void WidgetItem::ApplyFieldAlign<QLineEdit>(QLineEdit&);
template void WidgetItem::ApplyFieldAlign<QLabel>(QLabel&);
template void WidgetItem::ApplyFieldAlign<ExpandableTextEdit>(ExpandableTextEdit&);

// Selects the next hit from findPos on. A whole-word search adds a non-word character to the
// pattern on each side where the line does not begin or end with the text. For "bar" in "foo bar"
// the pattern is \W{1}bar, which matches at 3; skipping the extra character gives a start of 4,
// and findPos becomes 5.
bool WidgetItem::findInLine(QLineEdit* line, const QString& text, const Findable::Options& options) {
  if (!line || text.isEmpty()) return false;
  const QString shown = line->text();
  // The search text is literal: "c++" is no pattern.
  QString pattern = QRegularExpression::escape(text);
  bool prefixed = false;
  if (options.flags & QTextDocument::FindWholeWords) {
    if (!shown.startsWith(text, Qt::CaseSensitive)) {
      pattern.prepend(QLatin1String("\\W{1}"));
      prefixed = true;
    }
    if (!shown.endsWith(text, Qt::CaseSensitive)) pattern.append(QLatin1String("\\W{1}"));
  }
  QRegularExpression::PatternOptions po = QRegularExpression::UseUnicodePropertiesOption;
  if (!(options.flags & QTextDocument::FindCaseSensitively)) po |= QRegularExpression::CaseInsensitiveOption;
  const QRegularExpressionMatch m = QRegularExpression(pattern, po).match(shown, findPos);
  if (!m.hasMatch()) {
    // Makes the next call start from the front again, which wraps the search.
    findPos = 0;
    line->deselect();
    return false;
  }
  const int start = m.capturedStart() + (prefixed ? 1 : 0);
  line->setSelection(start, text.size());
  // One past the start, not past the hit, so overlapping hits count: "aa" in "aaa" is found at 0
  // and then at 1.
  findPos = start + 1;
  return true;
}

// ---------------------------------------------------------------- LineItem

LineItem::LineItem(const Op::FormDesc::Element& e) : WidgetItem(e) {}

QWidget* LineItem::createUI(QWidget* parent) {
  // Empty until a spec fills it: the caption names the field, and a pane
  // with nothing selected shows no values.
  edit = new QLineEdit(parent);
  connect(edit, &QLineEdit::textChanged, this, &WidgetItem::widgetModified);
  ApplyFieldAlign(*edit);
  return edit;
}

// Mode 0 means read-only and NewSpecBit marks a new spec. This class never lets a password be
// edited; a job name is editable in a new spec even if the element is read-only; elsewhere
// allowAdmin overrides the element's read-only mark.
void LineItem::setEditable(int mode) {
  if (code() == PasswordCode) {
    editable = false;
    newSpec = false;
  } else if ((mode & NewSpecBit) && code() == JobNameCode) {
    editable = true;
    newSpec = true;
  } else {
    editable = mode != 0 && (allowAdmin || !element.isReadOnly());
    newSpec = (mode & NewSpecBit) != 0;
  }
  applyEditable();
}

void LineItem::applyEditable() {
  if (!edit) return;
  edit->setReadOnly(!editable);
  // ClickFocus takes a read-only field out of the tab order while its text can still be selected
  // and copied.
  edit->setFocusPolicy(editable ? Qt::StrongFocus : Qt::ClickFocus);
  edit->setFrame(editable);
}

void LineItem::fillData(const QStringList& data) {
  const QString value = data.value(0);
  if (code() == JobNameCode && editable && !value.isEmpty() && value != Obj::Form::NewFormName()) {
    // An existing job keeps its name.
    setEditable(0);
  }
  // The placeholder itself is not shown: the field turns editable and keeps its text. newSpec is
  // cleared, so this happens once per setEditable.
  if (newSpec && value == PlaceholderName()) {
    editable = true;
    newSpec = false;
    applyEditable();
    return;
  }
  if (edit && !value.startsWith(PlaceholderName())) edit->setText(value);
}

QStringList LineItem::getData() const {
  const QString text = edit ? edit->text() : QString();
  return text.isEmpty() ? QStringList() : QStringList(text);
}

bool LineItem::find(const QString& text, const Options& options) { return findInLine(edit, text, options); }

// ------------------------------------------------------------ PasswordItem

PasswordItem::PasswordItem(const Op::FormDesc::Element& e, bool always) : LineItem(e), showAlways(always) {}

QLabel* PasswordItem::createLabel(QWidget* parent) {
  label = LineItem::createLabel(parent);
  return label;
}

// Replaces LineItem's rule, which refuses editing for PasswordCode. Typing is possible in a new
// spec whose element is not read-only; allowAdmin has no say. With mode 0 and showAlways the field
// is visible but read-only.
void PasswordItem::setEditable(int mode) {
  const bool shown = mode != 0 || showAlways;
  if (edit) edit->setVisible(shown);
  if (label) label->setVisible(shown);
  if (shown) {
    newSpec = (mode & NewSpecBit) != 0;
    editable = newSpec && !element.isReadOnly();
  } else {
    newSpec = false;
    editable = false;
  }
  applyEditable();
  // Masked in both states: what the server shows here is never shown in clear.
  if (edit) edit->setEchoMode(QLineEdit::Password);
}

void PasswordItem::fillData(const QStringList& data) {
  if (edit) edit->setText(data.join(QLatin1Char(' ')).simplified());
}

// ----------------------------------------------------------- MultiLineItem

MultiLineItem::MultiLineItem(const Op::FormDesc::Element& e, QScrollArea* f, bool split)
    : WidgetItem(e), form(f), splitLines(split) {}

QWidget* MultiLineItem::createUI(QWidget* parent) {
  edit = new ExpandableTextEdit(parent);
  edit->setTabChangesFocus(true);
  edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  if (element.name() == QLatin1String("View") || element.name() == QLatin1String("Reviews"))
    edit->setLineWrapMode(QTextEdit::NoWrap);
  connect(edit, &QTextEdit::textChanged, this, &WidgetItem::widgetModified);
  ApplyFieldAlign(*edit);
  return edit;
}

void MultiLineItem::setEditable(int mode) {
  if (!edit) return;
  const bool readOnly = mode == 0 || (!allowAdmin && element.isReadOnly());
  edit->setReadOnly(readOnly);
  if (readOnly) {
    int style = QFrame::NoFrame;
    if (OnMac()) style |= QFrame::Plain;
    edit->setFrameStyle(style);
  } else {
    edit->setFrameStyle(OnMac() ? int(QFrame::Panel | QFrame::Sunken) : int(QFrame::StyledPanel));
  }
}

bool MultiLineItem::isEditable() const { return edit && !edit->isReadOnly(); }

void MultiLineItem::fillData(const QStringList& data) {
  if (!edit) return;
  // setPlainText emits textChanged and discards the undo history, so an unchanged text is not set
  // again.
  const QString text = data.join(QLatin1Char('\n'));
  // Server values are shown as plain text even read-only: a field is no
  // place for markup to take effect.
  if (text != edit->toPlainText()) edit->setPlainText(text);
  edit->moveCursor(QTextCursor::Start);
}

// With splitLines each row is an element and blank rows are kept: "a", a blank row and "b" give
// three. An empty field gives one empty string in either case.
QStringList MultiLineItem::getData() const {
  const QString text = edit ? edit->toPlainText() : QString();
  if (!splitLines) return QStringList(text);
  return text.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
}

bool MultiLineItem::find(const QString& text, const Options& options) {
  if (!edit) return false;
  const bool backward = options.flags & QTextDocument::FindBackward;
  QTextCursor c = edit->textCursor();
  // A selection is taken as the last hit and the search goes on from it; without one it starts at
  // the top, or at the end when going backward. characterCount() includes the closing paragraph
  // mark, so "abc" counts 4 and its end is position 3. Clearing the selection after a miss
  // therefore wraps the search.
  if (!c.hasSelection()) {
    const QTextCursor::MoveOperation to = backward ? QTextCursor::End : QTextCursor::Start;
    const int at = backward ? edit->document()->characterCount() - 1 : 0;
    if (c.position() != at) edit->moveCursor(to);
  }
  if (edit->find(text, options)) return true;
  c = edit->textCursor();
  c.clearSelection();
  edit->setTextCursor(c);
  return false;
}

// -------------------------------------------------------------- SelectItem

QString SelectItem::NoneSelected() { return tr("(none selected)"); }

SelectItem::SelectItem(const Op::FormDesc::Element& e) : WidgetItem(e) {}

// Page 0 is the read-only edit and page 1 the combo box, and the current page is the editable
// state that isEditable reads. For an optional field with the values "a/b" the combo box lists the
// none entry, a and b.
QWidget* SelectItem::createUI(QWidget* parent) {
  stack = new QStackedWidget(parent);
  stack->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  combo = new QComboBox(stack);
  combo->setObjectName(QStringLiteral("selectItem_combo"));
  combo->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  combo->setMinimumWidth(100);
  edit = new QLineEdit(stack);
  edit->setObjectName(QStringLiteral("selectItem_edit"));
  edit->setReadOnly(true);
  edit->setFrame(false);
  edit->setFocusPolicy(Qt::ClickFocus);
  ApplyFieldAlign(*edit);
  if (!element.values().isEmpty()) {
    if (!element.isRequired() && code() != SubmitOptionsCode) combo->addItem(NoneSelected());
    combo->addItems(element.values().split(QLatin1Char('/'), Qt::SkipEmptyParts));
  }
  // activated fires for the user's choices and not for setCurrentIndex, so fillData reports no
  // modification.
  connect(combo, QOverload<int>::of(&QComboBox::activated), this, &WidgetItem::widgetModified);
  stack->insertWidget(0, edit);
  stack->insertWidget(1, combo);
  stack->setFocusProxy(combo);
  return stack;
}

void SelectItem::setEditable(int mode) {
  if (stack) stack->setCurrentIndex(mode != 0 && !element.isReadOnly() ? 1 : 0);
}

bool SelectItem::isEditable() const { return stack && stack->currentIndex() == 1; }

void SelectItem::fillData(const QStringList& data) {
  if (data.isEmpty() || data.first().isEmpty()) {
    clearData();
    return;
  }
  if (!combo) return;
  const QString value = data.first().trimmed();
  edit->setText(value);
  for (int i = 0; i < combo->count(); ++i) {
    const QString item = combo->itemText(i);
    // For UserTypeCode getData returns the first word of an entry, so an entry "standard user"
    // comes back as "standard" and has to match by prefix.
    if (item.trimmed() == value || (code() == UserTypeCode && item.startsWith(value))) {
      combo->setCurrentIndex(i);
      return;
    }
  }
  if (combo->itemText(0) != NoneSelected()) combo->insertItem(0, NoneSelected());
}

void SelectItem::clearData() {
  if (!combo) return;
  combo->setCurrentIndex(0);
  edit->clear();
}

QStringList SelectItem::getData() const {
  if (!combo) return QStringList();
  QString text = combo->currentText();
  if (text == NoneSelected()) return QStringList(NoneValue());
  if (code() == UserTypeCode) text = text.section(QLatin1Char(' '), 0, 0);
  return QStringList(text);
}

bool SelectItem::find(const QString& text, const Options& options) {
  if (!stack) return false;
  if (stack->currentIndex() == 0) return findInLine(edit, text, options);
  return combo->isEditable() && findInLine(combo->lineEdit(), text, options);
}

// --------------------------------------------------------------- CheckItem

CheckItem::CheckItem(const Op::FormDesc::Element& e) : WidgetItem(e) {}

void CheckItem::setLabelList(const QStringList& c, const QStringList& words) {
  captions = c;
  captionWords = words;
}

// Strips one leading un or no from each word and returns the common rest. "locked" and "unlocked"
// give "locked", or "unlocked" when withPrefix is set; "allsubmit" and "ownersubmit" have
// different rests and give an empty string, which callers take as no pair.
QString CheckItem::optionPairLabel(const QString& first, const QString& second, bool withPrefix) {
  static const QRegularExpression word(QStringLiteral("\\A(?:(un|no)?(\\w*))\\z"));
  const QRegularExpressionMatch a = word.match(first);
  const QRegularExpressionMatch b = word.match(second);
  if (!a.hasMatch() || !b.hasMatch() || a.captured(2) != b.captured(2)) return QString();
  const QString base = a.captured(2);
  if (!withPrefix) return base;
  if (!b.captured(1).isEmpty()) return b.captured(1) + base;
  if (!a.captured(1).isEmpty()) return a.captured(1) + base;
  return base;
}

// Commas separate entries and slashes the words of one. "locked/unlocked,x/y/z" gives a check box
// standing for "locked" and a combo box of three. Two words that form no pair also become a combo
// box, unless a caption maps them to one of the words.
QWidget* CheckItem::createUI(QWidget* parent) {
  QBoxLayout* layout = forceVertical ? static_cast<QBoxLayout*>(new QVBoxLayout) : new QHBoxLayout;
  const QStringList entries = element.values().split(QLatin1Char(','), Qt::SkipEmptyParts);
  for (int n = 0; n < entries.size(); ++n) {
    const QStringList words = entries[n].split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (words.isEmpty()) continue;
    QString caption;
    BoxEntry box{words, QString()};
    if (words.size() == 1) {
      caption = box.word = words.first();
    } else if (words.size() == 2) {
      const QString pair = optionPairLabel(words[0], words[1], false);
      if (n < captions.size()) {
        caption = captions[n];
        // A captioned box stands for its mapped word, which need not be
        // half of a negation pair ("ownersubmit" of "allsubmit/ownersubmit").
        const QString mapped = captionWords.value(n);
        box.word = words.contains(mapped) ? mapped : pair;
      } else {
        caption = box.word = pair;
      }
      // A box without a word could not be filled or read back, so the entry becomes a combo box
      // despite its caption.
      if (box.word.isEmpty()) caption.clear();
    }
    if (!caption.isEmpty()) {
      QCheckBox* check = new QCheckBox(caption);
      QPalette palette;
      palette.setCurrentColorGroup(QPalette().currentColorGroup());
      check->setPalette(palette);
      connect(check, &QCheckBox::toggled, this, &WidgetItem::widgetModified);
      layout->addWidget(check);
      // boxes and boxEntries must grow together; fillData and getData match them by index.
      boxes.append(check);
      boxEntries.append(box);
    } else {
      QComboBox* c = new QComboBox;
      c->addItems(words);
      connect(c, QOverload<int>::of(&QComboBox::activated), this, &WidgetItem::widgetModified);
      layout->addWidget(c);
      combos.append(c);
    }
  }
  QWidget* container = hideGroupBox ? new QWidget(parent) : new QGroupBox(parent);
  container->setLayout(layout);
  return container;
}

void CheckItem::setEditable(int mode) {
  readOnly = mode == 0 || element.isReadOnly();
  for (QCheckBox* b : boxes) b->setEnabled(!readOnly);
  for (QComboBox* c : combos) c->setEnabled(!readOnly);
}

// Matches any part of the caption and leaves combo boxes alone. A later setEditable overrides it.
void CheckItem::setCheckboxEditable(const QString& text, int enable) {
  for (QCheckBox* b : boxes)
    if (b->text().contains(text, Qt::CaseSensitive)) b->setEnabled(enable != 0);
}

// Each word is used up by the first box or combo box it fits, so it cannot set two. For
// "locked/unlocked" the word "unlocked" belongs to the entry but is not the box's word, so the box
// is unchecked; a box no word speaks for is unchecked too, while an unmatched combo box keeps its
// choice.
void CheckItem::fillData(const QStringList& data) {
  QStringList set = data.join(QLatin1Char(' ')).split(QLatin1Char(' '), Qt::SkipEmptyParts);
  for (int i = 0; i < boxes.size(); ++i) {
    const BoxEntry& box = boxEntries[i];
    bool checked = false;
    for (int w = 0; w < set.size(); ++w) {
      // A set word speaks for this box when it is one of the entry's words
      // or the other half of its word's negation pair.
      if (!box.words.contains(set[w]) && optionPairLabel(set[w], box.word, false).isEmpty()) continue;
      checked = set[w] == box.word;
      set.removeAt(w);
      break;
    }
    boxes[i]->setChecked(checked);
  }
  for (QComboBox* c : combos) {
    for (int w = 0; w < set.size(); ++w) {
      const int at = c->findText(set[w], Qt::MatchExactly | Qt::MatchCaseSensitive);
      if (at < 0) continue;
      c->setCurrentIndex(at);
      set.removeAt(w);
      break;
    }
  }
}

void CheckItem::clearData() {
  for (QCheckBox* b : boxes) b->setDown(false);
  for (QComboBox* c : combos) c->setCurrentIndex(-1);
}

// Joins the words into one string, check boxes first. Unchecked, "locked/unlocked" gives
// "unlocked", and a box standing for "ownersubmit" gives "allsubmit"; for "nofoo/unfoo" the label
// foo is neither word, so the result is "unfoo". An unchecked one-word entry adds nothing.
QStringList CheckItem::getData() const {
  QStringList words;
  for (int i = 0; i < boxes.size(); ++i) {
    const BoxEntry& box = boxEntries[i];
    if (boxes[i]->isChecked()) {
      words << box.word;
    } else if (box.words.size() == 2) {
      // The entry's other word; for a pair whose label is neither word,
      // the label with its negating prefix.
      const int at = box.words.indexOf(box.word);
      words << (at >= 0 ? box.words[1 - at] : optionPairLabel(box.words[0], box.words[1], true));
    }
  }
  for (QComboBox* c : combos) words << c->currentText();
  return QStringList(words.join(QLatin1Char(' ')));
}

// ------------------------------------------------------------- CommentItem

CommentItem::CommentItem(const Op::FormDesc::Element& e) : WidgetItem(e) {}

QWidget* CommentItem::createUI(QWidget* parent) {
  text = new QLabel(element.preset(), parent);
  ApplyFieldAlign(*text);
  return text;
}

void CommentItem::fillData(const QStringList& data) {
  // Empty data leaves the text already shown, at first the element's preset.
  const QString shown = data.join(QLatin1Char(' ')).simplified();
  if (text && !shown.isEmpty()) text->setText(shown);
}

}  // namespace Gui
