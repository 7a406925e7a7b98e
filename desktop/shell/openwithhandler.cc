/*
 * Opens the objects of a command in an application, either given with the command or chosen in a
 * picker. A file present on disk is opened from there; other revisions and shelved files are first
 * printed to a file by an agent, whose done signal continues the work. A single open waits in
 * mSingles under its agent, while the agents of a joint open share one Batch in mBatches. Both
 * ways end in openFile or openFiles, which settle the application and call Launch.
 */
#include "desktop/shell/openwithhandler.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QProcess>

#include "desktop/agents/printtofileagent.h"
#include "desktop/gui/applicationpicker.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/editormappinglist.h"
#include "desktop/gui/pmessagebox.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/op/filespeclimit.h"
#include "desktop/op/qxpath.h"
#include "desktop/settings/platform.h"
#include "desktop/shell/workspace.h"

namespace Shell {

namespace {

// A missing workspace, stash or context counts as unavailable, so callers need no null checks of
// their own.
Op::ConnectionStatus StatusOf(Gui::Workspace* workspace) {
  Obj::Stash* stash = workspace ? workspace->stash() : nullptr;
  Op::Context* context = stash ? stash->context() : nullptr;
  return context ? context->status() : Op::CS_Unavailable;
}

// Local files can be opened offline. The others may have to be printed from the server, so they
// need a connection and a revision that is not a delete.
bool CanOpen(const Ptr<Obj::Object>& object, bool connected) {
  if (!object) return false;
  switch (object->objectType()) {
    case Obj::FILE: {
      auto* file = qobject_cast<Obj::File*>(object.get());
      if (!file) return false;
      if (file->isLocal()) return true;
      return connected && !file->isDeletedAtHead() && !file->isOpenForDelete();
    }
    case Obj::FILE_REVISION: {
      auto* revision = qobject_cast<Obj::FileRevision*>(object.get());
      return revision && connected && !revision->isDeletedAtRevision();
    }
    case Obj::SHELVED_FILE: {
      auto* shelved = qobject_cast<Obj::ShelvedFile*>(object.get());
      return shelved && connected && !shelved->isOpenForDelete();
    }
    default: return false;
  }
}

// The revision is set as a limit on the path and not appended to its text, so the depot path is
// passed in unescaped.
Op::QXPath AtRevision(const QString& depotPath, const QString& revision) {
  Op::QXPath path = Op::QXPath::FromUnescapedPath(depotPath);
  path.setSpecLimit(Op::FileSpecLimit(Op::RevisionLimit, revision, Op::OperatorNone));
  return path;
}

// The known applications: every mapped editor once, first occurrence kept.
QStringList KnownApplications(const EditorMappingList& mappings) {
  QStringList known;
  for (const QString& editor : mappings.editors())
    if (!known.contains(editor)) known << editor;
  return known;
}

}  // namespace

OpenWithHandler::OpenWithHandler() : mTitle(tr("Open File With")) {}

bool OpenWithHandler::customizeAction(const Gui::Command& command, Gui::Workspace* workspace, QAction* action) {
  const QVector<Ptr<Obj::Object>> objects = command.getObjects();
  const int n = objects.size();
  const StringID& id = command.commandID();
  // CMD_OPEN_FILE takes 1 to kMaxOpenFiles objects; the other two commands have no such bound, and
  // with no objects they stay enabled.
  if ((id == CMD_OPEN_FILE && (n < 1 || n > kMaxOpenFiles)) ||
      (id != CMD_OPEN_FILE && id != CMD_OPEN_WITH_APP && id != CMD_CHOOSE_APPLICATION)) {
    action->setEnabled(false);
    return true;
  }
  const bool connected = StatusOf(workspace) == Op::CS_Normal;
  bool enabled = true;
  for (const Ptr<Obj::Object>& object : objects) {
    // One object that cannot be opened disables the action for the whole selection.
    if (!CanOpen(object, connected)) {
      enabled = false;
      break;
    }
  }
  action->setEnabled(enabled);
  return true;
}

bool OpenWithHandler::handle(const Gui::Command& command, Gui::Workspace* workspace, const QVariant& data) {
  const QVector<Ptr<Obj::Object>> objects = command.getObjects();
  const StringID& id = command.commandID();
  // Two or more objects are opened together only by these two commands. CMD_OPEN_FILE with three
  // files opens each on its own, with a picker for each, as its application is empty.
  const bool several = objects.size() >= 2 && (id == CMD_OPEN_WITH_APP || id == CMD_CHOOSE_APPLICATION);
  const QString application = id == CMD_OPEN_WITH_APP ? data.toString() : QString();
  std::shared_ptr<Batch> batch;
  if (several) {
    batch = std::make_shared<Batch>();
    // Counts the objects whose file is not ready yet: a local file takes one off in the loop
    // below, a successful print in printsFinished.
    batch->waiting = objects.size();
    batch->application = application;
  }
  Obj::Stash* stash = workspace ? workspace->stash() : nullptr;

  for (const Ptr<Obj::Object>& object : objects) {
    if (!object) continue;
    Op::QXPath print;
    switch (object->objectType()) {
      case Obj::FILE: {
        auto* file = qobject_cast<Obj::File*>(object.get());
        if (!file) continue;
        // A file that is neither in the workspace nor present at head has no content to open.
        if (!file->isInLocal(stash) && (file->isDeletedAtHead() || file->isOpenForDelete())) continue;
        QString local = file->localPath(stash);
        // A workspace-side file not yet answered for is known by its path.
        if (local.isEmpty() && file->isLocal()) local = file->path();
        if (!local.isEmpty() && QFileInfo::exists(local)) {
          if (several) {
            batch->files << local;
            --batch->waiting;
          } else {
            openFile(local, application);
          }
          continue;
        }
        if (file->depotPath(stash).isEmpty()) continue;
        // Prints the revision the workspace has, if there is one: have 3 and head 5 prints 3, have
        // 0 prints 5.
        print = AtRevision(file->depotPath(stash),
                           file->haveRevision() > 0 ? file->haveRevisionString() : file->headRevisionString());
        break;
      }
      case Obj::FILE_REVISION: {
        auto* revision = qobject_cast<Obj::FileRevision*>(object.get());
        if (!revision || revision->isDeletedAtRevision()) continue;
        print = AtRevision(revision->depotPath(), revision->revisionString());
        break;
      }
      case Obj::SHELVED_FILE: {
        auto* shelved = qobject_cast<Obj::ShelvedFile*>(object.get());
        if (!shelved || shelved->isOpenForDelete()) continue;
        print = shelved->qxPath();
        break;
      }
      default: continue;
    }
    if (!stash) continue;
    auto* agent = new Obj::PrintToFileAgent(stash);
    agent->addPathArgument(print);
    if (several) {
      // The target path is listed before the print has run, so the files keep the order of the
      // objects, whichever print ends first.
      batch->files << agent->getPath();
      // The entry and the connection are made before run, so that a done signal sent from within
      // run finds them.
      mBatches.insert(agent, batch);
      connect(agent, &Obj::PrintToFileAgent::done, this, &OpenWithHandler::printsFinished);
    } else {
      mSingles.insert(agent, application);
      connect(agent, &Obj::PrintToFileAgent::done, this, &OpenWithHandler::printFinished);
    }
    agent->run();
  }

  // Opens a batch that needed no print. If the last print ended inside run, printsFinished has
  // already set waiting to -1 and the batch is not opened twice.
  if (several && batch->waiting == 0) {
    batch->waiting = -1;
    openFiles(batch->files, batch->application);
  }
  return true;
}

void OpenWithHandler::printFinished(bool ok, const Obj::Agent& agent) {
  // Taken out even when the print failed, so that no finished agent stays in the map as a key.
  const QString application = mSingles.take(&agent);
  const auto* print = qobject_cast<const Obj::PrintToFileAgent*>(&agent);
  if (!ok || !print || print->getPath().isEmpty()) return;
  openFile(print->getPath(), application);
}

void OpenWithHandler::printsFinished(bool ok, const Obj::Agent& agent) {
  const std::shared_ptr<Batch> batch = mBatches.take(&agent);
  const auto* print = qobject_cast<const Obj::PrintToFileAgent*>(&agent);
  // A batch with a failed print is never opened.
  if (!batch || !ok || !print || print->getPath().isEmpty() || batch->waiting <= 0) return;
  // With three objects, one of them on disk, waiting is 2 after the loop; the first print makes it
  // 1 and returns, the second makes it 0 and opens all three.
  if (--batch->waiting > 0) return;
  batch->waiting = -1;
  openFiles(batch->files, batch->application);
}

// A given application is started at once. Otherwise the picker is offered the mapped editors with
// the extension's default as preferred, and cancelling it or choosing nothing ends the open
// without an error.
bool OpenWithHandler::openFile(const QString& path, const QString& application) {
  if (!application.isEmpty()) {
    Launch(application, {path});
    return true;
  }
  EditorMappingList mappings;
  mappings.restore();
  const QStringList known = KnownApplications(mappings);
  const QFileInfo info(path);
  const QString extension = info.suffix();
  const QString preferred = mappings.defaultEditorForExtension(extension);
  ApplicationPicker picker(QApplication::activeWindow());
  picker.setWindowModality(Qt::WindowModal);
  picker.setWindowTitle(mTitle);
  picker.init(known, ApplicationPicker::OpenFile, preferred, extension, info.fileName(),
              !preferred.isEmpty() && known.contains(preferred));
  if (picker.exec() != QDialog::Accepted) return true;
  const QString chosen = picker.applicationPath();
  if (chosen.isEmpty()) return true;
  // The choice is saved before the launch, so it is remembered even when the application fails to
  // start.
  mappings.append(extension, chosen, picker.saveAsDefault());
  mappings.save();
  Launch(chosen, {path});
  return true;
}

bool OpenWithHandler::openFiles(const QStringList& paths, const QString& application) {
  if (!application.isEmpty()) {
    Launch(application, paths);
    return true;
  }
  if (paths.isEmpty()) return true;
  EditorMappingList mappings;
  mappings.restore();
  // The first file's extension decides for all: it selects the preferred editor and is the one the
  // choice is stored under.
  const QString extension = QFileInfo(paths.first()).suffix();
  QString description;
  for (const QString& path : paths) {
    const QString name = QFileInfo(path).fileName();
    // Both values go into one arg call, so a "%1" or "%2" within a file name is not taken for a
    // placeholder.
    description = description.isEmpty() ? name : tr("%1 %2").arg(description, name);
  }
  Qt::WindowFlags flags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint;
  flags |= Platform::ID() == 1 ? Qt::CustomizeWindowHint : Qt::WindowSystemMenuHint;
  ApplicationPicker picker(nullptr);
  picker.setWindowFlags(flags);
  picker.setWindowTitle(mTitle);
  picker.init(KnownApplications(mappings), ApplicationPicker::OpenFiles, mappings.defaultEditorForExtension(extension),
              extension, description, false);
  if (picker.exec() != QDialog::Accepted) return true;
  const QString chosen = picker.applicationPath();
  if (chosen.isEmpty()) return true;
  mappings.append(extension, chosen, picker.saveAsDefault());
  mappings.save();
  Launch(chosen, paths);
  return true;
}

// Accepts a program with options in a closing pair of parentheses: "edit (-n 2)" starts "edit"
// with "-n" and "2" ahead of the files.
void OpenWithHandler::Launch(const QString& application, const QStringList& arguments) {
  const int open = application.indexOf(QLatin1Char('('));
  // The text must end in ")" and its first "(" must come before its first ")". So "a)b(c)" is
  // taken whole as a program, since its "(" is at 3 and its first ")" at 1.
  const bool withOptions =
      open >= 0 && application.endsWith(QLatin1Char(')')) && open < application.indexOf(QLatin1Char(')'));
  QString program = application;
  QStringList options;
  if (withOptions) {
    // The last "(" starts the options, so a name may hold parentheses itself: "edit (x) (-n)"
    // gives the program "edit (x)" and the option "-n".
    const int last = application.lastIndexOf(QLatin1Char('('));
    program = application.left(last).simplified();
    const int close = application.indexOf(QLatin1Char(')'), last);
    // Empty parts are kept, so two blanks in a row pass an empty argument between the options.
    options = application.mid(last + 1, close - last - 1).split(QLatin1Char(' '), Qt::KeepEmptyParts);
  }
  if (Platform::ID() == 2) program = QLatin1Char('"') + program + QLatin1Char('"');
  bool started = InternalLaunch(program, options + arguments);
  // The whole text is a program path too, options and all.
  if (!started && withOptions) started = InternalLaunch(application, arguments);
  if (!started)
    PMessageBox::plainCritical(nullptr, tr("Launch error"), tr("Could not start \"%1\"").arg(application),
                               QMessageBox::Ok);
}

bool OpenWithHandler::InternalLaunch(QString program, QStringList arguments) {
  // Arguments pass unchanged: a path with two blanks in a row is another
  // path with one.
  if (Platform::ID() == 1) {
    program = Platform::EnsureDotApp(program);
    if (QFileInfo::exists(program) && !Platform::IsCommandLineTool(program)) {
      // Prepended in reverse, giving "open -a program" followed by the arguments. Command line
      // tools skip this and are started directly.
      arguments.prepend(program);
      arguments.prepend(QStringLiteral("-a"));
      program = QStringLiteral("open");
    }
  }
  // Does not wait for the program to end: true means that it started, and false lets Launch try
  // again or show the error.
  return QProcess::startDetached(program, arguments);
}

}  // namespace Shell
