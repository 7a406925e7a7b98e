/*
 * Shows an applet page in a web view and joins it to the program through a StrongBox offered to
 * the page's frames. init() builds the view, page and box; a load then starts from an entry point,
 * given HTML or an address the user enters, and each new document in a frame raises the signal
 * that leads to offerJsApi(). mLocalOpened records that the user opened a local file, and
 * offerJsApi() reads it, so it must be right before a load begins. Network and settings errors
 * gather in mErrors, which onLoadFinished() shows if the page came out empty and handleReload()
 * takes as a reason to load afresh.
 */
#include "desktop/applets/vscriptwidget.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPushButton>
#include <QSaveFile>
#include <QTextStream>
#include <QVBoxLayout>
#include <QWebFrame>
#include <QWebSecurityOrigin>
#include <QWebSettings>
#include <QtDebug>

#include "desktop/applets/applets.h"
#include "desktop/applets/cookiejar.h"
#include "desktop/applets/qxcentralsettingsfile.h"
#include "desktop/applets/qxnetwork.h"
#include "desktop/applets/qxwebpage.h"
#include "desktop/applets/qxwebview.h"
#include "desktop/core/util/debuglog.h"
#include "desktop/gui/selectionmanager.h"
#include "desktop/settings/platform.h"
#include "desktop/shell/appletpermissions.h"
#include "desktop/shell/shellworkspace.h"

namespace {

const char kCategory[] = "QXApplets";
DebugLog::Category* const gCategory = DebugLog::GetCategory(kCategory);

const char kObjectName[] = "QXJsApi";
// What toHtml() gives for a document with no content; onLoadFinished() compares it character for
// character.
const char kEmptyPage[] = "<html><head></head><body></body></html>";
// In bytes: 10 * 1024 * 1024, or 10 MiB.
const qint64 kOfflineQuota = 10485760;

// Shared by all these widgets and not owned; while it is null, Qt's own file dialogs are used.
VScriptWidget::FileChooser* gChooser = nullptr;

// The last "/" section without ".html" and ".htm".
QString ShortName(const QString& url) {
  // "dir/view.html" gives "view". The longer ending goes first: removing ".htm" first would turn
  // "view.html" into "viewl".
  QString name = url.section(QLatin1Char('/'), -1, -1);
  name.remove(QLatin1String(".html"));
  name.remove(QLatin1String(".htm"));
  return name;
}

// The three texts go in with one arg() call, so a "%1" inside a source name or message stays as it
// is and is not filled in by a later argument.
QString ConsoleLine(const QString& format, const QXWebPageError& m) {
  return format.arg(m.sourceID, QString::number(m.lineNumber), m.message);
}

}  // namespace

UrlLineEdit::UrlLineEdit(QWidget* parent) : QLineEdit(parent) {}

void UrlLineEdit::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) emit enterPressed(displayText());
  // The event stays ignored, so the parent widget gets the key as well.
  event->ignore();
  QWidget::keyReleaseEvent(event);
}

void VScriptWidget::SetFileChooser(FileChooser* chooser) { gChooser = chooser; }

// Builds nothing visible: the view, page and box come with init(), which is why other methods test
// these pointers for null.
VScriptWidget::VScriptWidget(QWidget* parent, Shell::Workspace* workspace, StrongBox::flavorsOfSandBoxes flavor)
    : QWidget(parent), mWorkspace(workspace), mFlavor(flavor) {}

VScriptWidget::~VScriptWidget() {
  QXNetworkCookieJar::getCookieJar()->saveCookies();
  if (!mPage) return;
  // A page being destroyed still ends its load: nothing may reach this half
  // destroyed widget.
  QXWebPage* page = mPage;
  // Child frames stay connected, but their handler returns once mPage is null, so the members are
  // cleared before the page is deleted.
  disconnect(page->mainFrame(), nullptr, this, nullptr);
  disconnect(page, nullptr, this, nullptr);
  mPage = nullptr;
  mJsApi = nullptr;
  delete page;
}

StrongBox* VScriptWidget::createStrongBox(QWebPage* page) { return new StrongBox(mWorkspace, mFlavor, page); }

