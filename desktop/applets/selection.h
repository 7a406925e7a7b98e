// Objects as applet pages name them: a depot file or folder as its address
// "qx:///files/" + its depot path less the leading "//", nothing else as
// anything (the empty address). The reader of an address is
// QXNetworkReply::parseUrl. GUI thread only.

#ifndef QX_DESKTOP_APPLETS_SELECTION_H
#define QX_DESKTOP_APPLETS_SELECTION_H

#include <QString>
#include <QStringList>
#include <QVector>

#include "desktop/core/util/ptr.h"
#include "desktop/obj/object.h"

namespace Shell {
class Workspace;
}

// quote: between double quotes, except the empty address.
QString ObjectToURI(const Ptr<Obj::Object>& object, Shell::Workspace* workspace, bool quote);
// One entry per object, empty ones kept.
QStringList ObjectsToURI(const QVector<Ptr<Obj::Object>>& objects, Shell::Workspace* workspace, bool quote);

#endif
