/*
 * Keeps one side's edit field, version radios and option stack in step with the object behind the
 * path. Edits, drops and picks lead to updateState, which hands the object to a handler by its
 * type; the handlers enable radios, set their texts or record suggestions, and selectGoodRadio
 * checks a radio that is enabled. Directories, and files without fstat data, go through an
 * asynchronous check that returns through pathValidated. mInputSource and mTyped tell a typed
 * path, which has no object, from a dropped one, and mObjectKind carries the kind of a dropped
 * object over to the pass for its file. getQuery finally turns path, radio and options into a
 * query.
 */
#include "desktop/windows/diff/uidiffpathspec.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>

#include "desktop/agents/pathvalidateagent.h"
#include "desktop/core/util/debuglog.h"
#include "desktop/core/util/escapedpath.h"
#include "desktop/gui/displaylabel.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filemanager.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "desktop/op/context.h"
#include "desktop/op/qxpath.h"
#include "desktop/settings/platform.h"
#include "desktop/settings/prefs.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/widgets/filespecpicker.h"
#include "desktop/widgets/uilineedit.h"
#include "desktop/windows/diff/uidiffdialog.h"

DiffButtonStringTable sDiffButtonStringTable;
UIComboOptionsStringTable sUIComboOptionsStringTable;

namespace {

[[maybe_unused]] DebugLog::Category* const category = DebugLog::GetCategory("UIDiffDialog");

// Masks for setButtonEnabledState. kAllBits is a flag of its own, not the sum of the others: 1 + 2
// + 4 = 7 means latest, have and specify, and leaves the workspace radio as it is.
const unsigned kLatestBit = 1;
const unsigned kHaveBit = 2;
const unsigned kSpecifyBit = 4;
const unsigned kAllBits = 8;
const unsigned kWorkspaceBit = 16;

}  // namespace

// These words are what the settings hold. A word that is not in the table reads back as NoType,
// which the constructor drops, so renaming one here loses that entry from saved histories.
void DiffButtonStringTable::init() {
  put(UIDiffPathSpec::Workspace, "workspace");
  put(UIDiffPathSpec::Latest, "latest");
  put(UIDiffPathSpec::Have, "have");
  put(UIDiffPathSpec::Other, "other");
  setDefault(UIDiffPathSpec::NoType);
}

// An empty or unknown stored word falls back to the revision mode, so setMode in createUI gets a
// valid index even when nothing was saved.
void UIComboOptionsStringTable::init() {
  put(UIComboOptions::RevisionIndex, "revision");
  put(UIComboOptions::ChangeIndex, "change");
  put(UIComboOptions::ClientIndex, "client");
  put(UIComboOptions::DateIndex, "date");
  put(UIComboOptions::LabelIndex, "label");
  put(UIComboOptions::HaveIndex, "have");
  setDefault(UIComboOptions::RevisionIndex);
}

// The constructor spells out the same path for its read, so a change here has to be made there
// too.
QString UIDiffPathSpec::RadioHistoryKey(int index) {
  return QStringLiteral("ApplicationSettings.xml:FolderDiff/RadioHistory/%1").arg(index);
}

// createUI reads the same path from its own literal; keep the two equal.
QString UIDiffPathSpec::SpecifyOptionsKey(int index) {
  return QStringLiteral("ApplicationSettings.xml:FolderDiff/SpecifyOptions/%1").arg(index);
}

UIDiffPathSpec::UIDiffPathSpec(Shell::Workspace* workspace, UIDiffDialog* dialog, DiffDialogSpec spec, int index)
    : QWidget(dialog), mWorkspace(workspace), mDialog(dialog), mSpec(std::move(spec)), mIndex(index) {
  // The saved order is kept, most recent first. Unknown words and repeats are skipped: "have",
  // "bogus", "have", "latest" gives Have, Latest.
  const QStringList words = Prefs::Value<QStringList>(
      Prefs::FQ("ApplicationSettings.xml:FolderDiff/RadioHistory/%1", QString::number(index)), QStringList());
  for (const QString& word : words) {
    const auto type = static_cast<Type>(sDiffButtonStringTable.get(word));
    if (type != NoType && !mRadioHistory.contains(type)) mRadioHistory << type;
  }
  createUI();
}

