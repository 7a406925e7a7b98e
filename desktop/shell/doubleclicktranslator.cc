/*
 * Converts a double-click choice between its key number, the word kept in the settings and the
 * label shown to the user. One table, indexed by key, holds word and label; a second list pairs
 * each setting's path with its default key. The parts chain: DoubleClickDefault gives the key for
 * a path, storedWord reads the setting with that key's word as the fallback, and match turns the
 * word back into a key from those the caller accepts. The tables are constant, so translators
 * share no changing state.
 */
#include "desktop/shell/doubleclicktranslator.h"

#include <cstring>

#include "desktop/settings/prefsvalue.h"

namespace {

// One row of the vocabulary. A row does not name its key: its position is the key, so rows and
// enum must keep the same order. Row 20, for instance, has to be ViewPending. A row inserted on
// one side alone shifts the meaning of those after it, and a row left out at the end leaves null
// pointers, as the array is sized by KeyCount.
struct Vocabulary {
  // Compared exactly with what the settings hold, so a respelled word no longer matches choices
  // stored under the old spelling.
  const char* word;
  // The source text for tr(). QT_TRANSLATE_NOOP merely marks the literal for the translation
  // tools; the lookup happens in TranslatedString. The context in the macro has to be the class
  // name, because that is the context tr() searches.
  const char* label;
};

// Stored words exactly as the settings hold them ("Viewlabel", "SynChangelist").
const Vocabulary kVocabulary[DoubleClickTranslator::KeyCount] = {
    {"Open", QT_TRANSLATE_NOOP("DoubleClickTranslator", "Open in preferred application")},
    {"GetLatest", QT_TRANSLATE_NOOP("DoubleClickTranslator", "Get latest revision")},
    {"DiffHave", QT_TRANSLATE_NOOP("DoubleClickTranslator", "Diff against have revision")},
    {"DiffPrevious", QT_TRANSLATE_NOOP("DoubleClickTranslator", "Diff against previous revision")},
    {"DiffSource", QT_TRANSLATE_NOOP("DoubleClickTranslator", "Diff against source revision")},
    {"DiffLatest", QT_TRANSLATE_NOOP("DoubleClickTranslator", "Diff against latest revision")},
    {"DiffWorkspace", QT_TRANSLATE_NOOP("DoubleClickTranslator", "Diff against workspace file")},
    {"RevertFile", QT_TRANSLATE_NOOP("DoubleClickTranslator", "Revert file")},
    {"RevertUnchanged", QT_TRANSLATE_NOOP("DoubleClickTranslator", "Revert file if unchanged")},
    {"SubmitFile", QT_TRANSLATE_NOOP("DoubleClickTranslator", "Submit file")},
    {"SubmitChange", QT_TRANSLATE_NOOP("DoubleClickTranslator", "Submit pending changelist")},
    {"ShelveFile", QT_TRANSLATE_NOOP("DoubleClickTranslator", "Shelve file")},
    {"UnshelveFile", QT_TRANSLATE_NOOP("DoubleClickTranslator", "Unshelve file")},
    {"CheckOut", QT_TRANSLATE_NOOP("DoubleClickTranslator", "Check out file")},
    {"CheckOutOpen", QT_TRANSLATE_NOOP("DoubleClickTranslator", "Check out and open file")},
    {"GetRevision", QT_TRANSLATE_NOOP("DoubleClickTranslator", "Get this revision")},
    {"Unshelve", QT_TRANSLATE_NOOP("DoubleClickTranslator", "Unshelve files")},
    {"DeleteShelved", QT_TRANSLATE_NOOP("DoubleClickTranslator", "Delete shelved files")},
    {"ShowFileHistory", QT_TRANSLATE_NOOP("DoubleClickTranslator", "Show file history")},
    {"MergeRevision", QT_TRANSLATE_NOOP("DoubleClickTranslator", "Merge/Integrate using the revision")},
    {"ViewPending", QT_TRANSLATE_NOOP("DoubleClickTranslator", "View pending changelist")},
    {"EditPending", QT_TRANSLATE_NOOP("DoubleClickTranslator", "Edit pending changelist")},
    {"ViewSubmitted", QT_TRANSLATE_NOOP("DoubleClickTranslator", "View submitted changelist")},
    {"EditSubmitted", QT_TRANSLATE_NOOP("DoubleClickTranslator", "Edit submitted changelist")},
    {"SynChangelist", QT_TRANSLATE_NOOP("DoubleClickTranslator", "Get revisions at submitted changelist")},
    {"MergeChangelist", QT_TRANSLATE_NOOP("DoubleClickTranslator", "Merge/Integrate using the changelist")},
    {"ViewBranchmapping", QT_TRANSLATE_NOOP("DoubleClickTranslator", "View branch mapping")},
    {"EditBranchmapping", QT_TRANSLATE_NOOP("DoubleClickTranslator", "Edit branch mapping")},
    {"MergeBranchmapping", QT_TRANSLATE_NOOP("DoubleClickTranslator", "Merge/Integrate using the branch mapping")},
    {"Viewlabel", QT_TRANSLATE_NOOP("DoubleClickTranslator", "View label")},
    {"Editlabel", QT_TRANSLATE_NOOP("DoubleClickTranslator", "Edit label")},
    {"SyncLabel", QT_TRANSLATE_NOOP("DoubleClickTranslator", "Get revisions at label")},
    {"LabelFiles", QT_TRANSLATE_NOOP("DoubleClickTranslator", "Label files")},
    {"ViewWorkspace", QT_TRANSLATE_NOOP("DoubleClickTranslator", "View workspace")},
    {"EditWorkspace", QT_TRANSLATE_NOOP("DoubleClickTranslator", "Edit workspace")},
    {"SwitchWorkspace", QT_TRANSLATE_NOOP("DoubleClickTranslator", "Switch to workspace")},
    {"ViewJob", QT_TRANSLATE_NOOP("DoubleClickTranslator", "View job")},
    {"EditJob", QT_TRANSLATE_NOOP("DoubleClickTranslator", "Edit job")},
    {"ViewStream", QT_TRANSLATE_NOOP("DoubleClickTranslator", "View stream")},
    {"EditStream", QT_TRANSLATE_NOOP("DoubleClickTranslator", "Edit stream")},
    {"MergeStream", QT_TRANSLATE_NOOP("DoubleClickTranslator", "Merge/Integrate to stream")},
    {"CopyStream", QT_TRANSLATE_NOOP("DoubleClickTranslator", "Copy to stream")},
    {QT_TRANSLATE_NOOP("DoubleClickTranslator", "ExpandCollapseFolder"),
     QT_TRANSLATE_NOOP("DoubleClickTranslator", "Expand/Collapse folder")},
    {QT_TRANSLATE_NOOP("DoubleClickTranslator", "CheckOutFolder"),
     QT_TRANSLATE_NOOP("DoubleClickTranslator", "Check out folder")},
    {QT_TRANSLATE_NOOP("DoubleClickTranslator", "ShowFolderHistory"),
     QT_TRANSLATE_NOOP("DoubleClickTranslator", "Show folder history")},
};

// Guards the table index at both ends: 0 to 44 pass, while KeyCount (45) and the -1 that match
// returns do not.
bool isKey(int key) { return key >= 0 && key < DoubleClickTranslator::KeyCount; }

}  // namespace

