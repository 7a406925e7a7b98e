// The modeless find dialog: a search field with its history, the case and
// whole-word options and a status line, aimed at one Findable at a time.
// A failed search is retried once from the beginning (the end, backward)
// and the status says so. The dialog steps aside from the match its target
// reports. GUI thread only.

#ifndef QX_DESKTOP_GUI_FINDTEXTDIALOG_H
#define QX_DESKTOP_GUI_FINDTEXTDIALOG_H

#include <QDialog>
#include <QObject>
#include <QString>
#include <QTextDocument>

class Findable;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QRect;

// The dialog's own widgets, made without a parent widget for it to lay out.
class FindKeywordWidgetGroup : public QObject {
 public:
  explicit FindKeywordWidgetGroup(QObject* parent);
  ~FindKeywordWidgetGroup() override;

  QCheckBox* wholeWordCheckBox() const { return wholeWord; }
  // Checked ignores case.
  QCheckBox* caseSensitiveCheckBox() const { return ignoreCase; }
  // Items are the history, most recent first.
  QComboBox* keywordField() const { return keyword; }
  QLabel* statusLabel() const { return status; }

  QString searchString() const;
  void setSearchString(const QString& text);
  QTextDocument::FindFlags findFlags(bool forward) const;
  // Moves the current search string to the top of the history.
  void updatePreviousSearchesList();

 private:
  QCheckBox* wholeWord;
  QCheckBox* ignoreCase;
  QComboBox* keyword;
  QLabel* status;
};

class FindTextDialog : public QDialog {
  Q_OBJECT
  Q_PROPERTY(QString searchString READ searchString WRITE setSearchString)

 public:
  enum Status { Found = 0, NotFound = 1, WrappedToBeginning = 2, WrappedToEnd = 3 };

  FindTextDialog(QWidget* parent, Qt::WindowFlags flags);
  // The flags a view gives its find dialog on this platform.
  static Qt::WindowFlags StandardFlags();

  // Not owned; null disables the dialog.
  void setTargetObject(Findable* target);
  Findable* targetObject() const { return target; }
  // Owned; placed below the options.
  void setExtendedOptionsWidget(QWidget* widget);
  FindKeywordWidgetGroup* keywordGroup() const { return group; }

  QString searchString() const;
  Status findWithCurrentParameters(bool forward);
  void setStatus(Status status);

  void copyFieldToFindBuffer();
  void copyFindBufferToField();

 public slots:
  void setSearchString(const QString& text);
  void findBufferChanged();
  void setContainerString(const QString& word);
  void findNext();
  void findPrevious();

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private slots:
  void avoidCoveringRect(const QRect& match);

 private:
  FindKeywordWidgetGroup* group = nullptr;
  QWidget* extendedOptions = nullptr;
  Findable* target = nullptr;
  QLabel* status = nullptr;
  QGridLayout* grid = nullptr;
  QString containerString;
};

#endif