UIDiffPathSpec::~UIDiffPathSpec() {
  // A finished check belongs to its agency, which deletes it.
  for (const QPointer<Obj::PathValidateAgent>& check : mChecks)
    if (check && !check->isFinished()) delete check.data();
}

void UIDiffPathSpec::createUI() {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(5, 5, 5, 5);
  grid->setSpacing(4);

  mEdit = new UILineEdit(this, "edit");
  mEdit->init(false, true,
              UILineEdit::AcceptMaskForObjectType(Obj::FILE) | UILineEdit::AcceptMaskForObjectType(Obj::FILE_REVISION) |
                  UILineEdit::AcceptMaskForObjectType(Obj::DIRECTORY) |
                  UILineEdit::AcceptMaskForObjectType(Obj::LABEL) | UILineEdit::AcceptMaskForObjectType(Obj::CHANGE) |
                  UILineEdit::AcceptMaskForObjectType(Obj::STREAM));

  // The mnemonic goes before the first case-sensitive match: "1st Path:" with the shortcut "P"
  // becomes "1st &Path:". An empty shortcut is ruled out first because indexOf would find it at 0
  // and mark the first letter.
  QString label = mSpec.pathLabel;
  const int at = mSpec.pathShortcut.isEmpty() ? -1 : label.indexOf(mSpec.pathShortcut, 0, Qt::CaseSensitive);
  if (at >= 0) label.insert(at, QLatin1Char('&'));
  auto* pathLabel = new DisplayLabel(this, label, mEdit);
  pathLabel->setObjectName(QStringLiteral("pathLabel"));

  auto* browseButton = new QPushButton(mSpec.browseLabel, this);
  browseButton->setObjectName(QStringLiteral("browse"));

  mGroup = new QButtonGroup(this);
  mGroup->setObjectName(QStringLiteral("group"));
  mGroup->setExclusive(true);
  mWorkspaceRadio = new QRadioButton(mSpec.workspaceLabel, this);
  mWorkspaceRadio->setObjectName(QStringLiteral("workspace"));
  mLatestRadio = new QRadioButton(mSpec.latestLabel, this);
  mLatestRadio->setObjectName(QStringLiteral("latest"));
  mHaveRadio = new QRadioButton(mSpec.haveLabel, this);
  mHaveRadio->setObjectName(QStringLiteral("have"));
  mSpecifyRadio = new QRadioButton(mSpec.specifyLabel, this);
  mSpecifyRadio->setObjectName(QStringLiteral("specifyRev"));
  // The button ids are the Type values, so checkedId can be cast straight to a Type and back.
  mGroup->addButton(mWorkspaceRadio, Workspace);
  mGroup->addButton(mLatestRadio, Latest);
  mGroup->addButton(mHaveRadio, Have);
  mGroup->addButton(mSpecifyRadio, Other);

  mOptions = new UIComboOptions(mWorkspace, this);
  mOptions->setObjectName(QStringLiteral("optionsCombo"));
  mOptions->setBrowseLabel(mSpec.optionsBrowseLabel);
  mOptions->set(UIComboOptions::RevisionOption | UIComboOptions::ChangeOption | UIComboOptions::ClientOption |
                    UIComboOptions::DateOption | UIComboOptions::LabelOption,
                true);
  mOptions->enableInputValidation(false);
  const QString mode = Prefs::Value<QString>(
      Prefs::FQ("ApplicationSettings.xml:FolderDiff/SpecifyOptions/%1", QString::number(mIndex)), QString());
  mOptions->setMode(static_cast<UIComboOptions::IndexType>(sUIComboOptionsStringTable.get(mode)));

  auto* specify = new QHBoxLayout;
  specify->setObjectName(QStringLiteral("Specify Layout"));
  specify->setSpacing(0);
  specify->setContentsMargins(0, 0, 0, 0);
  specify->addSpacing(20);
  specify->addWidget(mOptions->defaultLayedOutWidget());

  grid->addWidget(pathLabel, 0, 0);
  grid->addWidget(mEdit, 0, 1, 1, 3);
  grid->addWidget(browseButton, 0, 4);
  grid->addWidget(mWorkspaceRadio, 1, 1);
  grid->addWidget(mLatestRadio, 2, 1);
  grid->addWidget(mHaveRadio, 3, 1);
  grid->addWidget(mSpecifyRadio, 4, 1);
  grid->addLayout(specify, 5, 1);
  grid->setColumnStretch(1, 10);

  // Both radios are disabled as well as hidden, since selectGoodRadio looks at the enabled state
  // only; a "workspace" entry in the remembered history is then passed over. The sides get
  // different suggestions so that they do not start out comparing the same version.
  if (Platform::RunningInQXAdmin()) {
    mWorkspaceRadio->setEnabled(false);
    mWorkspaceRadio->hide();
    mHaveRadio->setEnabled(false);
    mHaveRadio->hide();
    suggestRadio(mIndex == 0 ? Latest : Other);
  } else {
    mWorkspaceRadio->setChecked(true);
  }

  connect(browseButton, &QPushButton::clicked, this, &UIDiffPathSpec::browse);
  connect(mEdit, &UILineEdit::pathDropped, this, &UIDiffPathSpec::handlePathDropped);
  connect(mEdit, &QLineEdit::textChanged, this, &UIDiffPathSpec::handleTextChanged);
  // idClicked follows clicks, not setChecked, so the radios that selectGoodRadio checks by itself
  // do not enter the user's history.
  connect(mGroup, &QButtonGroup::idClicked, this, &UIDiffPathSpec::buttonGroupClicked);
  // A real click rather than setChecked, so that using the option stack also goes through
  // idClicked and counts as the user choosing Other.
  connect(mOptions, &UIComboOptions::activated, mSpecifyRadio, &QRadioButton::click);

  // mObject is still null here, so this call takes one of the two early exits of updateState and
  // does not call into the dialog.
  updateState();
}

