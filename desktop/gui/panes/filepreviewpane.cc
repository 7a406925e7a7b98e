/*
 * Finds a readable path for the selected file or revision and picks the viewer for it.
 * displayPreview chooses the source: a workspace file's own path, or a print of a depot revision
 * that ends in printUpdated. Both set mFilePath and lead to readyToDisplay, which picks the text
 * or image viewer by file type. Workspace files that are neither text nor picture go to the media
 * viewer first, where there is one, and mediaStatus reports the result. When no viewer applies,
 * the stack shows a message label.
 */
#include "desktop/gui/panes/filepreviewpane.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "desktop/agents/printtofileagent.h"
#include "desktop/gui/actionstore.h"
#include "desktop/gui/cmdaction.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/findtextdialog.h"
#include "desktop/gui/thumbutil.h"
#include "desktop/gui/uiimageview.h"
#include "desktop/gui/uimediaview.h"
#include "desktop/gui/uitextview.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/op/filespeclimit.h"
#include "desktop/settings/platform.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/appletpermissions.h"
#include "desktop/shell/shellworkspace.h"

namespace Gui {
const char* const MAX_FILE_PREVIEW_SIZE = "%:Connection/MaxFilePreviewSize";
}  // namespace Gui

namespace {

// Limits the path to a single revision, so the print yields that content and not the head's. The
// depot path is taken as unescaped and is converted accordingly.
Op::QXPath AtRevision(const QString& depotPath, const QString& revision) {
  Op::QXPath path = Op::QXPath::FromUnescapedPath(depotPath);
  path.setSpecLimit(Op::FileSpecLimit(Op::RevisionLimit, revision, Op::OperatorNone));
  return path;
}

}  // namespace

FilePreviewPane::FilePreviewPane(QWidget* parent) : RevPane(parent), Responder(this) {}

FilePreviewPane::~FilePreviewPane() = default;

// Null without a workspace, so callers that use the result directly have to test it.
Obj::Stash* FilePreviewPane::stash() const { return mWorkspace ? mWorkspace->stash() : nullptr; }

int FilePreviewPane::previewLimit() const {
  const QString scope = mWorkspace ? mWorkspace->scopeName() : QString();
  // The preference is in kilobytes and the result in bytes: the default of 100 gives 102400. It is
  // read on each call, so a changed setting applies from the next preview.
  return Prefs::Value<int>(Prefs::WS(scope, Gui::MAX_FILE_PREVIEW_SIZE), kDefaultLimitKB) * 1024;
}

void FilePreviewPane::createUI() {
  auto* layout = new QVBoxLayout(this);
  mStack = new QStackedWidget(this);
  mStack->setObjectName(QStringLiteral("previewStack"));
  layout->addWidget(mStack);

  mTextViewer = new UITextView(mStack);
  mTextViewer->setObjectName(QStringLiteral("textViewer"));
  if (mTextViewer->layout()) mTextViewer->layout()->setContentsMargins(0, 0, 0, 0);
  mImageViewer = new UIImageView(mStack);
  mImageViewer->setObjectName(QStringLiteral("imageViewer"));
  mImageViewer->setFrameStyle(0);
  mNoPreview = new QLabel(mStack);
  mNoPreview->setObjectName(QStringLiteral("noViewer"));
  mNoPreview->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  mNoPreview->setWordWrap(true);

  if (Platform::ID() == Platform::MacID) {
    layout->setContentsMargins(8, 0, 8, 8);
    layout->setSpacing(8);
    if (mTextViewer->layout()) mTextViewer->layout()->setSpacing(8);
  }

  mStack->addWidget(mTextViewer);
  mStack->addWidget(mImageViewer);
  // Without platform support mMediaViewer stays null, and displayPreview then treats such files
  // like the others.
  if (Platform::HasMediaViewer()) {
    mMediaViewer = new UIMediaView(mStack);
    mMediaViewer->setObjectName(QStringLiteral("mediaViewer"));
    connect(mMediaViewer, &UIMediaView::status, this, &FilePreviewPane::mediaStatus);
    mStack->addWidget(mMediaViewer);
  }
  mStack->addWidget(mNoPreview);
  mStack->setCurrentWidget(mNoPreview);

  if (CmdAction* find = ActionStore::Global()->findAction(CMD_FIND)) addAction(find);
}

void FilePreviewPane::handleObjectUpdate() {
  // The same file can arrive again, and a second connection would run displayPreview twice for
  // each update.
  if (mFile) disconnect(mFile.get(), SIGNAL(updated()), this, SLOT(displayPreview()));
  Ptr<Obj::Object> object = getObject();
  if (!object) {
    clearAll();
    return;
  }
  // Tells which of mFile and mRevision is current. The other may still hold an earlier selection,
  // so the code below tests the type along with the pointer.
  mShownType = object->objectType();
  if (mShownType == Obj::FILE_REVISION) {
    mRevision.reset(qobject_cast<Obj::FileRevision*>(object.get()));
    displayPreview();
  } else if (mShownType == Obj::FILE) {
    mFile.reset(qobject_cast<Obj::File*>(object.get()));
    if (mFile) connect(mFile.get(), SIGNAL(updated()), this, SLOT(displayPreview()));
    displayPreview();
  } else {
    clearAll();
  }
}

