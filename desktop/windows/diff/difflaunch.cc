// The external comparison of two files on local disk: the application the
// user associated with the file's suffix, with its argument template, or
// the merge tool with the line ends, character set and side names.

#include <QFileInfo>

#include "desktop/core/util/debuglog.h"
#include "desktop/core/util/stringutil.h"
#include "desktop/definitions/associations.h"
#include "desktop/obj/client.h"
#include "desktop/op/context.h"
#include "desktop/settings/platform.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/externalassociations.h"
#include "desktop/shell/openwithhandler.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/windows/diff/diffagent.h"
#include "desktop/windows/diff/diffcontext.h"

namespace Gui {
const char* const USE_SYSTEM_ENCODING_IN_MERGE = "ApplicationSettings.xml:DontLeaveEncodingToMerge";
}

namespace {

// The merge tool ships beside the program; without it there is none (the
// user is not asked to find one in the middle of a diff).
QString MergeToolPath() {
  // An empty result covers a missing file, a folder of that name and a file without execute
  // permission; launchFileDiff turns it into its cannot-start message.
  const QFileInfo tool(Platform::ApplicationDirPath() + QStringLiteral("/qxmerge"));
  return tool.isFile() && tool.isExecutable() ? tool.absoluteFilePath() : QString();
}

}  // namespace

// Settles the application first, then its leading arguments, then the two local paths. The merge
// tool receives them in that order, while an associated application receives its template with the
// paths filled in.
bool DiffContext::launchFileDiff() {
  DebugLog::Indent indent;
  deleteProgressDialog();
  if (!mAgent) return false;
  const QString hint = mAgent->status()->statusHint();
  // Shows the message for the code, with the agent's hint on a second line if there is one, and
  // returns false so that callers can return it directly.
  const auto fail = [&](Obj::Diff::StatusCode code) {
    QString message = GetStatusString(code);
    if (!hint.isEmpty()) message += QLatin1Char('\n') + hint;
    displayStatus(message);
    return false;
  };
  const Ptr<Obj::DiffQuery> first = mAgent->query(0);
  // The left side's path alone selects the association; the right side's suffix plays no part.
  std::unique_ptr<AssociationDefinition> association(
      first ? Gui::GetExternalDiffAssociation(first->localPath()) : nullptr);
  // An association without an application leaves the merge tool's own
  // arguments alone.
  QString application = association ? association->application : QString();
  // Has to be noted before application is overwritten with the merge tool's path, or the template
  // step below could not tell the two cases apart.
  const bool withTemplate = !application.isEmpty();
  QStringList arguments;
  if (application.isEmpty()) {
    application = MergeToolPath();
    if (application.isEmpty()) return fail(Obj::Diff::ERROR_CANNOT_START_DIFF_APP);
    arguments = qxvMergeArgs();
  }
  QStringList files;
  const QList<Ptr<Obj::DiffQuery>> queries = mAgent->queryList();
  for (const Ptr<Obj::DiffQuery>& q : queries) {
    // An external program can open only files on disk, so one side without a local path stops the
    // launch. The check after the loop catches an empty query list, which the loop lets through.
    if (q->localPath().isEmpty()) return fail(Obj::Diff::ERROR_PATH_NOT_ON_LOCAL_DISK);
    files << CoreStringUtil::EscapeWin32Arg(q->localPath());
  }
  if (files.isEmpty()) return fail(Obj::Diff::ERROR_PATH_NOT_ON_LOCAL_DISK);
  arguments << files;
  // On this road arguments holds just the files, so first and last are the left and right paths.
  // Only whole words are replaced: "-d %1 %2" with a.txt and b.txt becomes "-d", "a.txt", "b.txt".
  if (withTemplate) {
    QStringList expanded;
    for (const QString& word : association->arguments.split(QLatin1Char(' '), Qt::KeepEmptyParts)) {
      if (word == QLatin1String("%1"))
        expanded << arguments.first();
      else if (word == QLatin1String("%2"))
        expanded << arguments.last();
      else
        expanded << word;
    }
    arguments = expanded;
  }
  Shell::OpenWithHandler::Launch(application, arguments);
  return true;
}

QStringList DiffContext::qxvMergeArgs() const {
  QStringList args;
  if (!mAgent) return args;
  // The guarded workspace pointer turns null when the workspace goes; the agent's own stash then
  // still supplies the client and configuration.
  Obj::Stash* stash = mWorkspace ? mWorkspace->stash() : mAgent->mStash;
  Op::Context* context = stash ? stash->context() : nullptr;
  const Op::Configuration configuration = context ? context->configuration() : Op::Configuration();
  const Ptr<Obj::Client> client = stash ? stash->client() : Ptr<Obj::Client>();
  if (client) {
    QString lineEnd = client->lineEnd();
    // "share" is passed on as "unix", and "local" adds no option at all; other values go through
    // as they are, so "win" gives "-le win".
    if (lineEnd == QLatin1String("share")) lineEnd = QStringLiteral("unix");
    if (lineEnd != QLatin1String("local")) args << QStringLiteral("-le") << lineEnd;
  }
  const int hint = mAgent->charSetHint();
  QString charset;
  // The order matters: a hint of 2 wins over the server's mode and the preference. Next, a unicode
  // server gives the configured character set for a nonzero hint and "none" for 0. The preference
  // counts only on other servers, and if it is off no "-C" is passed.
  if (hint == 2)
    charset = QStringLiteral("utf16");
  else if (context && context->serverProtocol().isUnicode())
    charset = hint != 0 ? configuration.charset() : QStringLiteral("none");
  else if (Prefs::Value<bool>(Prefs::FQ(Gui::USE_SYSTEM_ENCODING_IN_MERGE), false))
    charset = QStringLiteral("none");
  if (!charset.isEmpty()) args << QStringLiteral("-C") << charset;
  const QList<Ptr<Obj::DiffQuery>> queries = mAgent->queryList();
  for (int i = 0; i < queries.size(); ++i) {
    const QString name = queries[i]->bestDescriptor();
    // The index decides the side, so skipping an unnamed left query still leaves the right one
    // with "-nr".
    if (name.isEmpty()) continue;
    args << (i == 0 ? QStringLiteral("-nl") : QStringLiteral("-nr")) << CoreStringUtil::EscapeWin32Arg(name);
  }
  return args;
}
