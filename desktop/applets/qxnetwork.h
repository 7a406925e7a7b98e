// The network side of applet pages. Each workspace has one manager; it
// answers qx URLs (qx://USER@HOST:PORT/files/PATH, or the depot-first
// qx://DEPOT/PATH) with a reply that prints the depot file and streams it,
// and hands every other scheme to Qt. A qx URL may lead only to the
// workspace's own connection or to a server the user trusts, and only as
// the workspace's user; anything else is refused without a connection. The
// manager installs the process's one cookie jar and asks the user when a
// proxy wants credentials. GUI thread only.

#ifndef QX_DESKTOP_APPLETS_QXNETWORK_H
#define QX_DESKTOP_APPLETS_QXNETWORK_H

#include <QBuffer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QString>
#include <QUrl>

#include "desktop/op/configuration.h"

class QAuthenticator;
class QNetworkProxy;

namespace Op {
class Context;
class Message;
class Operation;
class TagDict;
}  // namespace Op

namespace Shell {
class Workspace;
}

class QXNetworkAccessManager : public QNetworkAccessManager {
  Q_OBJECT
 public:
  // The workspace is not owned; its context's configuration serves the qx
  // requests.
  QXNetworkAccessManager(Shell::Workspace* workspace, QObject* parent);

  Shell::Workspace* workspace() const { return mWorkspace; }

  // The text an applet host shows for a failed request: a prefix by code
  // and the reply's URL; "" for a null reply and for a cancelled request.
  static QString networkErrorToString(const QNetworkReply* reply, QNetworkReply::NetworkError code);

 protected:
  QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* outgoingData) override;

 private slots:
  void onProxyAuthenticationRequired(const QNetworkProxy& proxy, QAuthenticator* authenticator);

 private:
  Shell::Workspace* const mWorkspace;
};

// The answer to one qx URL: the print of the depot file it names, on a
// context of its own, streamed as it arrives. Open and readable from the
// start; a drained buffer is released. It reports its outcome as Qt
// expects: error code and text, then finished; errorOccurred and the older
// error signal for each error.
class QXNetworkReply : public QNetworkReply {
  Q_OBJECT
 public:
  // base: the workspace's configuration, which the URL is read against.
  // redirect: a URL that is not in its canonical form is answered with a
  // redirect there and no print, so that a web page's document carries the
  // canonical URL (its relative links then keep server and user).
  QXNetworkReply(const QUrl& url, const Op::Configuration& base, QObject* parent, bool redirect = false);
  // A reply that refuses the URL, of any scheme, with ContentAccessDenied.
  static QXNetworkReply* refused(const QUrl& url, QObject* parent);

  // Reads the URL against base: the configuration to connect with, the
  // depot path to print (with "%" and "@" escaped) and the URL rebuilt with
  // the user, host and port used. False when the URL names no file.
  static bool parseUrl(const QUrl& url, const Op::Configuration& base, Op::Configuration& configuration,
                       QString& depotPath, QUrl& canonicalUrl);
  // The content type a depot file is served with, by its server type and
  // name: HTML only for a text file named .html or .htm, so that no other
  // file becomes a page (nor is taken for one by the web engine's guess).
  static QString contentType(const QString& depotPath, const QString& serverType);

  void close() override;
  bool seek(qint64 pos) override;
  qint64 bytesAvailable() const override;
  // Cancels the print; finished follows once, with OperationCanceledError.
  void abort() override;

 protected:
  qint64 readData(char* data, qint64 maxSize) override;

 private slots:
  // The print's description of the file, before its content.
  void processPrintTaggedData(const Op::Operation& operation, const Op::TagDict& record);
  void processPrintBinary(const Op::Operation& operation, const QByteArray& bytes);
  void processPrintMessage(const Op::Operation& operation, const Op::Message& message);
  void processPrintText(const Op::Operation& operation, const QString& text);
  void processPrintDone(const Op::Operation& operation);

 private:
  // Open and readable, with no content yet.
  explicit QXNetworkReply(QObject* parent);
  // Sets the error (the first one counts) and signals it.
  void fail(NetworkError code);
  // Error, then finished, on the next turn of the event loop.
  void failLater(NetworkError code);
  void finish();

  QBuffer* contentBuffer;
  Op::Context* printContext = nullptr;
  bool urlValid = false;
  QPointer<Op::Operation> print;
  QString depotPath;
  bool typed = false;
};

#endif
