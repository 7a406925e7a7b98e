/*
 * Answers the library's resolve callbacks from the task's inputs instead of asking the user. An
 * announcing message or a tagged row comes first and decides whether the file in question is the
 * chosen one; the Resolve call that follows acts only if it is and no warning or error has
 * arrived. With "startResolve" it posts a preview and skips the file, leaving it unresolved; with
 * "acceptResolve" it returns the status the user picked. The flags chosenFile and failed carry the
 * decision from one callback to the next.
 */
#include "desktop/op/taskresolve.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "client/clientmerge.h"
#include "client/clientresolvea.h"
#include "desktop/op/filesystem.h"
#include "support/error.h"
#include "support/msgdm.h"
#include "support/strdict.h"

namespace Op {

namespace {

const char kYes[] = "yes";

// Action words by merge status, from 1.
const char* const kActions[] = {"AcceptNone", "AcceptMerged", "AcceptEdit", "AcceptTheirs",
                                "AcceptYours"};

// The messages with which the server announces the file it asks about.
const ErrorId* const kAnnouncements[] = {&MsgDm::Resolve3WayTextBase, &MsgDm::Resolve3WayText,
                                         &MsgDm::Resolve2WayRaw, &MsgDm::Resolve3WayRaw};

// An absent variable and an empty one both return an empty string; present tells them apart.
QString Var(StrDict* vars, const char* name, const StringTranslator& tr, bool* present = nullptr) {
  const StrPtr* v = vars ? vars->GetVar(name) : nullptr;
  if (present) *present = v != nullptr;
  return v ? tr.toQString(v->Text(), v->Length()) : QString();
}

// The line ends of a library file type as the kinds of CreateNewFile.
FileSystem::FSLineType LineTypeOf(int fileSysType) {
  // Bits 12 to 15 hold the line end: a type of 0x3001 gives 3, which is LineWin. Unknown values
  // count as Unix.
  switch ((fileSysType >> 12) & 0xF) {
    case 0: return FileSystem::LineLocal;
    case 1: return FileSystem::LineUnix;
    case 2: return FileSystem::LineMac;
    case 3: return FileSystem::LineWin;
    case 4: return FileSystem::LineShare;
    default: return FileSystem::LineUnix;
  }
}

// The added slash keeps "/tmp/ab" from counting as inside "/tmp/a"; the folder itself does not
// count either.
bool IsInside(const QString& path, const QString& folder) {
  return path.startsWith(folder + QLatin1Char('/'));
}

}  // namespace

// The place in the table plus one is the status, so "AcceptEdit" at index 2 gives 3. The table
// must keep the order of the MergeStatus values. An unknown or empty word skips the file.
MergeStatus TaskResolve::mergeStatusFromAction(const QString& word) {
  for (int i = 0; i < 5; ++i)
    if (word == QLatin1String(kActions[i])) return static_cast<MergeStatus>(i + 1);
  return CMS_SKIP;
}

QString TaskResolve::actionFromMergeStatus(int status) {
  if (status < 1 || status > 5) return QString();
  return QLatin1String(kActions[status - 1]);
}

QString TaskResolve::translatePath(const char* path) const {
  // Local names are UTF-8 wherever this program runs, so the connection's
  // mode alone decides.
  return translator().toQString(path);
}

bool TaskResolve::interactive() const {
  return input(QStringLiteral("startResolve")) == QLatin1String(kYes) ||
         input(QStringLiteral("acceptResolve")) == QLatin1String(kYes);
}

bool TaskResolve::gateOpen() const { return !failed && chosenFile; }

void TaskResolve::Message(Error* err) {
  // One warning or worse closes the gate for the files that follow too, as no function here clears
  // the flag.
  if (err->GetSeverity() >= E_WARN) failed = true;
  if (interactive())
    for (const ErrorId* id : kAnnouncements)
      if (FirstMessageIs(err, *id)) {
        // Has to run before the Resolve call for the announced file, which reads the flag set
        // here.
        testMessage(err);
        break;
      }
  Task::Message(err);
}

void TaskResolve::testMessage(Error* err) {
  // Closed first, so that each early return below leaves the file not chosen.
  chosenFile = false;
  const QString localPath = input(QStringLiteral("localPath"));
  const QString fromFile = input(QStringLiteral("serverFromFile"));
  const QString startRev = input(QStringLiteral("startFromRev"));
  const QString endRev = input(QStringLiteral("endFromRev"));
  if (localPath.isEmpty() || fromFile.isEmpty() || startRev.isEmpty() || endRev.isEmpty()) return;

  const StringTranslator tr = translator();
  StrDict* vars = err->GetDict();
  if (QDir::toNativeSeparators(Var(vars, "localPath", tr)) != QDir::toNativeSeparators(localPath))
    return;
  if (Var(vars, "fromFile", tr) != fromFile) return;
  bool hasRev = false;
  const QString fromRev = Var(vars, "fromRev", tr, &hasRev);
  if (!hasRev) return;

  // "@=N" names a shelved change, "#S" one revision, "#S,#E" a range.
  if (startRev == QLatin1String("-1") && endRev == QLatin1String("-1")) {
    // Dropping the two characters "@=" lets "@=123" match a "fromChange" of "123".
    chosenFile = input(QStringLiteral("fromChange")) == fromRev.mid(2);
    return;
  }
  // For "#3,#7" the rest is "3,#7", the comma is at 1, start is "3" and end, two places after the
  // comma, is "7". A single "#3" gives an end of "-1", so the input must say "-1" there to match.
  const QString rest = fromRev.mid(1);
  const int comma = rest.indexOf(QLatin1Char(','));
  const QString start = comma < 0 ? rest : rest.left(comma);
  const QString end = comma < 0 ? QStringLiteral("-1") : rest.mid(comma + 2);
  chosenFile = start == startRev && end == endRev;
}

void TaskResolve::OutputStat(StrDict* varList) {
  if (interactive()) {
    const StringTranslator tr = translator();
    // A row about another source file leaves the flag as it was.
    if (Var(varList, "fromFile", tr) == input(QStringLiteral("serverFromFile"))) {
      chosenFile = false;
      // The row's start lies one below the first revision wanted: an input of "4" matches "3", and
      // an input of "1" matches "0" or "none".
      const int before = input(QStringLiteral("startFromRev")).toInt() - 1;
      const QString start = Var(varList, "startFromRev", tr);
      bool hasEnd = false;
      const QString end = Var(varList, "endFromRev", tr, &hasEnd);
      if ((start == QString::number(before) || (start == QLatin1String("none") && before == 0)) &&
          hasEnd && end == input(QStringLiteral("endFromRev")))
        chosenFile = true;
    }
  }
  Task::OutputStat(varList);
}

MergeStatus TaskResolve::Resolve(ClientMerge* m, Error*) {
  if (!gateOpen()) return CMS_SKIP;
  // Tested first, so with both inputs set the file is previewed and nothing is accepted.
  if (input(QStringLiteral("startResolve")) == QLatin1String(kYes)) return previewContent(m);
  if (input(QStringLiteral("acceptResolve")) == QLatin1String(kYes)) return commitContent(m);
  return CMS_SKIP;
}

bool TaskResolve::inPrivateFolder(const QString& path, bool mustExist) {
  const QString folder = FileSystem::TmpDirName();
  bool ok = false;
  if (!folder.isEmpty() && QFileInfo(path).isAbsolute()) {
    // Cleaning removes "..", so a name that climbs out of the folder fails the prefix test. The
    // test is then repeated on the parent with its links resolved; a parent that does not exist
    // resolves to an empty path and is refused.
    const QString cleaned = QDir::cleanPath(path);
    // The folder holding the file, links resolved, must be the private one
    // or below it.
    const QString parent = QFileInfo(QFileInfo(cleaned).path()).canonicalFilePath();
    const QString base = QFileInfo(folder).canonicalFilePath();
    struct stat st;
    const QByteArray bytes = QFile::encodeName(cleaned);
    // lstat does not follow a link. A link under the name therefore counts as there, which refuses
    // a new file, and is not a regular file, which refuses an edited one.
    const bool there = lstat(bytes.constData(), &st) == 0;
    ok = !base.isEmpty() && IsInside(cleaned, QDir::cleanPath(folder)) &&
         (parent == base || IsInside(parent, base)) &&
         (mustExist ? there && S_ISREG(st.st_mode) && st.st_uid == geteuid() : !there);
  }
  if (!ok) {
    Error e;
    const QByteArray bytes = translator().fromQString(path);
    e.Set(mustExist ? MsgQXQt::EditedResultRefused : MsgQXQt::TemporaryCopyRefused)
        << bytes.constData();
    // Goes straight to the base class, so a refusal does not set failed. Callers need not report
    // it again.
    Task::Message(&e);
  }
  return ok;
}

MergeStatus TaskResolve::previewContent(ClientMerge* m) {
  const QString base = input(QStringLiteral("baseFile"));
  const QString result = input(QStringLiteral("resultFile"));
  const QString theirs = input(QStringLiteral("theirFile"));
  if (base.isEmpty() || result.isEmpty() || theirs.isEmpty()) return CMS_SKIP;

  struct Copy {
    FileSys* from;
    QString to;
  } copies[] = {{m->GetBaseFile(), base}, {m->GetResultFile(), result}, {m->GetTheirFile(), theirs}};
  // All or none: a refused name leaves nothing written.
  bool allowed = true;
  // The loop does not stop at the first refusal, so each refused name gets its own message. A file
  // the merge does not have is null and needs no name checked.
  for (const Copy& c : copies)
    if (c.from && !inPrivateFolder(c.to, false)) allowed = false;
  if (!allowed) return CMS_SKIP;

  for (const Copy& c : copies) {
    if (!c.from) continue;
    // Created new, never through a link, readable by this user alone.
    std::unique_ptr<FileSys> target(
        FileSys::Create(FileBinary | FileModExclusive | FileModPrivate));
    FileSysSet(target.get(), c.to);
    // Both ends are binary, so the bytes are copied without converting line ends or character set.
    std::unique_ptr<FileSys> source(FileSys::Create(FileBinary));
    FileSysSet(source.get(), translatePath(c.from->Path()->Text()));
    Error e;
    source->Copy(target.get(), PermOwnerReadWrite, &e);
    // A failed copy is reported, and the remaining copies and the row of counts still follow.
    if (e.Test()) Task::Message(&e);
  }

  ResultItem item(ResultItem::TaggedData);
  item.tags.insert(QStringLiteral("yourChunks"), QString::number(m->GetYourChunks()));
  item.tags.insert(QStringLiteral("theirChunks"), QString::number(m->GetTheirChunks()));
  item.tags.insert(QStringLiteral("baseChunks"), QString::number(m->GetBothChunks()));
  item.tags.insert(QStringLiteral("conflictChunks"), QString::number(m->GetConflictChunks()));
  // This is the number of the status, not its action word. AutoResolve only supplies the
  // suggestion; the file itself is skipped.
  item.tags.insert(QStringLiteral("recommendedAction"), QString::number(m->AutoResolve(CMF_AUTO)));
  postResult(item);
  return CMS_SKIP;
}

MergeStatus TaskResolve::commitContent(ClientMerge* m) {
  const QString word = input(QStringLiteral("resolveStatus"));
  if (word.isEmpty()) return CMS_SKIP;
  MergeStatus status = mergeStatusFromAction(word);
  // Only an edit needs more work; any other word is returned as the status it names.
  if (status == CMS_EDIT) {
    const QString edited = input(QStringLiteral("resultFile"));
    FileSys* result = m->GetResultFile();
    if (!edited.isEmpty() && result) {
      if (inPrivateFolder(edited, true)) {
        // The edited text must be in the merge's result file before DetectResolve judges that
        // file. The status it returns may differ from CMS_EDIT, and that one is posted and
        // returned.
        FileSystem::CreateNewFile(edited, LineTypeOf(result->type), VostrellFiletype::Binary,
                                  QString())
            .copyContentsInto(translatePath(result->Path()->Text()));
        status = m->DetectResolve();
      } else {
        // What the user edited cannot be read: nothing is accepted.
        status = CMS_SKIP;
      }
    } else {
      // Without an edited file the merge's own result is judged as it stands.
      status = m->DetectResolve();
    }
  }
  const QString done = actionFromMergeStatus(status);
  // A status outside 1 to 5 has no word: it is returned without a row.
  if (!done.isEmpty()) {
    ResultItem item(ResultItem::TaggedData);
    item.tags.insert(QStringLiteral("resolveStatus"), done);
    postResult(item);
  }
  return status;
}

// Handles resolves that choose between actions instead of merging content, so no files are copied
// and the preview is made of the texts of the choices.
MergeStatus TaskResolve::Resolve(ClientResolveA* r, int, Error*) {
  if (!gateOpen()) return CMS_SKIP;
  if (input(QStringLiteral("startResolve")) == QLatin1String(kYes)) {
    const StringTranslator tr = translator();
    ResultItem item(ResultItem::TaggedData);
    item.tags.insert(QStringLiteral("resolveActionPreview"), QString());
    item.tags.insert(QStringLiteral("resolveType"), Op::Message(&r->GetType(), tr).formatted());
    item.tags.insert(QStringLiteral("mergeAction"), Op::Message(&r->GetMergeAction(), tr).formatted());
    item.tags.insert(QStringLiteral("yoursAction"), Op::Message(&r->GetYoursAction(), tr).formatted());
    item.tags.insert(QStringLiteral("theirAction"), Op::Message(&r->GetTheirAction(), tr).formatted());
    item.tags.insert(QStringLiteral("recommendedAction"), QString::number(r->AutoResolve(CMF_AUTO)));
    postResult(item);
    return CMS_SKIP;
  }
  // The word comes from an input of its own, not "resolveStatus". A missing or unknown word skips
  // the file, and unlike commitContent no row is posted.
  if (input(QStringLiteral("acceptResolve")) == QLatin1String(kYes))
    return mergeStatusFromAction(input(QStringLiteral("resolveActionStatus")));
  return CMS_SKIP;
}

}  // namespace Op
