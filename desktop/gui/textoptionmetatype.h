// Makes QTextOption a meta type, for the text views' defaultTextOption
// properties and slots.

#ifndef QX_DESKTOP_GUI_TEXTOPTIONMETATYPE_H
#define QX_DESKTOP_GUI_TEXTOPTIONMETATYPE_H

#include <QMetaType>
#include <QTextOption>

Q_DECLARE_METATYPE(QTextOption)

#endif
