// The shared message boxes and dialog helpers: a described box (PBAlert,
// built field by field with PBAlert::Create) with placeholders in its texts
// and an optional do-not-ask-again check box whose answer is remembered in
// the settings, per application or per workspace, and then given without
// asking; the warning and file-error boxes; and small layout helpers.
// GUI thread only; the default placeholder map and the file-error texts are
// built once, on first use. Boxes that Create returns belong to the caller.

#ifndef QX_DESKTOP_GUI_DIALOGUTIL_H
#define QX_DESKTOP_GUI_DIALOGUTIL_H

#include <QFile>
#include <QHash>
#include <QMessageBox>
#include <QObject>
#include <QSize>
#include <QString>
#include <algorithm>

class QDialog;
class QDialogButtonBox;
class QGridLayout;
class QPushButton;
class QWidget;

namespace DialogUtil {

// Placeholder → replacement; a null map replaces nothing.
typedef QHash<QString, QString> PlaceholderMap;

// A button with this text shows the standard text of QMessageBox.
extern const char kDefault[];
// The object name of the do-not-ask-again check box, kept literally.
extern const char kDoNotAskAgainName[];

// The answers of custom-text buttons: the values of QDialogButtonBox's
// YesRole, NoRole, AcceptRole and RejectRole.
enum Answer { AnswerYes = 5, AnswerNo = 6, AnswerOk = 0, AnswerCancel = 1 };

struct PBAlert {
  class Create;

  PBAlert() = default;
  PBAlert(const QString& title, const QString& text, const QString& information, const QString& ok,
          const QString& cancel);
  PBAlert(const QString& title, const QString& text, const QString& information, const QString& yes,
          const QString& no, const QString& cancel);
  PBAlert(const Create& create);

  QMessageBox::Icon icon = QMessageBox::Question;
  QString title;
  QString text;
  QString information;
  // No check box while the label is empty; nothing remembered without a key.
  QString doNotAskAgainLabel;
  QString doNotAskAgainScope;  // empty: application-wide
  QString doNotAskAgainKey;
  // A button shows exactly when its text is not empty.
  QString yes;
  QString no;
  QString ok;
  QString cancel;
  QString objectName;
  bool widen = true;
  bool defaultButton = true;
};

class PBAlert::Create {
 public:
  // The title starts as the application name.
  explicit Create(const QString& text);

  Create& icon(QMessageBox::Icon icon);
  Create& title(const QString& title);
  Create& text(const QString& text);
  Create& information(const QString& information);
  Create& doNotAskAgain(const QString& label, const QString& scope, const QString& key);
  // With the label "Do not ask again".
  Create& doNotAskAgain(const QString& scope, const QString& key);
  Create& yes(const QString& text = QLatin1String(kDefault));
  Create& no(const QString& text = QLatin1String(kDefault));
  Create& ok(const QString& text = QLatin1String(kDefault));
  Create& cancel(const QString& text = QLatin1String(kDefault));
  Create& objectName(const char* name);
  Create& widen(bool widen);
  Create& noDefaultButton();

  const PBAlert& alert() const { return a; }

 private:
  PBAlert a;
};

// Shows the box modally and returns its answer: a remembered one without
// showing anything; 5, 6, 0 or 1 for a button with its own text; else the
// QMessageBox::StandardButton clicked. A null parent means the active window.
int Exec(const PBAlert& alert, const PlaceholderMap* map = nullptr, QWidget* parent = nullptr);
// The box, not shown.
QMessageBox* Create(const PBAlert& alert, const PlaceholderMap* map = nullptr, QWidget* parent = nullptr);

void Warning(const QString& text, const QString& information, QWidget* parent = nullptr);
void FileError(const QString& text, const QString& fileName, QFile::FileError error);

// -1 (and found false) when no answer is remembered.
int ReadDoNotAskAgain(const QString& scope, const QString& key, bool& found);
void WriteDoNotAskAgain(const QString& scope, const QString& key, int value);
// Remembered answers are never removed: this does nothing.
void ClearAllDoNotAskAgain(const QString& scope);

// "<q>", "</q>" as typographic quotes and "$APP" as the application name.
const PlaceholderMap& DefaultMap();
QString Replace(const QString& text, const PlaceholderMap* map);
QString ToNonBreaking(const QString& text);
// The widget when it is shown, else null.
QWidget* VisibleParent(QWidget* widget);

// Sheets on the Mac; dialogs with title and system menu elsewhere.
Qt::WindowFlags MessageWindowFlags();
// Tool dialogs (find, filters): a window of their own on the Mac, dialogs
// with title and system menu elsewhere.
Qt::WindowFlags ToolWindowFlags();

void Widen(QMessageBox* box);
void InsertExtra(QMessageBox* box, QWidget* widget);
// Moves every item of row first or below down by count rows.
void InsertRows(QGridLayout* grid, int first, int count);

// Gives every widget the largest size-hint width as its minimum width.
template <typename It>
void MakeUniformWidthT(It begin, It end) {
  int widest = 0;
  for (It it = begin; it != end; ++it)
    if (*it) widest = std::max(widest, (*it)->sizeHint().width());
  if (widest == 0) return;
  for (It it = begin; it != end; ++it)
    if (*it) (*it)->setMinimumWidth(widest);
}
void MakeUniformWidth(QWidget* a, QWidget* b, QWidget* c = nullptr);

void Resize(QDialog* dialog, const QSize& size);
void HideSizeGrip(QDialog& dialog, const QSize& size);
void ConstructWithoutSizeGrip(QDialog& dialog);
void SetDefaultButton(QDialogButtonBox& box, QPushButton* button);

// The translation context of the file-error texts.
class FileErrorTranslation : public QObject {
  Q_OBJECT
 public:
  static QString ToString(QFile::FileError error);
};

}  // namespace DialogUtil

#endif