void FilePreviewPane::clearAll() {
  if (mStack) mStack->setCurrentWidget(mNoPreview);
  mFilePath.clear();
  // With this type readyToDisplay returns early, so a print that succeeds after the pane was
  // cleared does not bring its content up.
  mShownType = Obj::UNKNOWN;
}

void FilePreviewPane::displayPreview() {
  if (mHidden || !isVisible()) return;
  const qint64 limit = previewLimit();
  mNoPreview->clear();
  mFilePath.clear();
  if (mShownType == Obj::FILE && mFile) {
    // The file is not in the workspace but has a head revision, so its content has to be printed
    // from the depot.
    if (!mFile->isInLocal() && mFile->headRevision() != 0) {
      const qint64 size = mFile->size();
      if (size > 0 && size <= limit) {
        requestFilePathFromPrint(AtRevision(mFile->depotPath(), mFile->headRevisionString()));
        return;
      }
      // The size is either not positive or above the limit here, so this call only selects the
      // message.
      checkFileSize(size, limit);
      return;
    }
    const QString local = mFile->localPath();
    if (mMediaViewer && !mFile->isTextFile(stash())) {
      QImageReader reader(local);
      // The format is judged by content, so a picture with a wrong extension is still recognised
      // as one.
      reader.setDecideFormatFromContent(true);
      if (!reader.canRead()) {
        // Not text and no picture: the player decides, whatever its size.
        mMediaViewer->loadFileContents(local);
        return;
      }
    }
    const qint64 size = mFile->size();
    // The path has to be set first: checkFileSize goes straight on to readyToDisplay, which treats
    // an empty path as no preview.
    if (size <= limit) mFilePath = local;
    checkFileSize(size, limit);
    return;
  }
  if (mShownType == Obj::FILE_REVISION && mRevision) {
    const qint64 size = mRevision->size();
    if (size > 0 && size <= limit) {
      requestFilePathFromPrint(AtRevision(mRevision->depotPath(), mRevision->revisionString()));
      return;
    }
    checkFileSize(size, limit);
    return;
  }
  checkFileSize(0, limit);
}

void FilePreviewPane::requestFilePathFromPrint(const Op::QXPath& path) {
  Obj::Stash* store = stash();
  if (!store) {
    displayNoPreviewMessage();
    return;
  }
  // The agent is created even if it may not run, because it supplies the output path, and that
  // path identifies the print.
  auto* agent = new Obj::PrintToFileAgent(store);
  agent->addPathArgument(path);
  const QString out = agent->getPath();
  if (!out.isEmpty() && out == mPendingPrintPath) {
    // That print is under way; its end shows it.
    delete agent;
    mFilePath = mPendingPrintPath;
    return;
  }
  // Recorded and connected before run(), so a print that finishes during that call is already
  // matched by printUpdated.
  mPendingPrintPath = out;
  connect(agent, &Obj::PrintToFileAgent::done, this, &FilePreviewPane::printUpdated);
  agent->run();
}

void FilePreviewPane::printUpdated(bool ok, const Obj::Agent& agent) {
  const auto* print = qobject_cast<const Obj::PrintToFileAgent*>(&agent);
  const QString path = print ? print->getPath() : QString();
  // A print of an object no longer asked for shows nothing; the later
  // print shows its own.
  if (!mPendingPrintPath.isEmpty() && !path.isEmpty() && path != mPendingPrintPath) return;
  if (!ok || path.isEmpty()) {
    // Whatever lies at the path is not this revision's content.
    mPendingPrintPath.clear();
    mFilePath.clear();
    displayNoPreviewMessage();
    return;
  }
  mFilePath = path;
  readyToDisplay();
}

// Selects a message or goes on to display. With a limit of 102400 bytes, a file of exactly 102400
// is shown and one of 102401 is refused; zero and negative sizes count as empty or unknown.
void FilePreviewPane::checkFileSize(qint64 size, qint64 limit) {
  if (size <= 0) {
    mNoPreview->setText(
        tr("No preview available because the file is empty or the size is unavailable from the server"));
    mStack->setCurrentWidget(mNoPreview);
  } else if (size > limit) {
    mNoPreview->setText(
        tr("No preview available because the file size is greater than the limit specified in the preferences."));
    mStack->setCurrentWidget(mNoPreview);
  } else {
    readyToDisplay();
  }
}