QString UIDiffPathSpec::pathInput() const { return mEdit->text(); }

// A text that differs from the present one arrives in handleTextChanged like typing, and so can
// drop mObject.
void UIDiffPathSpec::setEditText(const QString& text) { mEdit->setText(text); }

void UIDiffPathSpec::setObject(const Ptr<Obj::Object>& object) { mEdit->setObject(object); }

// With no radio checked the group gives -1, which is passed on as is and is not NoType. Callers
// have to allow for both, as MoveRadioToFront does.
UIDiffPathSpec::Type UIDiffPathSpec::selectedRadio() const {
  if (!mGroup) return NoType;
  return static_cast<Type>(mGroup->checkedId());
}

QRadioButton* UIDiffPathSpec::radio(Type type) const {
  switch (type) {
    case Workspace:
      return mWorkspaceRadio;
    case Latest:
      return mLatestRadio;
    case Have:
      return mHaveRadio;
    case Other:
      return mSpecifyRadio;
    default:
      return nullptr;
  }
}

// Makes the next text change count as a first one again. mObject is kept until that change, which
// then drops it and refreshes the radios.
void UIDiffPathSpec::reset() {
  mInputSource = 0;
  mTyped = false;
}

// This is a suggestion, not an order: an enabled radio in the user's history still wins in
// selectGoodRadio.
void UIDiffPathSpec::setLatest() {
  suggestRadio(Latest, Other);
  selectGoodRadio();
}

void UIDiffPathSpec::setWorkspace() {
  if (Platform::RunningInQXAdmin())
    suggestRadio(mIndex == 0 ? Latest : Other);
  else
    suggestRadio(Workspace, Latest, Other);
  selectGoodRadio();
}

// The first typed change after a reset or a drop forgets the object and refreshes the radios;
// later ones find mTyped set and only pass the signal on. A change that belongs to a drop
// (mInputSource 1) keeps the object and refreshes for it. mDirectoryMapped is cleared each time
// because a new path needs its own mapping.
void UIDiffPathSpec::handleTextChanged(const QString& text) {
  if (mInputSource == 0) mInputSource = 2;
  mDirectoryMapped = false;
  if (mInputSource == 2 && !mTyped) {
    mTyped = true;
    mObject = nullptr;
    updateState();
  } else if (mInputSource == 1 && !mTyped) {
    updateState();
  }
  emit textChanged(text);
}

void UIDiffPathSpec::handlePathDropped(const QString& path) {
  mInputSource = 1;
  // The edit's object has to be taken before any refresh, as updateState works from mObject.
  mObject = mEdit->object();
  mTyped = false;
  mDirectoryMapped = false;
  // If the edit does not show the dropped path yet, the refresh is left to handleTextChanged,
  // which sees mInputSource 1 and mTyped false.
  if (mEdit->text() == path) updateState();
}

