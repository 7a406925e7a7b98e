// What the QXJsApi object tells a page of its connection and server, and
// the one way it opens an address outside the program.

#include <QDesktopServices>
#include <QUrl>

#include "desktop/applets/strongbox.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/shell/shellworkspace.h"

namespace {

// The page gets text and not a boolean. In a script the string "false" counts as true, so the
// answer has to be compared with the word.
QString YesNo(bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

// Null when the workspace, its stash or the stash's context is missing, so each caller tests it
// and has an answer for no connection.
Op::Context* StrongBox::ownContext() const {
  Shell::Workspace* w = workspace();
  Obj::Stash* stash = w ? w->stash() : nullptr;
  return stash ? stash->context() : nullptr;
}

QString StrongBox::getPort() const {
  const Op::Context* c = ownContext();
  return c ? c->configuration().port() : QString();
}

QString StrongBox::getClient() const {
  const Op::Context* c = ownContext();
  return c ? c->configuration().client() : QString();
}

QString StrongBox::getUser() const {
  const Op::Context* c = ownContext();
  return c ? c->configuration().user() : QString();
}

// Empty for a server not in Unicode mode, even when the configuration names a charset.
QString StrongBox::getCharset() const {
  const Op::Context* c = ownContext();
  return c && c->serverProtocol().isUnicode() ? c->configuration().charset() : QString();
}

// Without a connection this is "0", not an empty string.
QString StrongBox::getServerVersion() const {
  const Op::Context* c = ownContext();
  return QString::number(c ? c->serverProtocol().serverVersion() : 0);
}

QString StrongBox::isServerUnicode() const {
  const Op::Context* c = ownContext();
  return YesNo(c && c->serverProtocol().isUnicode());
}

QString StrongBox::isServerCaseSensitive() const {
  Shell::Workspace* w = workspace();
  Obj::Stash* stash = w ? w->stash() : nullptr;
  // "false" also stands for no connection.
  return YesNo(stash && stash->context() && stash->isServerCaseSenstive());
}

QString StrongBox::getServerSecurityLevel() const {
  const Op::Context* c = ownContext();
  return QString::number(c ? c->serverProtocol().securityLevel() : 0);
}

QString StrongBox::getServerRootDirectory() const {
  const Op::Context* c = ownContext();
  return c ? c->info().value(QStringLiteral("serverRoot")) : QString();
}

// Only these three schemes leave the program. A file address is refused, and so is one without a
// scheme, such as "example/page", whose scheme is empty. True means that the desktop accepted the
// request.
bool StrongBox::openUrlInBrowser(const QString& str) {
  const QUrl url(str);
  const QString scheme = url.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("mailto"))
    return false;
  return QDesktopServices::openUrl(url);
}
