/*
 * Lets the user choose a path and revision for each side of a diff and hands the resulting queries
 * to a DiffContext. setDiffContext fills the sides from the context's objects, updateDefaults
 * picks a revision choice for each side, and diff turns the sides into queries, remembers the
 * choices in the preferences and starts the context's verification. The Diff button is enabled
 * only while a context is set and every side has a path. The dialog deletes itself on close, and
 * its destructor ends a context that is still there.
 */
#include "desktop/windows/diff/uidiffdialog.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QPushButton>

#include "desktop/core/util/debuglog.h"
#include "desktop/core/util/path.h"
#include "desktop/gui/dialogbuttonbox.h"
#include "desktop/gui/objectnameutil.h"
#include "desktop/gui/pmessagebox.h"
#include "desktop/obj/filespec.h"
#include "desktop/op/context.h"
#include "desktop/settings/platform.h"
#include "desktop/settings/prefs.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/widgets/uilineedit.h"
#include "desktop/windows/diff/uidiffpathspec.h"

namespace {

// Index 0 gives the first side's texts, any other index the second's. Both sides share one window,
// so their mnemonics must not clash: B, W, L, H, S and O here, R, K, T, V, C and E there, with D
// taken by the Diff button.
DiffDialogSpec SideTexts(int index) {
  DiffDialogSpec spec;
  if (index == 0) {
    spec.pathLabel = UIDiffDialog::tr("1st Path:");
    spec.pathShortcut = UIDiffDialog::tr("1");
    spec.browseLabel = UIDiffDialog::tr("&Browse...");
    spec.workspaceLabel = UIDiffDialog::tr("&Workspace version on local disk");
    spec.latestLabel = UIDiffDialog::tr("&Latest revision");
    spec.haveLabel = UIDiffDialog::tr("&Have revision");
    spec.specifyLabel = UIDiffDialog::tr("&Specify revision");
    spec.optionsBrowseLabel = UIDiffDialog::tr("Br&owse...");
  } else {
    spec.pathLabel = UIDiffDialog::tr("2nd Path:");
    spec.pathShortcut = UIDiffDialog::tr("2");
    spec.browseLabel = UIDiffDialog::tr("B&rowse...");
    spec.workspaceLabel = UIDiffDialog::tr("Wor&kspace version on local disk");
    spec.latestLabel = UIDiffDialog::tr("La&test revision");
    spec.haveLabel = UIDiffDialog::tr("Ha&ve revision");
    spec.specifyLabel = UIDiffDialog::tr("Spe&cify revision");
    spec.optionsBrowseLabel = UIDiffDialog::tr("Brows&e...");
  }
  return spec;
}

}  // namespace

UIDiffDialog::UIDiffDialog(QWidget* parent, Shell::Workspace* workspace, Qt::WindowFlags flags)
    : DiffChooserWindow(parent, flags), mWorkspace(workspace) {
  setObjectName(QStringLiteral("diffDialog"));
  setModal(false);
  setAttribute(Qt::WA_DeleteOnClose);
  createUI();
}

UIDiffDialog::~UIDiffDialog() {
  // Skipped when the context has already been destroyed or is marked as gone, so it is not ended
  // from here a second time.
  if (mDiffContext && !mContextGone) mDiffContext->contextDone();
}

void UIDiffDialog::createUI() {
  setWindowTitle(tr("Diff"));
  setSizeGripEnabled(true);
  auto* grid = new QGridLayout(this);
  for (int i = 0; i < mPathSpecCount; ++i) {
    auto* side = new UIDiffPathSpec(mWorkspace, this, SideTexts(i), i);
    side->setObjectName(QStringLiteral("ui_%1").arg(i));
    // setDiffButtonState has several overloads, so the one taking the text has to be named for the
    // connection.
    connect(side, &UIDiffPathSpec::textChanged, this, QOverload<const QString&>::of(&UIDiffDialog::setDiffButtonState));
    mPathSpecs << side;
    grid->addWidget(side, i, 0);
  }
  auto* box = new DialogButtonBox(this);
  mDiffButton = new QPushButton(tr("&Diff"), box);
  mDiffButton->setEnabled(false);
  auto* cancelButton = new QPushButton(tr("Cancel"), box);
  box->addButton(cancelButton, QDialogButtonBox::RejectRole);
  box->addButton(mDiffButton, QDialogButtonBox::AcceptRole);
  ObjectNameUtil::ApplyStandardButtonNames(box);
  grid->addWidget(box, mPathSpecCount + 1, 0, Qt::AlignTop);
  // The button row takes all spare height, which keeps the path rows together at the top.
  grid->setRowStretch(mPathSpecCount + 1, 100);
  connect(mDiffButton, &QPushButton::clicked, this, &UIDiffDialog::diff);
  connect(cancelButton, &QPushButton::clicked, this, &UIDiffDialog::cancel);
  mPathSpecs.first()->pathEdit()->setFocus(Qt::OtherFocusReason);
  mDiffButton->setDefault(true);
  // Leaves the button disabled for now, since no context has been set yet.
  setDiffButtonState();
  setMaximumHeight(grid->minimumSize().height());
}