void UIDiffPathSpec::browse() {
  auto* picker = new UIFileAllSpecsPicker(this);
  picker->setObjectName(QStringLiteral("picker"));
  picker->init(mWorkspace, UIFileSpecPicker::SelectOne, UIFileSpecPicker::FilesAndFolders,
               UIFileSpecPicker::AllDepotFiles, UIFileSpecPicker::HideDeletedDepotFiles);
  if (picker->exec() == QDialog::Accepted) {
    if (Obj::FileSpec* spec = picker->fileSpec()) {
      mEdit->setText(spec->path());
      // Needed besides setText: when mTyped is already set, or the text is the same as before,
      // handleTextChanged does no refresh.
      updateState();
    }
  }
  delete picker;
}

// Serves one update only. updateStateForFile connects again if the file turns out to be still
// updating.
void UIDiffPathSpec::objectUpdated() {
  if (sender()) disconnect(sender(), SIGNAL(updated()), this, SLOT(objectUpdated()));
  updateState();
}

// A missing workspace, stash or context counts as not connected, like any status other than
// CS_Normal.
bool UIDiffPathSpec::connected() const {
  Obj::Stash* stash = mWorkspace ? mWorkspace->stash() : nullptr;
  Op::Context* context = stash ? stash->context() : nullptr;
  return context && context->status() == Op::CS_Normal;
}

void UIDiffPathSpec::setHaveNoRevisionText() {
  mHaveRadio->setText(tr("%1 (last revision retrieved from depot)").arg(mSpec.haveLabel));
}

// Runs again whenever the object or its data may have changed, and may re-enter itself: a revision
// is replaced by its file, and a directory may come back once after mapping.
void UIDiffPathSpec::updateState() {
  if (!connected()) {
    // Without a connection the versions that need the depot are switched off, while the workspace
    // radio keeps its state.
    setButtonEnabledState(kLatestBit | kHaveBit | kSpecifyBit, false);
    return;
  }
  if (!mObject) {
    // Nothing is known about a typed path, so each choice is offered, and revision numbers left in
    // the texts by an earlier file are removed.
    setButtonEnabledState(kAllBits, true);
    setHaveNoRevisionText();
    mLatestRadio->setText(mSpec.latestLabel);
    return;
  }
  // Diff stays off while the object is examined. The file and directory handlers then hand the
  // decision back to the dialog through updateDefaults or setDiffButtonState.
  if (mDialog) mDialog->setDiffButtonState(false);
  switch (mObject->objectType()) {
    case Obj::FILE:
      updateStateForFile();
      break;
    case Obj::FILE_REVISION:
      updateStateForRevision();
      break;
    case Obj::DIRECTORY:
      validateDirectory();
      break;
    case Obj::CHANGE:
      updateStateForChange();
      break;
    case Obj::LABEL:
      updateStateForLabel();
      break;
    default:
      break;
  }
  // Ends the drop, so the next edit is taken as typing and drops the object.
  mInputSource = 0;
}

