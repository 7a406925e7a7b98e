// Opens files, depot revisions and shelved files in external applications
// for the commands "openFile", "openWithApp" and "chooseApplication": a
// workspace file where it lies, anything else after a print agent has put
// it into a file of the engine's private temporary folder. The application
// is named by the command or picked by the user, who may make it the
// extension's default in the editor mappings. Programs start detached from
// a program path and an argument list, never through a shell. Owned by the
// command-handler registry; print agents belong to the workspace's store,
// and the printed files are never removed here. GUI thread only.

#ifndef QX_DESKTOP_SHELL_OPENWITHHANDLER_H
#define QX_DESKTOP_SHELL_OPENWITHHANDLER_H

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>

#include "desktop/gui/commandhandler.h"

namespace Obj {
class Agent;
}

namespace Shell {

class OpenWithHandler : public Gui::CommandHandler {
  Q_OBJECT
 public:
  // "openFile" takes at most this many objects.
  static const int kMaxOpenFiles = 49;

  OpenWithHandler();

  bool customizeAction(const Gui::Command& command, Gui::Workspace* workspace, QAction* action) override;
  bool handle(const Gui::Command& command, Gui::Workspace* workspace, const QVariant& data) override;

  // An empty application lets the user pick one.
  virtual bool openFile(const QString& path, const QString& application);
  virtual bool openFiles(const QStringList& paths, const QString& application);

  // Starts the application with the arguments; "path (options)" starts the
  // path with the options, separated at single blanks, before them, and
  // when that fails the whole text. A failure is shown as "Launch error".
  static void Launch(const QString& application, const QStringList& arguments);
  // Whether the program started.
  static bool InternalLaunch(QString program, QStringList arguments);

  QString dialogTitle() const { return mTitle; }

 private slots:
  void printFinished(bool ok, const Obj::Agent& agent);
  void printsFinished(bool ok, const Obj::Agent& agent);

 private:
  // The files of one several-file command, opened together once every one
  // of them is ready.
  struct Batch {
    int waiting = 0;
    QStringList files;
    QString application;
  };

  const QString mTitle;
  // What each running print belongs to: its command's application, and for
  // a several-file command its batch.
  QHash<const Obj::Agent*, QString> mSingles;
  QHash<const Obj::Agent*, std::shared_ptr<Batch>> mBatches;
};

}  // namespace Shell

#endif