void FilePreviewPane::readyToDisplay() {
  if (mFilePath.isEmpty()) {
    displayNoPreviewMessage();
    return;
  }
  Op::VostrellFiletype::Type type;
  if (mShownType == Obj::FILE && mFile)
    type = mFile->vostrellFiletype().type();
  else if (mShownType == Obj::FILE_REVISION && mRevision)
    type = mRevision->vostrellFiletype().type();
  else
    return;
  bool shown = false;
  switch (type) {
    // No server type is known. A workspace file is then sorted by the stash's text test, and on a
    // Unicode server its text is loaded as Unicode. A revision without a type gets the message.
    case Op::VostrellFiletype::None:
      if (mShownType == Obj::FILE) {
        if (isFileSysTextFile()) {
          Obj::Stash* store = stash();
          const bool unicode = store && store->context() && store->context()->serverProtocol().isUnicode();
          shown = openTextViewer(unicode ? Op::VostrellFiletype::Unicode : Op::VostrellFiletype::Text);
        } else {
          shown = openImageViewer();
        }
      }
      break;
    case Op::VostrellFiletype::Text:
    case Op::VostrellFiletype::Unicode:
    case Op::VostrellFiletype::Utf16: shown = openTextViewer(type); break;
    case Op::VostrellFiletype::Binary: shown = openImageViewer(); break;
    default: mStack->setCurrentWidget(mNoPreview); break;
  }
  // Releases the path, so the next request for the same revision starts a new print instead of
  // waiting for this one.
  mPendingPrintPath.clear();
  if (!shown) displayNoPreviewMessage();
}

bool FilePreviewPane::openTextViewer(Op::VostrellFiletype::Type type) {
  mTextViewer->setTextFont(Shell::Fonts::fixedFont());
  mTextViewer->loadFileContents(mFilePath, stash(), type);
  if (mShownType == Obj::FILE_REVISION) {
    mTextViewer->setLabel(tr("Revision:"));
    mFile = mRevision->file();
  } else {
    mTextViewer->setLabel(tr("File:"));
  }
  mTextViewer->setCaption(buildCaption());
  mStack->setCurrentWidget(mTextViewer);
  return true;
}

bool FilePreviewPane::openImageViewer() {
  QScreen* screen = QGuiApplication::primaryScreen();
  // The virtual geometry spans all the screens of the desktop and bounds the decoded picture; the
  // fixed size stands in when there is no screen.
  const QSize desktop = screen ? screen->virtualGeometry().size() : QSize(1920, 1080);
  const QImage image = ThumbUtil::ConvertFileToThumbnail(mFilePath, desktop.width(), desktop.height());
  // The file could not be read as a picture. The viewer is left unchanged and readyToDisplay shows
  // the message.
  if (image.isNull()) return false;
  if (mShownType == Obj::FILE_REVISION) mFile = mRevision->file();
  mImageViewer->setCaption(buildCaption());
  mImageViewer->setImage(image);
  mStack->setCurrentWidget(mImageViewer);
  mImageViewer->update();
  return true;
}

QString FilePreviewPane::buildCaption() const {
  if (mShownType == Obj::FILE && mFile) {
    // A file that is in the workspace, or is unknown to the depot, was read from disk. Otherwise
    // the caption names the printed revision, such as "//depot/a.txt#5".
    if (mFile->haveRevision() != 0 || !mFile->isDepot()) return tr("workspace version");
    return mFile->depotPath() + QLatin1Char('#') + mFile->headRevisionString();
  }
  if (mShownType == Obj::FILE_REVISION && mRevision)
    return mRevision->depotPath() + QLatin1Char('#') + mRevision->revisionString();
  return tr("workspace version");
}

void FilePreviewPane::displayNoPreviewMessage() {
  mNoPreview->setText(tr("No preview available for this item."));
  mStack->setCurrentWidget(mNoPreview);
}

// Completes the media attempt begun in displayPreview, which skipped the size check. On an error
// the file goes through that check after all and is offered to the text or image viewer.
void FilePreviewPane::mediaStatus(bool error) {
  if (!error) {
    mStack->setCurrentWidget(mMediaViewer);
    mMediaViewer->play();
    return;
  }
  if (!mFile) return;
  const qint64 limit = previewLimit();
  const qint64 size = mFile->size();
  if (size <= limit) mFilePath = mFile->localPath();
  checkFileSize(size, limit);
}

void FilePreviewPane::showFindDialog(const QVariant&) {
  if (mStack->currentWidget() != mTextViewer) return;
  // Made at the first search and then reused, but pointed at the text view each time.
  if (!mFindDialog) mFindDialog = new FindTextDialog(this, FindTextDialog::StandardFlags());
  mFindDialog->setTargetObject(mTextViewer->textView());
  mFindDialog->show();
}

bool FilePreviewPane::isFileSysTextFile() const {
  Obj::Stash* store = stash();
  return store && store->isTextFile(mFilePath);
}