// Works in passes: wait for a running update, ask for file data if there is none, then set the
// radios. The waiting passes return before mObjectKind is cleared, so the final pass still knows
// that the file came from a revision, label or change.
void UIDiffPathSpec::updateStateForFile() {
  auto* file = qobject_cast<Obj::File*>(mObject.get());
  if (!file) return;
  if (file->isUpdating()) {
    // The file may pass here several times while it updates; UniqueConnection keeps that to one
    // call of objectUpdated.
    connect(file, SIGNAL(updated()), this, SLOT(objectUpdated()), Qt::UniqueConnection);
    if (mDialog) mDialog->updateDefaults();
    selectGoodRadio();
    return;
  }
  // The flag breaks a loop: the check ends in pathValidated, which calls updateState, and a file
  // still without fstat data would start the next check from here.
  if (!file->hasRunFstat() && !mValidationStarted) {
    mValidationStarted = true;
    startValidation(false);
    if (mDialog) mDialog->updateDefaults();
    selectGoodRadio();
    return;
  }
  const Op::FileDisposition disposition = file->disposition();
  // An unmapped file counts as a depot file, so its latest and numbered revisions stay on offer.
  const bool inDepot = disposition == Op::FileDisp_InDepot || disposition == Op::FileDisp_NotMapped;
  const bool local = file->isInLocal();
  const bool deleted = file->isDeletedAtHead();
  const bool afterPinned =
      mObjectKind == Obj::FILE_REVISION || mObjectKind == Obj::LABEL || mObjectKind == Obj::CHANGE;
  // Used up here, so that a later pass for the same file is no longer treated as following a
  // revision, label or change.
  mObjectKind = Obj::UNKNOWN;
  bool pinned = false;
  // A file that is not in the depot leaves the workspace copy as the one possible choice, and that
  // only if it exists locally.
  if (!inDepot) {
    mWorkspaceRadio->setEnabled(local);
    mHaveRadio->setEnabled(false);
    setHaveNoRevisionText();
    mLatestRadio->setEnabled(false);
    mLatestRadio->setText(mSpec.latestLabel);
    mSpecifyRadio->setEnabled(false);
  } else {
    mWorkspaceRadio->setEnabled(local);
    mHaveRadio->setEnabled(local);
    if (local)
      mHaveRadio->setText(
          tr("%1 (#%2 - last revision retrieved from depot)").arg(mSpec.haveLabel, file->haveRevisionString()));
    else
      setHaveNoRevisionText();
    mLatestRadio->setEnabled(!deleted);
    mLatestRadio->setText(deleted ? tr("%1 deleted at (#%2)").arg(mSpec.latestLabel, file->headRevisionString())
                                  : tr("%1 (#%2)").arg(mSpec.latestLabel, file->headRevisionString()));
    mSpecifyRadio->setEnabled(true);
    if (local) {
      if (afterPinned) {
        suggestRadio(Other);
        pinned = true;
      }
    } else {
      // Without a local copy, a file deleted at head has neither workspace, have nor latest, which
      // leaves naming a revision.
      if (deleted) suggestRadio(Other);
      if (afterPinned) suggestRadio(Other);
      pinned = deleted || afterPinned;
    }
  }
  // Hidden radios (the administration tool's) stay off whatever the file says.
  if (mWorkspaceRadio->isHidden()) mWorkspaceRadio->setEnabled(false);
  if (mHaveRadio->isHidden()) mHaveRadio->setEnabled(false);
  if (mDialog) {
    // When the revision is settled by the object or by the deletion, only the button is refreshed;
    // otherwise the dialog works out its defaults again.
    if (pinned)
      mDialog->setDiffButtonState();
    else
      mDialog->updateDefaults();
  }
  selectGoodRadio();
}

// Puts the revision into the option stack and goes on with its file. Revision 5 of a depot file
// sets the limit to 5, then updateStateForFile sees FILE_REVISION in mObjectKind and suggests
// Other.
void UIDiffPathSpec::updateStateForRevision() {
  auto* revision = qobject_cast<Obj::FileRevision*>(mObject.get());
  if (!revision) return;
  mObjectKind = Obj::FILE_REVISION;
  mOptions->setLimit(Op::FileSpecLimit(Op::RevisionLimit, revision->revisionString(), Op::OperatorNone));
  const Ptr<Obj::File> file = revision->file();
  // Without a file the object becomes null, and the next pass treats the path like a typed one.
  mObject = file ? Ptr<Obj::Object>(file.get()) : Ptr<Obj::Object>();
  updateState();
}

// The change's name becomes the limit in the option stack; a change without a name gives nothing
// to limit by, so Latest is suggested instead.
void UIDiffPathSpec::updateStateForChange() {
  mObjectKind = Obj::CHANGE;
  const QString name = mObject ? mObject->name() : QString();
  if (!name.isEmpty()) {
    suggestRadio(Other);
    mOptions->setLimit(Op::FileSpecLimit(Op::ChangeLimit, name, Op::OperatorNone));
  } else {
    suggestRadio(Latest);
  }
}

void UIDiffPathSpec::updateStateForLabel() {
  mObjectKind = Obj::LABEL;
  const QString name = mObject ? mObject->name() : QString();
  if (!name.isEmpty()) {
    suggestRadio(Other);
    mOptions->setLimit(Op::FileSpecLimit(Op::LabelLimit, name, Op::OperatorNone));
  } else {
    suggestRadio(Latest);
  }
}