// The range check comes before the table access, so a result of match can be passed in unchecked.
// For example, 36 gives "ViewJob" and -1 gives a null string.
QString DoubleClickTranslator::UntranslatedString(int key) const {
  if (!isKey(key)) return QString();
  // The folder words were made translatable; the others never change.
  if (key >= ExpandCollapseFolder) return tr(kVocabulary[key].word);
  return QString::fromLatin1(kVocabulary[key].word);
}

// The label is looked up at each call, so it follows the translators installed at that moment.
QString DoubleClickTranslator::TranslatedString(int key) const {
  return isKey(key) ? tr(kVocabulary[key].label) : QString();
}

// The word comes back as the settings give it, without a check against the vocabulary; an unknown
// word is sorted out later by match. With nothing stored and ViewJob as the default key, the
// result is "ViewJob".
QString DoubleClickTranslator::storedWord(const char* path, Key defaultKey) const {
  return Prefs::Value<QString>(Prefs::FQ(path), UntranslatedString(defaultKey));
}

// The list limits the answer as much as the word does: "ViewJob" gives 36 when the list holds
// ViewJob and EditJob, but -1 when it holds just Open. Case counts, so "ViewLabel" does not match
// the stored word "Viewlabel".
int DoubleClickTranslator::match(const QString& value, const QList<Key>& keys) const {
  for (Key key : keys)
    if (value == UntranslatedString(key)) return key;
  // Keys start at 0, so -1 cannot be mistaken for one.
  return -1;
}

