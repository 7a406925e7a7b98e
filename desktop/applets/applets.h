// What a program that hosts applets calls once, and the one rule by which
// every host decides whether a frame may see the QXJsApi object. GUI thread
// only.

#ifndef QX_DESKTOP_APPLETS_APPLETS_H
#define QX_DESKTOP_APPLETS_APPLETS_H

#include <QString>

class QWebFrame;

namespace Applets {

// The API version pages read (QXJsApi.getApiVersion(), the user agent).
QString ApiVersion();

// Tells the platform layer that a web engine is there, so that workspaces
// made afterwards offer "QXApplets", and installs the applets' workspace
// hook and the detail panes' applet factory. Call before the first
// workspace.
void Install();

// Whether the frame's document is an HTML document of a qx security
// origin: only pages fetched through the qx scheme get QXJsApi, and only
// those the depot serves as HTML. The web engine gets no security fixes, so
// a page of any other origin (a web server, about:blank, a data URL, a
// sandboxed frame) is treated as hostile. False for null.
bool MayOfferJsApi(const QWebFrame* frame);

}  // namespace Applets

#endif