// Needs a client root. The first pass for a path asks the file manager to map it, by depot path or
// else by local path, and the check that follows reports through pathValidated.
void UIDiffPathSpec::validateDirectory() {
  Obj::Stash* stash = mWorkspace ? mWorkspace->stash() : nullptr;
  Op::Context* context = stash ? stash->context() : nullptr;
  if (!mObject || !context || context->clientView().rootDirectory().isEmpty()) return;
  if (!mDirectoryMapped) {
    // Set before updateState is called below, which leads back into this method; setting it later
    // would make the two call each other without end.
    mDirectoryMapped = true;
    auto* directory = qobject_cast<Obj::Directory*>(mObject.get());
    QString path = directory ? directory->depotPath() : QString();
    if (path.isEmpty() && directory) path = directory->localPath();
    if (stash->fileManager() && !stash->fileManager()->mapDirectoryPath(path).isEmpty()) updateState();
  }
  startValidation(true);
}

// The check runs on the text in the edit, not on mObject, and accepts a depot or a local match.
void UIDiffPathSpec::startValidation(bool directory) {
  Obj::Stash* stash = mWorkspace ? mWorkspace->stash() : nullptr;
  if (!stash) return;
  // A QPointer turns null when its agent is deleted, so this clears out the checks that are gone.
  mChecks.removeAll(QPointer<Obj::PathValidateAgent>());
  auto* agent = new Obj::PathValidateAgent(stash);
  mChecks << agent;
  // Connected before run, so that a result delivered at once is not missed.
  connect(agent, &Obj::PathValidateAgent::done, this, &UIDiffPathSpec::pathValidated);
  if (directory)
    agent->setMatchesDirectory(true);
  else
    agent->setMatchesFile(true);
  agent->setMatchesDepot(true);
  agent->setMatchesLocal(true);
  agent->run(Op::QXPath::FromUnescapedPath(pathInput()));
}

// A failed check leaves object and radios as they were. A depot match is preferred to a local one.
void UIDiffPathSpec::pathValidated(bool, const Obj::Agent& agent) {
  auto* validator = qobject_cast<Obj::PathValidateAgent*>(const_cast<Obj::Agent*>(&agent));
  if (!validator || validator->errorStatus() != 0) return;
  Ptr<Obj::Object> object = validator->getDepotObject();
  if (!object) object = validator->getLocalObject();
  if (!object) return;
  mObject = object;
  // A directory must not go through updateState here: that would call validateDirectory, whose
  // check would end up here again, and so on.
  if (object->objectType() == Obj::DIRECTORY)
    updateStateForDirectory();
  else
    updateState();
}

// Last step for a checked directory. The texts lose their revision numbers, as those describe a
// single file.
void UIDiffPathSpec::updateStateForDirectory() {
  if (!mObject) return;
  mWorkspaceRadio->setEnabled(!mWorkspaceRadio->isHidden());
  mHaveRadio->setEnabled(!mHaveRadio->isHidden());
  mLatestRadio->setEnabled(true);
  mSpecifyRadio->setEnabled(true);
  setHaveNoRevisionText();
  mLatestRadio->setText(mSpec.latestLabel);
  mObjectKind = Obj::UNKNOWN;
  if (mDialog) mDialog->updateDefaults();
}

// Keeps a most-recent-first list in which a type occurs once: Workspace moved in Latest, Have,
// Workspace gives Workspace, Latest, Have. NoType and the -1 of an empty group are ignored.
void UIDiffPathSpec::MoveRadioToFront(Type type, QList<Type>& list) {
  if (type == NoType || type < 0) return;
  if (!list.isEmpty() && list.first() == type) return;
  list.removeAll(type);
  list.prepend(type);
}

// Moved in from last to first so that a ends in front. Workspace, Latest, Other suggested on a
// list holding Have gives Workspace, Latest, Other, Have; the defaulted NoType arguments change
// nothing.
void UIDiffPathSpec::suggestRadio(Type a, Type b, Type c, Type d) {
  MoveRadioToFront(d, mSuggestedRadios);
  MoveRadioToFront(c, mSuggestedRadios);
  MoveRadioToFront(b, mSuggestedRadios);
  MoveRadioToFront(a, mSuggestedRadios);
}

void UIDiffPathSpec::buttonGroupClicked(int) { MoveRadioToFront(selectedRadio(), mRadioHistory); }

bool UIDiffPathSpec::selectFirstEnabledRadio(const QList<Type>& list) {
  for (Type type : list) {
    QRadioButton* button = radio(type);
    if (button && button->isEnabled()) {
      button->setChecked(true);
      return true;
    }
  }
  return false;
}