// Call once, before any load. A second call would build another view, page and box beside the
// first.
void VScriptWidget::init() {
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 1, 5);
  auto* line = new QHBoxLayout;
  mUrlLine = new UrlLineEdit(this);
  connect(mUrlLine, &UrlLineEdit::enterPressed, this, &VScriptWidget::handleEnterPressed);
  line->addWidget(mUrlLine, 0);
  mBrowse = new QPushButton(this);
  mBrowse->setAutoDefault(false);
  connect(mBrowse, &QPushButton::clicked, this, &VScriptWidget::handleBrowseClicked);
  mBrowse->setText(QWidget::tr("Browse..."));
  line->addWidget(mBrowse, 0);
  box->addLayout(line, 0);

  mView = new QXWebView(this);

  Shell::AppletPermissions permissions;
  permissions.restore();
  // These settings belong to the whole process, so they affect the pages of other widgets too, and
  // the latest init() decides them.
  QWebSettings* global = QWebSettings::globalSettings();
  const bool storage = permissions.databaseEnabled();
  global->setAttribute(QWebSettings::LocalStorageEnabled, storage);
  global->setAttribute(QWebSettings::OfflineStorageDatabaseEnabled, storage);
  if (storage) {
    const QString location = permissions.databaseLocation();
    // Pages' stored data is private to the user.
    if (!location.isEmpty() && QDir().mkpath(location))
      QFile::setPermissions(location, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    global->setLocalStoragePath(location);
    global->setOfflineStoragePath(location);
    global->setOfflineStorageDefaultQuota(kOfflineQuota);
  }
  // A plugin runs native code outside the page's rules.
  global->setAttribute(QWebSettings::PluginsEnabled, false);

  mPage = new QXWebPage(this);
  mPage->settings()->setAttribute(QWebSettings::JavascriptEnabled, true);
  mPage->settings()->setAttribute(QWebSettings::PluginsEnabled, false);

  mJsApi = createStrongBox(mPage);
  // The main frame exists already and its signal is connected only further down, so this first
  // offer is made by hand.
  offerJsApi(mPage->mainFrame());

  // With no manager from the workspace the page keeps its own, and onDownloadRequested() falls
  // back on that one.
  mNetworkAccessManager = mWorkspace ? mWorkspace->networkAccessManager() : nullptr;
  if (mNetworkAccessManager) mPage->setNetworkAccessManager(mNetworkAccessManager);
  mView->setPage(mPage);

  connect(mPage->mainFrame(), &QWebFrame::javaScriptWindowObjectCleared, this,
          &VScriptWidget::handleJavaScriptWindowObjectCleared);
  connect(mPage, &QWebPage::frameCreated, this, &VScriptWidget::handleFrameCreation);
  connect(mPage->mainFrame(), &QWebFrame::loadFinished, this, &VScriptWidget::onLoadFinished);
  connect(mPage, &QWebPage::downloadRequested, this, &VScriptWidget::onDownloadRequested);
  if (mWorkspace && mWorkspace->selectionManager())
    connect(mWorkspace->selectionManager(), &Gui::SelectionManager::itemSelected, this,
            &VScriptWidget::onItemSelected);

  box->addWidget(mView, 0);
  mView->setVisible(true);
  hideBrowse();
  setEnabled(true);
  connect(mPage, &QXWebPage::reloadTriggered, this, &VScriptWidget::handleReload);
}

void VScriptWidget::handleFrameCreation(QWebFrame* frame) {
  connect(frame, &QWebFrame::javaScriptWindowObjectCleared, this,
          &VScriptWidget::handleJavaScriptWindowObjectCleared);
}

// Only the frame whose document begins is served: installing again in a
// frame that keeps its document would reset its core script and drop the
// callbacks its page is waiting for.
void VScriptWidget::handleJavaScriptWindowObjectCleared() {
  auto* frame = qobject_cast<QWebFrame*>(sender());
  if (!frame || !mPage) return;
  QWebFrame* main = mPage->mainFrame();
  // Serves the main frame and its direct children; a frame nested deeper gets nothing, though its
  // signal arrives here too.
  if (frame != main && frame->parentFrame() != main) return;
  offerJsApi(frame);
}

void VScriptWidget::offerJsApi(QWebFrame* frame) {
  if (!mJsApi) return;
  if (Applets::MayOfferJsApi(frame)) {
    mJsApi->installInFrame(frame);
    return;
  }
  // The user's own local file, and its local frames, while it is on show.
  if (!mLocalOpened || frame->securityOrigin().scheme() != QLatin1String("file")) return;
  const QWebFrame* main = mPage->mainFrame();
  // A local frame inside a page of another scheme gets nothing by this route.
  if (frame != main && main->securityOrigin().scheme() != QLatin1String("file")) return;
  frame->addToJavaScriptWindowObject(QLatin1String(kObjectName), mJsApi);
  frame->evaluateJavaScript(StrongBox::coreScript());
}

// Applies to the main frame the same two tests as offerJsApi(); change them together, or readCS()
// will run its script in documents that were not offered the box.
bool VScriptWidget::trustedMainDocument() const {
  if (!mPage) return false;
  const QWebFrame* main = mPage->mainFrame();
  if (Applets::MayOfferJsApi(main)) return true;
  return mLocalOpened && main->securityOrigin().scheme() == QLatin1String("file");
}

