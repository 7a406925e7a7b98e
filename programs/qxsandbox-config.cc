// qxsandbox-config: the wizard that creates or edits a sandbox. It prints
// the new sandbox's connection options for the program that started it.

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QStringList>

#include "desktop/core/util/globalobjectmanager.h"
#include "desktop/core/util/stringid.h"
#include "desktop/sandboxconfig/sandboxconfigprogram.h"

// The administration tool's command ids; desktop/gui/admincommandids.cc
// holds the three the group and user menus read.
const StringID ADMIN_OPEN_CONNECTION("adminOpenConnection");
const StringID ADMIN_NEWDEPOT("adminNewDepot");
const StringID ADMIN_NEWUSER("adminNewUser");
const StringID ADMIN_NEWGROUP("adminNewGroup");
const StringID ADMIN_SHOWHIERARCHY("adminShowHierarchy");
const StringID ADMIN_MONITOR("adminMonitor");
const StringID ADMIN_CONFIG_MONITOR("adminConfigureMonitor");
const StringID ADMIN_CONFIG_SECURITY("adminConfigureSecurity");
const StringID ADMIN_UPDATE_SPEC_DEPOT("adminUpdateSpecDepot");
const StringID ADMIN_OBLITERATE("adminObliterate");
const StringID ADMIN_INSERT_LINE("insertLine");
const StringID ADMIN_DELETE_LINE("removeLine");
const StringID ADMIN_MOVE_UP("moveLinesUp");
const StringID ADMIN_MOVE_DOWN("moveLinesDown");
const StringID ADMIN_FILTER_TABLE("filterTable");
const StringID ADMIN_CLEAR_FILTER("clearFilter");
const StringID ADMIN_SAVE_EDITS("saveEdits");
const StringID ADMIN_REVERT_EDITS("revertEdits");
const StringID ADMIN_TABLE_EDITOR("tableEditor");
const StringID ADMIN_PLAIN_TEXT_EDITOR("plainTextEditor");
const StringID ADMIN_FIND_DIALOG("openFindDialog");
const StringID ADMIN_PREVIEW("togglePreview");
const StringID ADMIN_PREVIEW_REFRESH("previewRefresh");
const StringID ADMIN_HOME("adminHome");
const StringID ADMIN_DEPOT("adminDepot");
const StringID ADMIN_USER_GROUPS("adminUserGroups");
const StringID ADMIN_PERMISSIONS("adminPermissions");
const StringID ADMIN_HISTORY("adminHistory");
const StringID ADMIN_TOOLBAR("toolBar");
const StringID ADMIN_LOGPANE("adminLogPane");
const StringID ADMIN_REFRESH_CONNECTION("adminRefreshConnection");
const StringID ADMIN_ABOUT("adminAbout");

namespace {

QtMessageHandler outerHandler = nullptr;

// While the application connects to its screen: a display that is named but
// cannot be reached ends the program as no display does, in one line,
// instead of in Qt's abort and its platform plugin's lines.
void ScreenMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg) {
    fprintf(stderr, "%s\n", SandboxConfigProgram::NoDisplayText().toLocal8Bit().constData());
    fflush(stderr);
    _exit(255);
  }
  if (context.category && !strncmp(context.category, "qt.qpa", 6)) return;
  if (outerHandler) {
    outerHandler(type, context, message);
    return;
  }
  fprintf(stderr, "%s\n", qFormatLogMessage(type, context, message).toLocal8Bit().constData());
}

// While the wizard runs, an exit that the program did not make (the X11
// platform plugin's exit(1) once the display is gone) ends it as the
// failure it is: 255, as every other failure.
bool wizardRunning = false;

void EndAsFailure() {
  if (wizardRunning) _exit(255);
}

}  // namespace

int main(int argc, char** argv) {
  GlobalObjectManager objects;
  if (!objects.succeeded()) {
    fprintf(stderr, "%s\n", objects.failureMessage().c_str());
    return 1;
  }
  {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    QFile out;
    out.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered);
    if (SandboxConfigProgram::PrintsOnly(arguments, out)) return 0;
    // Qt would abort without a screen.
    if (SandboxConfigProgram::NoDisplay(arguments)) {
      fprintf(stderr, "%s\n", SandboxConfigProgram::NoDisplayText().toLocal8Bit().constData());
      return 255;
    }
  }
  int code = 0;
  {
    outerHandler = qInstallMessageHandler(ScreenMessage);
    QApplication app(argc, argv);
    qInstallMessageHandler(outerHandler);
    QFile out;
    out.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered);
    atexit(EndAsFailure);
    wizardRunning = true;
    code = SandboxConfigProgram::Run(QCoreApplication::arguments(), out);
    wizardRunning = false;
  }
  return code;
}
