// An error with the command that failed: the error text (plain, never
// markup), and for an operation its command line and, in the variant with
// the box, whether to ignore its further errors. Owned by the caller, who
// reads showAgain after exec. GUI thread only.

#ifndef QX_DESKTOP_GUI_ERRORDIALOG_H
#define QX_DESKTOP_GUI_ERRORDIALOG_H

#include <QDialog>
#include <QString>

class QCheckBox;

namespace Op {
class Message;
class Operation;
}  // namespace Op

namespace Gui {

class ErrorDialog : public QDialog {
  Q_OBJECT
 public:
  enum ShowCheckboxType { NoCheckbox = 0, ShowCheckbox = 1 };

  // A null operation shows neither command line nor box; a null heading
  // shows nothing above the error.
  ErrorDialog(const Op::Operation* operation, const QString& error, QWidget* parent, Qt::WindowFlags flags,
              const QString& heading = QString());
  ErrorDialog(const Op::Operation* operation, const Op::Message& message, QWidget* parent, Qt::WindowFlags flags,
              const QString& heading = QString());

  // The box exists and is ticked: ignore further errors of the command.
  bool showAgain() const;

 private:
  void construct(const Op::Operation* operation, const QString& error, ShowCheckboxType type);

  QCheckBox* ignoreBox = nullptr;
  QString mHeading;
};

}  // namespace Gui

#endif
