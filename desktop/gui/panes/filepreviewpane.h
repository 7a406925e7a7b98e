// The "Preview" tab: the content of the selected file or revision as text,
// as a picture, or, for a workspace file that is neither, in the media
// player; otherwise a message saying why there is none. A workspace file is
// read where it lies; a depot revision is first printed into a private
// temporary file. Files above the workspace's size limit are not shown,
// and a hidden pane prints nothing. A print that fails shows the message
// instead of whatever an older print left at its path. Widgets are
// children of the pane; the file and revision are held counted. GUI thread
// only.

#ifndef QX_DESKTOP_GUI_PANES_FILEPREVIEWPANE_H
#define QX_DESKTOP_GUI_PANES_FILEPREVIEWPANE_H

#include <QString>
#include <QVariant>

#include "desktop/core/util/ptr.h"
#include "desktop/gui/panes/revpane.h"
#include "desktop/gui/responder.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "desktop/op/filetype.h"
#include "desktop/op/qxpath.h"

class FindTextDialog;
class QLabel;
class QStackedWidget;
class UIImageView;
class UIMediaView;
class UITextView;

namespace Obj {
class Agent;
}

namespace Gui {
// "%:Connection/MaxFilePreviewSize", in kilobytes.
extern const char* const MAX_FILE_PREVIEW_SIZE;
}  // namespace Gui

class FilePreviewPane : public RevPane, public Responder {
  Q_OBJECT
 public:
  explicit FilePreviewPane(QWidget* parent);
  ~FilePreviewPane() override;

  static constexpr int kDefaultLimitKB = 100;
  // The workspace's limit in bytes.
  int previewLimit() const;

  QStackedWidget* previewStack() const { return mStack; }
  QLabel* noPreviewLabel() const { return mNoPreview; }
  UITextView* textViewer() const { return mTextViewer; }
  UIImageView* imageViewer() const { return mImageViewer; }
  UIMediaView* mediaViewer() const { return mMediaViewer; }
  FindTextDialog* findDialog() const { return mFindDialog; }
  QString pendingPrintPath() const { return mPendingPrintPath; }
  QString filePath() const { return mFilePath; }

 public slots:
  void clearAll() override;
  virtual void showFindDialog(const QVariant& data);

 protected:
  void createUI() override;

 protected slots:
  void handleObjectUpdate() override;

 private slots:
  void displayPreview();
  void printUpdated(bool ok, const Obj::Agent& agent);
  void mediaStatus(bool error);

 private:
  void requestFilePathFromPrint(const Op::QXPath& path);
  void checkFileSize(qint64 size, qint64 limit);
  void readyToDisplay();
  bool openTextViewer(Op::VostrellFiletype::Type type);
  bool openImageViewer();
  QString buildCaption() const;
  void displayNoPreviewMessage();
  bool isFileSysTextFile() const;
  Obj::Stash* stash() const;

  QString mFilePath;
  Obj::ObjectType mShownType = Obj::ObjectType(0);
  Ptr<Obj::File> mFile;
  Ptr<Obj::FileRevision> mRevision;
  UITextView* mTextViewer = nullptr;
  UIImageView* mImageViewer = nullptr;
  UIMediaView* mMediaViewer = nullptr;
  QLabel* mNoPreview = nullptr;
  QStackedWidget* mStack = nullptr;
  FindTextDialog* mFindDialog = nullptr;
  QString mPendingPrintPath;
};

#endif
