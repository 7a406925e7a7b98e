// The window-modal dialog that lists the paths for which a shelve or an
// unshelve failed, one per line, under the message. Owned by its parent.

#ifndef QX_DESKTOP_GUI_SHELVINGERRORDIALOG_H
#define QX_DESKTOP_GUI_SHELVINGERRORDIALOG_H

#include <QDialog>
#include <QStringList>

class ShelvingErrorDialog : public QDialog {
  Q_OBJECT
 public:
  ShelvingErrorDialog(const QString& message, const QStringList& files, QWidget* parent = nullptr);
};

#endif