void VScriptWidget::setHtmlFile(const QString& entryPoint) {
  mEntryPoint = entryPoint;
  mLocalOpened = false;
  const QXCentralSettingsFile* settings = QXCentralSettingsFile::Of(mWorkspace);
  mAppletUrl = settings ? settings->ensureAbsolutePath(entryPoint) : QUrl(entryPoint);
  // Before init() the entry point and address are kept, but init() does not load them: the caller
  // has to call this again.
  if (!mView) return;
  // The blank page takes the former document off the view while the new one loads.
  mView->setHtml(QStringLiteral("<html></html>"), QUrl());
  mView->load(mAppletUrl);
}

void VScriptWidget::setHtml(const QString& html) {
  if (!mView) return;
  mLocalOpened = false;
  mView->setHtml(html, QUrl());
}

void VScriptWidget::setDefaultUrl(const QString& urlStr) {
  if (mUrlLine) mUrlLine->setText(urlStr);
}

// True means that the key is known, not that the value arrived: before init() there is no box and
// the value is dropped.
bool VScriptWidget::setData(const QString& key, const QString& value) {
  if (key != QLatin1String("change")) return false;
  if (mJsApi) mJsApi->setSubmitChange(value);
  return true;
}

void VScriptWidget::hideBrowse() {
  if (mUrlLine) mUrlLine->hide();
  if (mBrowse) mBrowse->hide();
}

void VScriptWidget::showBrowse() {
  if (mUrlLine) mUrlLine->show();
  if (mBrowse) mBrowse->show();
}

void VScriptWidget::log(const QString& line) const {
  DebugLog::Write(1, kCategory, line);
}

// The success argument is ignored; the report depends on whether the page came out empty. With
// errors "a" and "b" it shows two lines, each led by the applet's address, followed by the console
// messages.
void VScriptWidget::onLoadFinished(bool) {
  if (!mPage) return;
  const bool empty = mPage->mainFrame()->toHtml() == QLatin1String(kEmptyPage);
  const bool logging = gCategory->passes(1);
  QString report;
  const QString url = mAppletUrl.toString();
  for (const QString& e : mErrors) {
    // Error texts and URLs come from servers and pages: text, never markup.
    if (empty) report += (url + QLatin1String(": ") + e).toHtmlEscaped() + QLatin1String("<br>");
    if (logging) log(url + QLatin1String(": ") + e);
  }
  for (const QXWebPageError& m : mPage->consoleMessages()) {
    if (empty) {
      // Only a copy is escaped, so the log below still gets the message as the page wrote it.
      QXWebPageError escaped = m;
      escaped.sourceID = m.sourceID.toHtmlEscaped();
      escaped.message = m.message.toHtmlEscaped();
      report += ConsoleLine(QWidget::tr("%1(%2): %3<br>"), escaped);
    }
    if (logging) log(ConsoleLine(QWidget::tr("%1(%2): %3"), m));
  }
  // Showing the report ends in another loadFinished, but the page then has content, so no second
  // report is built and the cycle stops.
  if (!report.isEmpty()) {
    mLocalOpened = false;
    mView->setHtml(QLatin1String("<html><body>") + report + QLatin1String("</body></html>"), QUrl());
  }
}

void VScriptWidget::handleEnterPressed(const QString& url) {
  if (!mView) return;
  mLocalHtml.clear();
  if (url.startsWith(QLatin1String("http://"))) {
    mLocalOpened = false;
    emit loadedName(ShortName(url));
    mErrors.clear();
    mView->load(QUrl(url));
    return;
  }
  if (!QFileInfo::exists(url)) {
    mLocalOpened = false;
    mView->setHtml(QLatin1String("<html><body>File ") + url.toHtmlEscaped() + QLatin1String(" not found</body></html>"),
                   QUrl());
    return;
  }
  QFile file(url);
  if (file.open(QIODevice::ReadOnly)) {
    QTextStream in(&file);
    // Set before reading, or the text would be decoded with the system's own codec.
    in.setCodec("UTF-8");
    mLocalHtml = in.readAll();
  }
  // The base address lets relative links resolve beside the file, and it gives the document the
  // "file" scheme that offerJsApi() asks for.
  mLocalBaseUrl = QUrl::fromLocalFile(url);
  if (!mLocalBaseUrl.isValid()) qDebug() << "warning: pathRelativeTo not valid";
  emit loadedName(ShortName(url));
  // Set before setHtml(), because the new document's signal reads the flag.
  mLocalOpened = true;
  mView->setHtml(mLocalHtml, mLocalBaseUrl);
}

