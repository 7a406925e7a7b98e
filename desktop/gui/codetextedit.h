// The text helpers of the code editor: plain text made safe and readable as
// rich text, for labels that show text from the server or the user inside
// markup of their own. Stateless; any thread.

#ifndef QX_DESKTOP_GUI_CODETEXTEDIT_H
#define QX_DESKTOP_GUI_CODETEXTEDIT_H

#include <QString>

// The text with its markup characters escaped, each line break as "<br>"
// and each tab as four non-breaking spaces; in red when red is set.
QString FormatTextAsHTML(const QString& text, bool red);

#endif
