// The pane in which one applet runs: a web view whose page offers QXJsApi
// and the core script to the documents that may have them, sends its
// requests through the workspace's network manager, hears the workspace's
// selection, saves the downloads the page asks for, and shows a report of
// the errors and console messages when a load leaves the page empty. A
// hidden URL line and "Browse..." button open a web address or a local HTML
// file by hand. The page (and with it the API object) is deleted with the
// widget. GUI thread only.

#ifndef QX_DESKTOP_APPLETS_VSCRIPTWIDGET_H
#define QX_DESKTOP_APPLETS_VSCRIPTWIDGET_H

#include <QLineEdit>
#include <QNetworkReply>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include "desktop/applets/strongbox.h"

class QNetworkAccessManager;
class QNetworkRequest;
class QPushButton;
class QWebFrame;
class QWebPage;
class QXWebPage;
class QXWebView;

namespace Shell {
class Workspace;
}

class UrlLineEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit UrlLineEdit(QWidget* parent = nullptr);

 signals:
  void enterPressed(const QString& text);

 protected:
  // The release travels on to the parent as well.
  void keyReleaseEvent(QKeyEvent* event) override;
};

class VScriptWidget : public QWidget {
  Q_OBJECT
 public:
  // Where the widget asks for files; tests install their own.
  class FileChooser {
   public:
    virtual ~FileChooser() = default;
    // A null or empty answer stands for a cancelled dialog.
    virtual QString openFile(QWidget* parent, const QString& caption, const QString& dir) = 0;
    virtual QString saveFile(QWidget* parent, const QString& caption, const QString& suggested) = 0;
  };
  // Not owned; null restores the file dialogs.
  static void SetFileChooser(FileChooser* chooser);

  VScriptWidget(QWidget* parent, Shell::Workspace* workspace, StrongBox::flavorsOfSandBoxes flavor);
  ~VScriptWidget() override;

  virtual StrongBox* createStrongBox(QWebPage* page);

  // Builds the view, the page and the API object; once, before anything else.
  void init();
  QXWebView* webView() const { return mView; }
  QXWebPage* page() const { return mPage; }
  StrongBox* jsApi() const { return mJsApi; }

  // Blanks the page, then loads the applet of the entry point (a location
  // of the central settings file; a URL without one).
  void setHtmlFile(const QString& entryPoint);
  void setHtml(const QString& html);
  // "change" sets the API object's submit change; any other key is ignored.
  bool setData(const QString& key, const QString& value);
  void refresh() { handleReload(); }
  // The central settings script's value with the key set; invalid before
  // init, without a settings object, or while the main frame holds a
  // document that is neither the program's nor one the user opened.
  QVariant readCS(const QString& key);
  void hideBrowse();
  void showBrowse();

  QUrl appletUrl() const { return mAppletUrl; }
  QString entryPoint() const { return mEntryPoint; }
  // What the panes load at init.
  void setEntryPoint(const QString& entryPoint) { mEntryPoint = entryPoint; }
  QStringList errors() const { return mErrors; }
  UrlLineEdit* urlLine() const { return mUrlLine; }
  QPushButton* browseButton() const { return mBrowse; }

 signals:
  void loadedName(const QString& tabId);
  void titleChanged(const QString& title);

 public slots:
  void setDefaultUrl(const QString& urlStr);
  void handleEnterPressed(const QString& url);

 private slots:
  void handleJavaScriptWindowObjectCleared();
  void handleFrameCreation(QWebFrame* frame);
  void handleBrowseClicked(bool checked);
  void handleNetworkAccessError(const QString& error);
  void handleReload();
  void onLoadFinished(bool ok);
  void onDownloadRequested(const QNetworkRequest& request);
  void onDownloadFinished();
  void onError(QNetworkReply::NetworkError error);
  void onItemSelected();

 protected:
  QString mEntryPoint;

 private:
  // Offers the API object to the frame's new document where it may have it.
  void offerJsApi(QWebFrame* frame);
  // The main frame holds the program's own (qx) document or the local file
  // the user opened.
  bool trustedMainDocument() const;
  void log(const QString& line) const;

  QXWebView* mView = nullptr;
  QXWebPage* mPage = nullptr;
  Shell::Workspace* const mWorkspace;
  StrongBox* mJsApi = nullptr;
  UrlLineEdit* mUrlLine = nullptr;
  QPushButton* mBrowse = nullptr;
  QString mLocalHtml;
  QUrl mLocalBaseUrl;
  QPointer<QNetworkAccessManager> mNetworkAccessManager;
  QStringList mErrors;
  QUrl mAppletUrl;
  const StrongBox::flavorsOfSandBoxes mFlavor;
  // The main frame shows the local file of the URL line.
  bool mLocalOpened = false;
};

#endif