void VScriptWidget::handleBrowseClicked(bool) {
  const QString caption = QWidget::tr("Select HTML File");
  const QString chosen = gChooser ? gChooser->openFile(this, caption, QDir::currentPath())
                                  : QFileDialog::getOpenFileName(this, caption, QDir::currentPath());
  // A cancelled dialog gives an empty path, and the current page stays.
  if (chosen.isEmpty()) return;
  const QString path = Platform::getAppFullPath(chosen);
  if (mUrlLine) mUrlLine->setText(path);
  handleEnterPressed(path);
}

void VScriptWidget::onItemSelected() {
  if (!mJsApi || !mWorkspace || !mWorkspace->selectionManager()) return;
  const Gui::SelectionManager* manager = mWorkspace->selectionManager();
  const Ptr<Obj::Object> selected = manager->selectedObject();
  QVector<Ptr<Obj::Object>> items = manager->currentObjects();
  // Puts the selected object first for the page: with C selected, A, B, C becomes C, A, B. If it
  // is already first, or not in the list (-1), the order stays.
  const int at = selected ? items.indexOf(selected) : -1;
  if (at > 0) items.move(at, 0);
  mJsApi->setSelectedItems(items);
}

void VScriptWidget::handleReload() {
  if (!mView || !mPage) return;
  // A fresh load from the applet's address, with the old errors dropped so that the next report
  // does not repeat them. Otherwise the plain reload keeps mLocalOpened, so a local file on show
  // is still offered the box.
  if (!mErrors.isEmpty() && mView->url() == mAppletUrl) {
    mErrors.clear();
    mLocalOpened = false;
    mView->setHtml(QStringLiteral("<html></html>"), QUrl());
    mView->load(mAppletUrl);
    return;
  }
  mPage->reload();
}

QVariant VScriptWidget::readCS(const QString& key) {
  if (!mJsApi) return QVariant();
  const QXCentralSettingsFile* settings = QXCentralSettingsFile::Of(mWorkspace);
  if (!settings || !trustedMainDocument()) return QVariant();
  // The key is set before the settings script runs in the main frame; the result of that script is
  // the value returned.
  mJsApi->settingsKey = key;
  const QVariant value = mPage->mainFrame()->evaluateJavaScript(settings->contents());
  for (const QXWebPageError& m : mPage->consoleMessages())
    handleNetworkAccessError(ConsoleLine(QWidget::tr("%1(%2): %3"), m));
  return value;
}

void VScriptWidget::onDownloadRequested(const QNetworkRequest& request) {
  QNetworkAccessManager* manager = mNetworkAccessManager ? mNetworkAccessManager.data()
                                   : mPage                ? mPage->networkAccessManager()
                                                          : nullptr;
  if (!manager) return;
  const QString suggested = QFileInfo(request.url().toString()).fileName();
  const QString caption = QWidget::tr("Save File");
  const QString path = gChooser ? gChooser->saveFile(this, caption, suggested)
                                : QFileDialog::getSaveFileName(this, caption, suggested);
  if (path.isEmpty()) return;
  QNetworkRequest copy(request);
  // The target path travels with the request, so onDownloadFinished() finds it on the reply and
  // several downloads can run at once without mixing their paths.
  copy.setAttribute(QNetworkRequest::User, path);
  QNetworkReply* reply = manager->get(copy);
  connect(reply, &QNetworkReply::finished, this, &VScriptWidget::onDownloadFinished);
  connect(reply, &QNetworkReply::errorOccurred, this, &VScriptWidget::onError);
}

// Written whole or not at all: a failed download keeps the file there was.
void VScriptWidget::onDownloadFinished() {
  auto* reply = qobject_cast<QNetworkReply*>(sender());
  if (!reply) return;
  // Deletion waits for the event loop, so the reply can still be read below and is freed on every
  // return.
  reply->deleteLater();
  // The error text is recorded by onError(), so nothing is added here.
  if (reply->error() != QNetworkReply::NoError) return;
  const QString path = reply->request().attribute(QNetworkRequest::User).toString();
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return;
  if (file.write(reply->readAll()) < 0) {
    file.cancelWriting();
    return;
  }
  if (!file.commit()) handleNetworkAccessError(path + QLatin1String(": ") + file.errorString());
}

// Works only as a slot, since the reply comes from sender(); an empty text means there is nothing
// to record.
void VScriptWidget::onError(QNetworkReply::NetworkError error) {
  const QString text = QXNetworkAccessManager::networkErrorToString(qobject_cast<QNetworkReply*>(sender()), error);
  if (!text.isEmpty()) handleNetworkAccessError(text);
}

// Entries stay until handleEnterPressed() loads a network address or handleReload() starts afresh.
void VScriptWidget::handleNetworkAccessError(const QString& error) { mErrors << error; }
