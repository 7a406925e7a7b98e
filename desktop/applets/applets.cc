#include "desktop/applets/applets.h"

#include <QWebFrame>
#include <QWebSecurityOrigin>

#include "desktop/applets/vscriptpanes.h"
#include "desktop/applets/workspacehook.h"
#include "desktop/settings/platform.h"

namespace Applets {

namespace {

const char kApiVersion[] = "1.2";
const char kQxScheme[] = "qx";
const char kHtmlType[] = "text/html";

}  // namespace

QString ApiVersion() { return QString::fromLatin1(kApiVersion); }

void Install() {
  static WorkspaceHook hook;
  Shell::WorkspaceApplets::Install(&hook);
  static PaneFactory panes;
  Gui::PaneAppletFactory::Install(&panes);
  // Like file: URLs, qx ones may be used by local pages only: a web page
  // cannot pull depot files in as its scripts, images or frames.
  QWebSecurityOrigin::addLocalScheme(QLatin1String(kQxScheme));
  Platform::SetWebkitCompatible(true);
}

bool MayOfferJsApi(const QWebFrame* frame) {
  if (!frame || frame->securityOrigin().scheme() != QLatin1String(kQxScheme)) return false;
  // A depot file shown as text, an image or anything else is no applet,
  // whatever it holds.
  const QVariant type = const_cast<QWebFrame*>(frame)->evaluateJavaScript(QStringLiteral("document.contentType"));
  return type.toString() == QLatin1String(kHtmlType);
}

}  // namespace Applets
