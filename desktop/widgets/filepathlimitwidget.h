// The revision range of the file path builder: all revisions, revisions
// starting at one limit, up to one, or from one to another, each limit
// chosen in a revision options combo. The combos and buttons are children of
// the widget; the workspace is not owned. GUI thread only.

#ifndef QX_DESKTOP_WIDGETS_FILEPATHLIMITWIDGET_H
#define QX_DESKTOP_WIDGETS_FILEPATHLIMITWIDGET_H

#include <QString>
#include <QWidget>

#include "desktop/op/filespeclimit.h"

class QButtonGroup;
class QRadioButton;
class UIComboOptions;

namespace Shell {
class Workspace;
}

class FilePathLimitWidget : public QWidget {
  Q_OBJECT
 public:
  // What how() answers.
  enum How { AllRevisions = 0, StartingAt = 1, UpTo = 2, FromTo = 3 };

  FilePathLimitWidget(Shell::Workspace* workspace, QWidget* parent);

  // One limit selects "up to" it; a second one selects the range from the
  // second to the first; none selects all revisions.
  void setLimit(const Op::FileSpecLimit& first, const Op::FileSpecLimit& second);
  Op::FileSpecLimit limit() const;
  int how() const;
  // The limit as the server writes it; null for all revisions and for a
  // range with an empty end.
  QString limitString() const;
  // The limit in words, for sentences such as "... up to change number 12".
  QString displayString();
  QString limitDisplayString(UIComboOptions* combo) const;
  // The words of each combo while its button is selected, else null.
  QString startAt() const;
  QString upto() const;
  QString betweenBegin() const;
  QString betweenEnd() const;

  QRadioButton* allRevisionsButton() const { return allRevRadio; }
  QRadioButton* startAtButton() const { return startAtRadio; }
  QRadioButton* upToButton() const { return upToRadio; }
  QRadioButton* fromToButton() const { return cherryRadio; }
  UIComboOptions* startAtOptions() const { return startAtCombo; }
  UIComboOptions* upToOptions() const { return upToCombo; }
  UIComboOptions* fromOptions() const { return cherryStartCombo; }
  UIComboOptions* toOptions() const { return cherryEndCombo; }

 private:
  UIComboOptions* newCombo(const char* name, const QString& browseLabel, QRadioButton* button);
  QString displayWhenChecked(const QRadioButton* button, UIComboOptions* combo) const;

  Shell::Workspace* workspace;
  QRadioButton* allRevRadio;
  QRadioButton* startAtRadio;
  QRadioButton* upToRadio;
  QRadioButton* cherryRadio;
  QButtonGroup* group;
  UIComboOptions* startAtCombo;
  UIComboOptions* upToCombo;
  UIComboOptions* cherryStartCombo;
  UIComboOptions* cherryEndCombo;
};

#endif