void UIDiffDialog::setDiffContext(DiffContext* context) {
  // A null context or one with more objects than there are sides is ignored, and the current
  // context stays in place.
  if (!context || context->mObjects.size() > mPathSpecCount) return;
  // A reference, not a copy: the changes below rewrite the context's own list.
  QVector<Ptr<Obj::Object>>& objects = context->mObjects;
  Ptr<Obj::Object> changeFile;
  // A changelist followed by something else means a file within that change. For [change, file]
  // the file is taken off here, put back as the second object below, and its path also becomes the
  // text of the first side. A last object that is not a FileSpec is dropped.
  if (!objects.isEmpty() && objects.first() && objects.first()->objectType() == Obj::CHANGE &&
      !(objects.last() && objects.last()->objectType() == Obj::CHANGE)) {
    const Ptr<Obj::Object> last = objects.takeLast();
    if (qobject_cast<Obj::FileSpec*>(last.get())) changeFile = last;
  }
  if (mDiffContext && mDiffContext != context) {
    DiffContext* previous = mDiffContext;
    // Cleared before the old context is told, so that anything it calls back here no longer finds
    // it as the current one.
    mDiffContext = nullptr;
    previous->diffDialogDestroyed(this);
    // Nothing else ends a context the chooser let go of.
    previous->contextDone();
  }
  mDiffContext = context;
  if (objects.size() == 1) {
    // Held by value, because appending to the list may move its elements.
    const Ptr<Obj::Object> only = objects.first();
    if (only && only->objectType() == Obj::CHANGE) {
      if (changeFile) objects << changeFile;
    } else {
      auto* file = qobject_cast<Obj::File*>(only.get());
      const Op::FileOpenAction action = file ? file->openAction() : Op::FileAction_None;
      Obj::Stash* stash = mWorkspace ? mWorkspace->stash() : nullptr;
      Ptr<Obj::File> moved;
      // A single file is normally put on both sides. One opened as half of a move is paired with
      // the file at its movedPath instead, so the two ends of the move face each other.
      if (file && stash && (action == Op::FileAction_MoveAdd || action == Op::FileAction_MoveDelete) &&
          !file->movedPath().isEmpty())
        moved = stash->createFile(file->movedPath());
      objects << (moved ? Ptr<Obj::Object>(moved.get()) : only);
    }
  }
  // The list is read again each turn: a side's update may reach the context.
  for (int i = 0; i < mPathSpecs.size() && mDiffContext && i < mDiffContext->mObjects.size(); ++i) {
    const Ptr<Obj::Object> object = mDiffContext->mObjects[i];
    UIDiffPathSpec* side = mPathSpecs[i];
    side->setObject(object);
    // A null object gets -1, so it matches neither case below.
    const int kind = object ? object->objectType() : -1;
    if (kind == Obj::CHANGE) {
      auto* spec = qobject_cast<Obj::FileSpec*>(changeFile.get());
      side->setEditText(spec ? spec->path() : QString());
    } else if (kind == Obj::LABEL) {
      // A label names no path of its own, so the side starts from the depot root.
      side->setEditText(Core::Path::DepotRootPath());
    }
  }
  setDiffButtonState();
}

