/*
 * Builds message boxes from a PBAlert and turns the click into an answer that can be kept in the
 * settings. Exec is the main path: it looks for a remembered answer first, else has Create build
 * the box, runs it, matches the clicked button with the alert's texts, stores the answer if the
 * check box is ticked and deletes the box. Warning and FileError fill an alert and go through
 * Exec. Replace works on the texts going into a box and again when a click is matched, so both
 * steps need the same map. The other helpers adjust grids, sizes and default buttons.
 */
#include "desktop/gui/dialogutil.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "desktop/core/util/debuglog.h"
#include "desktop/core/util/stringtable.h"
#include "desktop/gui/objectnameutil.h"
#include "desktop/gui/pmessagebox.h"
#include "desktop/settings/platform.h"
#include "desktop/settings/prefs.h"

namespace DialogUtil {

const char kDefault[] = "--default--";
const char kDoNotAskAgainName[] = "ApplicationSettings.xml:Dialogs/DoNotAskAgain/%1";

namespace {

[[maybe_unused]] DebugLog::Category* const dialogLog = DebugLog::GetCategory("DialogUtil");

const char kAppDoNotAskAgain[] = "ApplicationSettings.xml:Dialogs/DoNotAskAgain/%1";
const char kWorkspaceDoNotAskAgain[] = "%/WorkspaceSettings.xml:Dialogs/DoNotAskAgain/%1";

// Mac values first: text column width, row of an inserted widget, rows
// inserted, spacing before it.
int ByPlatform(int mac, int other) { return Platform::ID() == Platform::MacID ? mac : other; }

Prefs::Path DoNotAskAgainPath(const QString& scope, const QString& key) {
  return scope.isEmpty() ? Prefs::FQ(kAppDoNotAskAgain, key) : Prefs::WS(scope, kWorkspaceDoNotAskAgain, key);
}

// Returns null for an empty text, and then adds no button. Create relies on this: it tests the
// pointers before choosing default and escape button, and the width helper skips nulls.
QPushButton* AddButton(QMessageBox* box, QMessageBox::StandardButton which, const QString& text,
                       const PlaceholderMap* map) {
  if (text.isEmpty()) return nullptr;
  QPushButton* button = box->addButton(which);
  if (text != QLatin1String(kDefault)) button->setText(Replace(text, map));
  return button;
}

// A value from outside shown in a rich text: escaped, and with "$" as an
// entity so that no later placeholder of the map matches inside it.
QString RichTextLiteral(const QString& value) {
  // Escaping must come first: done second, it would also escape the "&" of the entity, and the
  // user would read "&#36;". In this order "a&b$" becomes "a&amp;b&#36;".
  return value.toHtmlEscaped().replace(QLatin1Char('$'), QLatin1String("&#36;"));
}

// Keyed by the numeric value of QFile::FileError, so the order of the texts must follow that enum:
// PermissionsError is 13 and finds the text at index 13, "No permission to access file."
class FileErrorTable : public StringTable {
 public:
  void init() override {
    // The macro only marks the literals for translation; the lookup happens in the tr call below.
    // Its context must stay the full class name, or tr finds no translation.
    static const char* const texts[] = {
        QT_TRANSLATE_NOOP("DialogUtil::FileErrorTranslation", "No error reported by Qt."),
        QT_TRANSLATE_NOOP("DialogUtil::FileErrorTranslation", "Cannot read file."),
        QT_TRANSLATE_NOOP("DialogUtil::FileErrorTranslation", "Cannot write to file."),
        QT_TRANSLATE_NOOP("DialogUtil::FileErrorTranslation", "Fatal error."),
        QT_TRANSLATE_NOOP("DialogUtil::FileErrorTranslation", "Resource error."),
        QT_TRANSLATE_NOOP("DialogUtil::FileErrorTranslation", "Cannot open file."),
        QT_TRANSLATE_NOOP("DialogUtil::FileErrorTranslation", "Operation aborted."),
        QT_TRANSLATE_NOOP("DialogUtil::FileErrorTranslation", "Operation timed out."),
        QT_TRANSLATE_NOOP("DialogUtil::FileErrorTranslation", "Unspecified error."),
        QT_TRANSLATE_NOOP("DialogUtil::FileErrorTranslation", "Cannot remove or delete file."),
        QT_TRANSLATE_NOOP("DialogUtil::FileErrorTranslation", "Cannot rename file."),
        QT_TRANSLATE_NOOP("DialogUtil::FileErrorTranslation", "Cannot find requested position in file."),
        QT_TRANSLATE_NOOP("DialogUtil::FileErrorTranslation", "Cannot resize file."),
        QT_TRANSLATE_NOOP("DialogUtil::FileErrorTranslation", "No permission to access file."),
        QT_TRANSLATE_NOOP("DialogUtil::FileErrorTranslation", "Cannot copy file."),
    };
    for (int i = 0; i < int(sizeof texts / sizeof texts[0]); ++i) put(i, FileErrorTranslation::tr(texts[i]));
    // ToString fills in the %1 with the error's number.
    setDefault(FileErrorTranslation::tr("Unknown file error %1."));
  }
};

}  // namespace

// The number of strings selects the constructor: five give an Ok/Cancel alert, six a Yes/No/Cancel
// alert. A button passed as an empty string is left out.
PBAlert::PBAlert(const QString& title, const QString& text, const QString& information, const QString& ok,
                 const QString& cancel)
    : title(title), text(text), information(information), ok(ok), cancel(cancel) {}

PBAlert::PBAlert(const QString& title, const QString& text, const QString& information, const QString& yes,
                 const QString& no, const QString& cancel)
    : title(title), text(text), information(information), yes(yes), no(no), cancel(cancel) {}

// Not explicit, so a finished builder chain can be passed directly where a PBAlert is expected, as
// in a call of Exec.
PBAlert::PBAlert(const Create& create) : PBAlert(create.alert()) {}

PBAlert::Create::Create(const QString& text) {
  a.text = text;
  a.title = Platform::ApplicationName();
}

PBAlert::Create& PBAlert::Create::icon(QMessageBox::Icon icon) {
  a.icon = icon;
  return *this;
}
PBAlert::Create& PBAlert::Create::title(const QString& title) {
  a.title = title;
  return *this;
}
PBAlert::Create& PBAlert::Create::text(const QString& text) {
  a.text = text;
  return *this;
}
PBAlert::Create& PBAlert::Create::information(const QString& information) {
  a.information = information;
  return *this;
}
// The three values act separately: the label makes DialogUtil::Create add the check box, the key
// makes Exec look up and store an answer, and the scope chooses between application and workspace
// settings.
PBAlert::Create& PBAlert::Create::doNotAskAgain(const QString& label, const QString& scope, const QString& key) {
  a.doNotAskAgainLabel = label;
  a.doNotAskAgainScope = scope;
  a.doNotAskAgainKey = key;
  return *this;
}
PBAlert::Create& PBAlert::Create::doNotAskAgain(const QString& scope, const QString& key) {
  return doNotAskAgain(QCoreApplication::translate("DialogUtil", "Do not ask again"), scope, key);
}
PBAlert::Create& PBAlert::Create::yes(const QString& text) {
  a.yes = text;
  return *this;
}
PBAlert::Create& PBAlert::Create::no(const QString& text) {
  a.no = text;
  return *this;
}
PBAlert::Create& PBAlert::Create::ok(const QString& text) {
  a.ok = text;
  return *this;
}
PBAlert::Create& PBAlert::Create::cancel(const QString& text) {
  a.cancel = text;
  return *this;
}
PBAlert::Create& PBAlert::Create::objectName(const char* name) {
  a.objectName = QString::fromLatin1(name);
  return *this;
}
PBAlert::Create& PBAlert::Create::widen(bool widen) {
  a.widen = widen;
  return *this;
}
PBAlert::Create& PBAlert::Create::noDefaultButton() {
  a.defaultButton = false;
  return *this;
}

// Gives the box a parent only if that parent is visible. The caller must delete the box or leave
// it to the parent.
QMessageBox* Create(const PBAlert& alert, const PlaceholderMap* map, QWidget* parent) {
  QWidget* shown = VisibleParent(parent);
  QMessageBox* box = new PMessageBox(alert.icon, Replace(alert.title, map), Replace(alert.text, map),
                                     QMessageBox::NoButton, shown, MessageWindowFlags());
  if (!alert.objectName.isEmpty()) box->setObjectName(alert.objectName);
  // Window modality blocks only the parent's windows, so without a visible parent the box has to
  // block the whole application.
  box->setWindowModality(shown ? Qt::WindowModal : Qt::ApplicationModal);
  box->setWindowFlags(MessageWindowFlags());

  if (!alert.doNotAskAgainLabel.isEmpty()) {
    QCheckBox* check = new QCheckBox(Replace(alert.doNotAskAgainLabel, map));
    // Exec finds the check box again by this name after the box has run, so both places must use
    // the same constant.
    check->setObjectName(QLatin1String(kDoNotAskAgainName));
    box->setCheckBox(check);
  }
  if (!alert.information.isEmpty()) box->setInformativeText(Replace(alert.information, map));

  QPushButton* yes = AddButton(box, QMessageBox::Yes, alert.yes, map);
  QPushButton* no = AddButton(box, QMessageBox::No, alert.no, map);
  QPushButton* ok = AddButton(box, QMessageBox::Ok, alert.ok, map);
  QPushButton* cancel = AddButton(box, QMessageBox::Cancel, alert.cancel, map);
  // The later call wins, so with both a Yes and an Ok button, Ok is the default. Without this flag
  // no default is set here.
  if (alert.defaultButton) {
    if (yes) box->setDefaultButton(yes);
    if (ok) box->setDefaultButton(ok);
  }
  // Makes Esc and closing the window count as a click on Cancel, so Exec sees a clicked button in
  // these cases too.
  if (cancel) box->setEscapeButton(cancel);

  if (alert.widen) Widen(box);
  QWidget* buttons[] = {yes, no, ok, cancel};
  // Has to follow the adding of the buttons, since the width is measured from their final,
  // replaced texts.
  MakeUniformWidthT(std::begin(buttons), std::end(buttons));

  // These are the names Qt gives to the inner widgets of a QMessageBox. The informative label
  // exists only if such a text was set, hence the null checks on the labels.
  ObjectNameUtil::ApplyStandardButtonNames(box->findChild<QDialogButtonBox*>(QStringLiteral("qt_msgbox_buttonbox")));
  if (QLabel* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
    label->setObjectName(QStringLiteral("text"));
  if (QLabel* info = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
    info->setObjectName(QStringLiteral("info"));
  return box;
}

// A remembered answer returns before any widget is built. Otherwise this blocks in the box's own
// event loop until the user has answered.
int Exec(const PBAlert& alert, const PlaceholderMap* map, QWidget* parent) {
  if (!parent) parent = QApplication::activeWindow();
  if (!alert.doNotAskAgainKey.isEmpty()) {
    bool found = false;
    const int remembered = ReadDoNotAskAgain(alert.doNotAskAgainScope, alert.doNotAskAgainKey, found);
    if (found) return remembered;
  }

  QMessageBox* box = Create(alert, map, VisibleParent(parent));
  // Closing the box must not count as closing the last window, which could end the application
  // when no other window is open.
  box->setAttribute(Qt::WA_QuitOnClose, false);
  int result = box->exec();
  // QMessageBox reports a standard button even if its text was changed, so custom buttons are
  // recognised by their text. A button left at kDefault shows Qt's text, matches no entry and
  // keeps the StandardButton value from exec. With the ok text "Quit $APP" the replaced form
  // matches, and the result is AnswerOk, 0.
  if (QAbstractButton* clicked = box->clickedButton()) {
    // A text with placeholders shows replaced, so both forms answer.
    const QString shown = clicked->text();
    const struct {
      const QString& text;
      int answer;
    } answers[] = {{alert.yes, AnswerYes}, {alert.no, AnswerNo}, {alert.ok, AnswerOk}, {alert.cancel, AnswerCancel}};
    for (const auto& a : answers) {
      if (!a.text.isEmpty() && (shown == a.text || shown == Replace(a.text, map))) {
        result = a.answer;
        break;
      }
    }
  }

  // Stored after the mapping above, so a later call returns the same value as this one. Any answer
  // is kept when the box is ticked, Cancel included.
  if (!alert.doNotAskAgainKey.isEmpty()) {
    QCheckBox* check = box->findChild<QCheckBox*>(QLatin1String(kDoNotAskAgainName));
    if (check && check->isChecked()) WriteDoNotAskAgain(alert.doNotAskAgainScope, alert.doNotAskAgainKey, result);
  }
  // The check box and the clicked button belong to the box, so they must not be used after this.
  delete box;
  return result;
}

// Shows a single OK button and drops the answer. The default map lets callers write <q> and $APP
// in both texts.
void Warning(const QString& text, const QString& information, QWidget* parent) {
  PBAlert alert(Platform::ApplicationName(), text, information, QObject::tr("OK"), QString());
  alert.icon = QMessageBox::Warning;
  Exec(alert, &DefaultMap(), parent);
}

// The information text is a rich-text template whose four placeholders are filled by the map. The
// caller's text goes through the same map, so it may use them too.
void FileError(const QString& text, const QString& fileName, QFile::FileError error) {
  PBAlert alert(Platform::ApplicationName(), text,
                QStringLiteral("<html>$LABEL_FILE $FILE.<br>$LABEL_ERROR $ERROR</html>"), QObject::tr("OK"),
                QString());
  alert.icon = QMessageBox::Warning;
  // A copy, because the shared default map is const and must not pick up the values of one error.
  PlaceholderMap map = DefaultMap();
  map.insert(QStringLiteral("$LABEL_FILE"), FileErrorTranslation::tr("File:"));
  map.insert(QStringLiteral("$LABEL_ERROR"), FileErrorTranslation::tr("Error:"));
  // The hash has no fixed order, so $ERROR may be replaced after $FILE. A file named "a$ERROR"
  // goes in as "a&#36;ERROR", which no longer matches, and the label still shows a "$".
  map.insert(QStringLiteral("$FILE"), RichTextLiteral(fileName));
  map.insert(QStringLiteral("$ERROR"), RichTextLiteral(FileErrorTranslation::ToString(error)));
  Exec(alert, &map, nullptr);
}

// The value -1 stands for "nothing remembered": it is the default for a missing setting, so a
// stored -1 reads as not found as well.
int ReadDoNotAskAgain(const QString& scope, const QString& key, bool& found) {
  found = false;
  if (key.isEmpty()) return -1;
  const int value = Prefs::Variant(DoNotAskAgainPath(scope, key), QVariant(-1)).toInt();
  found = value != -1;
  return value;
}

// Uses the same path as the reading side, so scope and key must be equal in both calls. Exec gets
// here only with a key that is not empty.
void WriteDoNotAskAgain(const QString& scope, const QString& key, int value) {
  Prefs::SetVariant(DoNotAskAgainPath(scope, key), QVariant(value));
}

void ClearAllDoNotAskAgain(const QString&) {}

// The application name is taken at the first call and stays fixed. The quotes are HTML entities
// and need a label that renders rich text.
const PlaceholderMap& DefaultMap() {
  static const PlaceholderMap map{{QStringLiteral("<q>"), QStringLiteral("&ldquo;")},
                                  {QStringLiteral("</q>"), QStringLiteral("&rdquo;")},
                                  {QStringLiteral("$APP"), Platform::ApplicationName()}};
  return map;
}

// Each replacement works on the result of the one before, in the hash's unspecified order. Keys
// should therefore not contain one another, and a value containing a key may be replaced again.
QString Replace(const QString& text, const PlaceholderMap* map) {
  if (!map) return text;
  QString replaced = text;
  for (auto it = map->constBegin(); it != map->constEnd(); ++it) replaced.replace(it.key(), it.value());
  return replaced;
}

// Meant for rich text, where "a b" becomes "a&nbsp;b" and cannot wrap; plain text would show the
// entity itself.
QString ToNonBreaking(const QString& text) {
  QString replaced = text;
  return replaced.replace(QLatin1Char(' '), QLatin1String("&nbsp;"));
}

// A widget inside a hidden window is not visible to Qt either, so it gives null too.
QWidget* VisibleParent(QWidget* widget) { return widget && widget->isVisible() ? widget : nullptr; }

Qt::WindowFlags MessageWindowFlags() {
  if (Platform::ID() == Platform::MacID) return Qt::Sheet;
  return Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
}

Qt::WindowFlags ToolWindowFlags() {
  // CustomizeWindowHint switches off the default decorations, leaving only the hints listed here.
  if (Platform::ID() == Platform::MacID)
    return Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::CustomizeWindowHint;
  return Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
}

// Works before and after Create has renamed the label, because it tries both names. A box whose
// layout is not a grid is left alone.
void Widen(QMessageBox* box) {
  QGridLayout* grid = box ? qobject_cast<QGridLayout*>(box->layout()) : nullptr;
  if (!grid) return;
  // The text's column: after the icon and a spacer, or after the spacer.
  QWidget* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  if (!label) label = box->findChild<QLabel*>(QStringLiteral("text"));
  const int index = label ? grid->indexOf(label) : -1;
  // Stays in use if the label is not found in the grid.
  int column = 1;
  if (index >= 0) {
    int row, rowSpan, columnSpan;
    grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
  }
  grid->setColumnMinimumWidth(column, ByPlatform(500, 350));
}

// Opens free rows in the box's grid and puts the widget there. On the Mac, rows from 3 on move
// down by two, the widget takes row 3 and row 4 becomes a gap of 10 pixels; elsewhere rows from 2
// on move down by one and the widget takes row 2.
void InsertExtra(QMessageBox* box, QWidget* widget) {
  QGridLayout* grid = box && widget ? qobject_cast<QGridLayout*>(box->layout()) : nullptr;
  if (!grid) return;
  const int row = ByPlatform(3, 2);
  InsertRows(grid, row, ByPlatform(2, 1));
  QHBoxLayout* line = new QHBoxLayout;
  line->addSpacing(ByPlatform(16, 10));
  line->addWidget(widget);
  // Joining the grid makes the box the parent of the widget, so the box deletes it.
  grid->addLayout(line, row, 1, 1, 1);
  if (Platform::ID() == Platform::MacID) grid->setRowMinimumHeight(row + 1, 10);
}

void InsertRows(QGridLayout* grid, int first, int count) {
  if (!grid || first < 0 || count < 1) return;
  struct Placed {
    QLayoutItem* item;
    int row, column, rowSpan, columnSpan;
  };
  // Taken out first, put back after, so no item is moved twice.
  QList<Placed> moved;
  // Runs backwards because takeAt shifts the indexes of the later items; prepending restores their
  // original order.
  for (int i = grid->count() - 1; i >= 0; --i) {
    Placed p{nullptr, 0, 0, 0, 0};
    grid->getItemPosition(i, &p.row, &p.column, &p.rowSpan, &p.columnSpan);
    // The starting row decides. With first 2, an item at row 1 that spans two rows stays as it is,
    // while an item at row 2 moves.
    if (p.row < first) continue;
    // The grid gives up the item here and gets it back from addItem below.
    p.item = grid->takeAt(i);
    moved.prepend(p);
  }
  for (const Placed& p : moved)
    grid->addItem(p.item, p.row + count, p.column, p.rowSpan, p.columnSpan, p.item->alignment());
}

void MakeUniformWidth(QWidget* a, QWidget* b, QWidget* c) {
  QWidget* widgets[] = {a, b, c};
  MakeUniformWidthT(std::begin(widgets), std::end(widgets));
}

// Fixing the size brings the dialog to it at once; the limits are then loosened so that the user
// can still resize it, down to its minimum size hint. The order matters, since setFixedSize
// overwrites both limits.
void Resize(QDialog* dialog, const QSize& size) {
  if (!dialog) return;
  dialog->setFixedSize(size);
  dialog->setMinimumSize(dialog->minimumSizeHint());
  dialog->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

void HideSizeGrip(QDialog& dialog, const QSize& size) {
  dialog.setSizeGripEnabled(false);
  dialog.setFixedSize(size);
}

// The layout holds the dialog at its size hint and follows changes of the content, unlike the one
// fixed size of HideSizeGrip. The layout must be set before this call, otherwise nothing happens.
void ConstructWithoutSizeGrip(QDialog& dialog) {
  if (!dialog.layout()) return;
  dialog.layout()->setSizeConstraint(QLayout::SetFixedSize);
  dialog.setSizeGripEnabled(false);
}

// Clears the flag on all push buttons first, so a null button leaves the box without a default.
void SetDefaultButton(QDialogButtonBox& box, QPushButton* button) {
  for (QAbstractButton* b : box.buttons())
    if (QPushButton* push = qobject_cast<QPushButton*>(b)) push->setDefault(false);
  if (!button) return;
  button->setDefault(true);
  // In a QDialog a focused auto-default button acts as the default, so the focus has to move along
  // with the flag.
  button->setFocus(Qt::OtherFocusReason);
}

QString FileErrorTranslation::ToString(QFile::FileError error) {
  static FileErrorTable table;
  QString text = table.get(int(error));
  // The listed texts have no %1, and arg would print a warning for them. For the number 20 the
  // default text becomes "Unknown file error 20."
  if (text.contains(QLatin1String("%1"))) text = text.arg(int(error));
  return text;
}

}  // namespace DialogUtil