namespace Gui {

// These paths are the keys of the stored choices. A changed text reads another entry, and a choice
// saved under the old text is no longer found. New settings also need a row in
// DoubleClickSettings, or their default falls back to Open.
const char* const DOUBLECLICK_DEPOT_FILE = "DoubleClickBehavior.xml:DoubleClickDepotFile";
const char* const DOUBLECLICK_WORKSPACE_FILE = "DoubleClickBehavior.xml:DoubleClickWorkspaceFile";
const char* const DOUBLECLICK_DEPOT_DIRECTORY = "DoubleClickBehavior.xml:DoubleClickDepotDirectory";
const char* const DOUBLECLICK_WORKSPACE_DIRECTORY = "DoubleClickBehavior.xml:DoubleClickWorkspaceDirectory";
const char* const DOUBLECLICK_PENDING_FILE = "DoubleClickBehavior.xml:DoubleClickPendingFile";
const char* const DOUBLECLICK_SHELVED_FILE = "DoubleClickBehavior.xml:DoubleClickShelvedFile";
const char* const DOUBLECLICK_REVISION = "DoubleClickBehavior.xml:DoubleClickRevision";
const char* const DOUBLECLICK_PENDING_CHANGE = "DoubleClickBehavior.xml:DoubleClickPendingChange";
const char* const DOUBLECLICK_SHELVE_FOLDER = "DoubleClickBehavior.xml:DoubleClickShelveFolder";
const char* const DOUBLECLICK_SUBMITTED_CHANGE = "DoubleClickBehavior.xml:DoubleClickSubmittedChange";
const char* const DOUBLECLICK_BRANCH_MAPPING = "DoubleClickBehavior.xml:DoubleClickBranchMapping";
const char* const DOUBLECLICK_LABEL = "DoubleClickBehavior.xml:DoubleClickLabel";
const char* const DOUBLECLICK_WORKSPACE = "DoubleClickBehavior.xml:DoubleClickWorkspace";
const char* const DOUBLECLICK_JOB = "DoubleClickBehavior.xml:DoubleClickJob";
const char* const DOUBLECLICK_STREAM = "DoubleClickBehavior.xml:DoubleClickStream";

const QList<DoubleClickSetting>& DoubleClickSettings() {
  // Built at the first call and kept until the program ends, so callers may hold on to the
  // returned reference.
  static const QList<DoubleClickSetting> settings = {
      {DOUBLECLICK_DEPOT_FILE, DoubleClickTranslator::Open},
      {DOUBLECLICK_WORKSPACE_FILE, DoubleClickTranslator::Open},
      {DOUBLECLICK_DEPOT_DIRECTORY, DoubleClickTranslator::Open},
      {DOUBLECLICK_WORKSPACE_DIRECTORY, DoubleClickTranslator::Open},
      {DOUBLECLICK_PENDING_FILE, DoubleClickTranslator::Open},
      {DOUBLECLICK_SHELVED_FILE, DoubleClickTranslator::Open},
      {DOUBLECLICK_REVISION, DoubleClickTranslator::Open},
      {DOUBLECLICK_PENDING_CHANGE, DoubleClickTranslator::SubmitChange},
      {DOUBLECLICK_SHELVE_FOLDER, DoubleClickTranslator::Unshelve},
      {DOUBLECLICK_SUBMITTED_CHANGE, DoubleClickTranslator::ViewSubmitted},
      {DOUBLECLICK_BRANCH_MAPPING, DoubleClickTranslator::ViewBranchmapping},
      {DOUBLECLICK_LABEL, DoubleClickTranslator::Viewlabel},
      {DOUBLECLICK_WORKSPACE, DoubleClickTranslator::ViewWorkspace},
      {DOUBLECLICK_JOB, DoubleClickTranslator::ViewJob},
      {DOUBLECLICK_STREAM, DoubleClickTranslator::ViewStream},
  };
  return settings;
}

// Compares the text of the paths, not their addresses, so a path assembled elsewhere works too.
// The path must not be null, since strcmp reads it. The pending change setting, for example, gives
// SubmitChange.
DoubleClickTranslator::Key DoubleClickDefault(const char* path) {
  for (const DoubleClickSetting& s : DoubleClickSettings())
    if (std::strcmp(s.path, path) == 0) return s.defaultKey;
  // Seven of the listed settings default to Open as well, so this result does not tell whether the
  // path was known.
  return DoubleClickTranslator::Open;
}

}  // namespace Gui