void UIDiffDialog::updateDefaults() {
  setDiffButtonState(false);
  if (mPathSpecs.size() < 2) return;
  UIDiffPathSpec* first = mPathSpecs[0];
  UIDiffPathSpec* second = mPathSpecs[1];
  const Ptr<Obj::Object> a = first->pathEdit()->object();
  const Ptr<Obj::Object> b = second->pathEdit()->object();
  Obj::Stash* stash = mWorkspace ? mWorkspace->stash() : nullptr;
  Op::Context* context = stash ? stash->context() : nullptr;
  // Without a normal server connection both sides use the workspace version.
  if (!context || context->status() != Op::CS_Normal) {
    first->setWorkspace();
    second->setWorkspace();
  } else if (a && b) {
    const int kind = a->objectType();
    // The same file or folder on both sides gives latest against workspace. Two different folders
    // compare their latest revisions, two different files their workspace versions. Objects of
    // different kinds leave the choices as they are.
    if (kind == b->objectType()) {
      if (kind == Obj::DIRECTORY) {
        first->setLatest();
        if (a == b)
          second->setWorkspace();
        else
          second->setLatest();
      } else if (kind == Obj::FILE) {
        if (a == b) {
          first->setLatest();
          second->setWorkspace();
        } else {
          first->setWorkspace();
          second->setWorkspace();
        }
      }
    }
  } else if (first->pathInput() == second->pathInput()) {
    first->setLatest();
    second->setWorkspace();
  } else {
    first->setWorkspace();
    second->setWorkspace();
  }
  setDiffButtonState();
}

void UIDiffDialog::setDiffButtonState() {
  bool filled = true;
  for (UIDiffPathSpec* side : mPathSpecs) filled = filled && !side->pathInput().isEmpty();
  setDiffButtonState(filled);
}

void UIDiffDialog::setDiffButtonState(const QString& text) {
  // An empty text settles the matter at once; otherwise the other sides have to be looked at too.
  if (text.isEmpty())
    setDiffButtonState(false);
  else
    setDiffButtonState();
}

void UIDiffDialog::setDiffButtonState(bool enabled) {
  // Without a context a click would have nothing to start.
  if (mDiffButton) mDiffButton->setEnabled(enabled && mDiffContext);
}

void UIDiffDialog::diff() {
  DebugLog::Indent indent;
  // The space key calls this directly, so the disabled button alone does not keep out a call
  // without a context.
  if (!mDiffContext) return;
  QVector<Ptr<Obj::Object>> queries;
  for (int i = 0; i < mPathSpecs.size(); ++i) {
    UIDiffPathSpec* side = mPathSpecs[i];
    Ptr<Obj::DiffQuery> query(side->getQuery());
    if (!query) {
      PMessageBox::plainWarning(this, Platform::ApplicationName() + QStringLiteral(" Diff Error"),
                                side->errorText(), QMessageBox::Ok, QMessageBox::NoButton);
      // The context's objects are replaced only after the loop, so a side that yields no query
      // leaves them as they were.
      return;
    }
    queries << Ptr<Obj::Object>(query.get());
    // Read before the reset, so that the reset cannot alter what is recorded.
    const UIDiffPathSpec::Type selected = side->selectedRadio();
    side->reset();
    const Prefs::Path historyKey =
        Prefs::FQ("ApplicationSettings.xml:FolderDiff/RadioHistory/%1", QString::number(i));
    QList<UIDiffPathSpec::Type> history;
    for (const QString& word : Prefs::Value<QStringList>(historyKey, QStringList()))
      history << static_cast<UIDiffPathSpec::Type>(sDiffButtonStringTable.get(word));
    UIDiffPathSpec::MoveRadioToFront(selected, history);
    QStringList words;
    // At most two choices are remembered. If the history comes to workspace, have, latest, the
    // first two are stored; a shorter list is stored whole. Types without a word in the table are
    // left out.
    for (UIDiffPathSpec::Type type : history.mid(0, 2)) {
      const QString word = sDiffButtonStringTable.get(type);
      if (!word.isEmpty()) words << word;
    }
    Prefs::SetValue<QStringList>(historyKey, words);
    Prefs::SetValue<QString>(Prefs::FQ("ApplicationSettings.xml:FolderDiff/SpecifyOptions/%1", QString::number(i)),
                             sUIComboOptionsStringTable.get(side->optionsSpecifier()->mode()));
  }
  // The context may end (and close this dialog) inside its verification.
  QPointer<DiffContext> context = mDiffContext;
  context->mObjects = queries;
  context->startVerification(mSpacePressed);
}

void UIDiffDialog::cancel() { close(); }

void UIDiffDialog::keyPressEvent(QKeyEvent* event) {
  // A focused child sees the key first, so a space typed into a path field does not get here. The
  // flag is set before diff because diff passes it on to the verification.
  if (event->key() == Qt::Key_Space) {
    mSpacePressed = true;
    diff();
    return;
  }
  DiffChooserWindow::keyPressEvent(event);
}
