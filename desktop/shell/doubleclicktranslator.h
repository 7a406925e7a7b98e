// The vocabulary of double-click choices: for each of the 45 actions a
// double-click may run, the word stored in the settings and the label shown
// to the user, and the fifteen settings (one per kind of object) that hold
// the chosen word. Readers make a translator on the stack for one
// double-click. Holds no data; GUI thread (translation).

#ifndef QX_DESKTOP_SHELL_DOUBLECLICKTRANSLATOR_H
#define QX_DESKTOP_SHELL_DOUBLECLICKTRANSLATOR_H

#include <QList>
#include <QObject>
#include <QString>

class DoubleClickTranslator : public QObject {
  Q_OBJECT
 public:
  // The numbers are those of the stored choices' table; grouped by the kind
  // of object they act on.
  enum Key {
    // Files, revisions and shelved files.
    Open = 0,
    GetLatest,
    DiffHave,
    DiffPrevious,
    DiffSource,
    DiffLatest,
    DiffWorkspace,
    RevertFile,
    RevertUnchanged,
    SubmitFile,
    SubmitChange,
    ShelveFile,
    UnshelveFile,
    CheckOut,
    CheckOutOpen,
    GetRevision,
    Unshelve,
    DeleteShelved,
    ShowFileHistory,
    MergeRevision,
    // Pending changes.
    ViewPending = 20,
    EditPending,
    // Submitted changes.
    ViewSubmitted = 22,
    EditSubmitted,
    SynChangelist,
    MergeChangelist,
    // Branch mappings.
    ViewBranchmapping = 26,
    EditBranchmapping,
    MergeBranchmapping,
    // Labels.
    Viewlabel = 29,
    Editlabel,
    SyncLabel,
    LabelFiles,
    // Workspaces.
    ViewWorkspace = 33,
    EditWorkspace,
    SwitchWorkspace,
    // Jobs.
    ViewJob = 36,
    EditJob,
    // Streams.
    ViewStream = 38,
    EditStream,
    MergeStream,
    CopyStream,
    // Folders.
    ExpandCollapseFolder = 42,
    CheckOutFolder,
    ShowFolderHistory,
    KeyCount
  };

  using QObject::QObject;

  // The stored word; null for a value outside the keys. The folder words
  // go through the translation catalogue.
  QString UntranslatedString(int key) const;
  // The label; null for a value outside the keys.
  QString TranslatedString(int key) const;

  // The word stored at a double-click setting, or the default key's word.
  QString storedWord(const char* path, Key defaultKey) const;
  // The first of the keys whose word the value is (exactly); -1 for none,
  // which leaves the view's own double-click handling in force.
  int match(const QString& value, const QList<Key>& keys) const;
};

namespace Gui {

// The double-click settings, one per kind of object.
extern const char* const DOUBLECLICK_DEPOT_FILE;
extern const char* const DOUBLECLICK_WORKSPACE_FILE;
extern const char* const DOUBLECLICK_DEPOT_DIRECTORY;
extern const char* const DOUBLECLICK_WORKSPACE_DIRECTORY;
extern const char* const DOUBLECLICK_PENDING_FILE;
extern const char* const DOUBLECLICK_SHELVED_FILE;
extern const char* const DOUBLECLICK_REVISION;
extern const char* const DOUBLECLICK_PENDING_CHANGE;
extern const char* const DOUBLECLICK_SHELVE_FOLDER;
extern const char* const DOUBLECLICK_SUBMITTED_CHANGE;
extern const char* const DOUBLECLICK_BRANCH_MAPPING;
extern const char* const DOUBLECLICK_LABEL;
extern const char* const DOUBLECLICK_WORKSPACE;
extern const char* const DOUBLECLICK_JOB;
extern const char* const DOUBLECLICK_STREAM;

struct DoubleClickSetting {
  const char* path;
  DoubleClickTranslator::Key defaultKey;
};

// The fifteen settings with the choice each has when none is stored.
const QList<DoubleClickSetting>& DoubleClickSettings();
// The default of one of them; Open for any other path.
DoubleClickTranslator::Key DoubleClickDefault(const char* path);

}  // namespace Gui

#endif