// The user's history comes first, then the suggestions, then a fixed order. With the history Have
// and the suggestion Other, a file that is not local has Have disabled, so Other is checked. If
// nothing is enabled the present choice stays.
void UIDiffPathSpec::selectGoodRadio() {
  if (selectFirstEnabledRadio(mRadioHistory)) return;
  if (selectFirstEnabledRadio(mSuggestedRadios)) return;
  // Asked per call rather than fixed at first use, so that a change of
  // application mode (only ever made by tests) is seen.
  if (Platform::RunningInQXAdmin())
    selectFirstEnabledRadio({Latest, Other});
  else
    selectFirstEnabledRadio({Workspace, Latest, Have, Other});
}

// isHidden is true only for radios hidden on purpose, not for those whose dialog has yet to be
// shown, so this also works during construction, where isVisible would not.
void UIDiffPathSpec::setButtonEnabledState(unsigned mask, bool enabled) {
  const bool all = mask & kAllBits;
  if (all || (mask & kLatestBit)) mLatestRadio->setEnabled(enabled);
  if (all || (mask & kSpecifyBit)) mSpecifyRadio->setEnabled(enabled);
  if ((all || (mask & kHaveBit)) && !mHaveRadio->isHidden()) mHaveRadio->setEnabled(enabled);
  if ((all || (mask & kWorkspaceBit)) && !mWorkspaceRadio->isHidden()) mWorkspaceRadio->setEnabled(enabled);
  selectGoodRadio();
}

// mErrorText is not cleared on success, so read errorText only after a null result.
Obj::DiffQuery* UIDiffPathSpec::getQuery() {
  Obj::Stash* stash = mWorkspace ? mWorkspace->stash() : nullptr;
  const int id = mGroup ? mGroup->checkedId() : -1;
  return CreateQuery(mObject, pathInput(), stash, static_cast<Type>(id), mOptions->limit(), mErrorText);
}

// Returns a new query, or null when the type is not one of the four choices or Other has no usable
// limit. The path is plain user text and is escaped here, so callers must not pass one that is
// escaped already.
Obj::DiffQuery* UIDiffPathSpec::CreateQuery(const Ptr<Obj::Object>& object, const QString& path, Obj::Stash* stash,
                                            Type type, const Op::FileSpecLimit& limit, QString& error) {
  const QString escaped = Core::EscapedPath::UnescapedToQXEscaped(path);
  Obj::DiffQuery* query = nullptr;
  switch (type) {
    case Workspace:
      query = new Obj::DiffQuery(stash);
      query->setPath(escaped);
      query->setMatchesLocal(true);
      break;
    case Latest:
      query = new Obj::DiffQuery(stash);
      query->setPath(escaped);
      query->mLimit = Op::FileSpecLimit(Op::HeadLimit, QString(), Op::OperatorNone);
      break;
    case Have:
      query = new Obj::DiffQuery(stash);
      query->setPath(escaped);
      query->mLimit = Op::FileSpecLimit(Op::HaveLimit, QString(), Op::OperatorNone);
      break;
    case Other:
      // Tested before the query is created, so the error return leaves nothing to delete.
      if (limit.isNull() || limit.limit(0).isEmpty()) {
        error = path + QStringLiteral("\nInvalid filter specifier in the specify revision option.");
        return nullptr;
      }
      query = new Obj::DiffQuery(stash);
      query->setPath(escaped);
      // Just the first limit of the option stack is taken over, without an operator.
      query->mLimit = Op::FileSpecLimit(limit.type(0), limit.limit(0), Op::OperatorNone);
      break;
    default:
      return nullptr;
  }
  // A typed path has no object, so the query may match a file or a directory. A known file or
  // directory narrows it to that kind; other objects, such as a label or change, again allow both.
  const int kind = object ? object->objectType() : -1;
  if (kind == -1) {
    query->setMatchesDirectory(true);
    query->setMatchesFile(true);
  } else if (kind == Obj::DIRECTORY) {
    query->setMatchesDirectory(true);
  } else if (kind == Obj::FILE || kind == Obj::FILE_REVISION) {
    query->setMatchesFile(true);
  } else {
    query->setMatchesDirectory(true);
    query->setMatchesFile(true);
  }
  return query;
}
