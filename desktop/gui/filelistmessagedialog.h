// Modal boxes that show a message with a list of files: a general one with
// the caller's standard buttons, the confirmation before a revert (a sorted
// file and action table whose file names can be copied) and the notice
// that a diff found the files identical. Each deletes itself when closed,
// so callers create it on the heap and run exec(); nobody records which
// button was pressed. Paths are shown as plain text. GUI thread only.

#ifndef QX_DESKTOP_GUI_FILELISTMESSAGEDIALOG_H
#define QX_DESKTOP_GUI_FILELISTMESSAGEDIALOG_H

#include <QDialog>
#include <QDialogButtonBox>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include "desktop/core/util/ptr.h"
#include "desktop/gui/responder.h"

class DialogButtonBox;
class QTreeView;

namespace Obj {
class FileSpec;
class Object;
}  // namespace Obj

namespace Gui {

class FileListMessageDialog : public QDialog {
 public:
  FileListMessageDialog(QWidget* parent, QDialogButtonBox::StandardButtons buttons, const QString& message,
                        const QString& secondText, const QStringList& paths);
  FileListMessageDialog(QWidget* parent, QDialogButtonBox::StandardButtons buttons, const QString& message,
                        const QString& secondText);
  FileListMessageDialog(QWidget* parent, QDialogButtonBox::StandardButtons buttons, const QString& message,
                        const QString& secondText, const Ptr<Obj::Object>& object);
  FileListMessageDialog(QWidget* parent, QDialogButtonBox::StandardButtons buttons, const QString& message,
                        const QString& secondText, const QVector<Ptr<Obj::FileSpec>>& files);
  FileListMessageDialog(QWidget* parent, QDialogButtonBox::StandardButtons buttons, const QString& message,
                        const QString& secondText, const QVector<Ptr<Obj::Object>>& objects);

  // Focuses the box's button; a button the box lacks changes nothing.
  void setDefaultButton(QDialogButtonBox::StandardButton button);

  // A folder's path with a trailing separator, a file's as it is, nothing
  // for any other object.
  static QString DisplayPath(const Obj::Object* object);

 private:
  void init(QDialogButtonBox::StandardButtons buttons, const QString& message, const QString& secondText,
            const QStringList& paths);

  DialogButtonBox* buttonBox = nullptr;
};

class RevertMessageDialog : public QDialog, public Responder {
  Q_OBJECT
 public:
  // fileActions: each file as shown → the text of its pending action.
  RevertMessageDialog(QWidget* parent, const QHash<QString, QString>& fileActions);

 public slots:
  // The selected rows' file names, one a line in the view's order.
  void copy(const QVariant& data);

 private:
  QTreeView* mView;
};

class IgnoredFilesDialog : public QDialog {
  Q_OBJECT
 public:
  // Each item is a workspace file (compared with its have revision) or a
  // revision (compared with the one before it).
  IgnoredFilesDialog(QWidget* parent, const QVector<Ptr<Obj::Object>>& items);

 private:
  void init(const QVector<Ptr<Obj::Object>>& items);

  QTreeView* mView = nullptr;
};

}  // namespace Gui

#endif
