#include "desktop/gui/codetextedit.h"

QString FormatTextAsHTML(const QString& text, bool red) {
  QString html = text.toHtmlEscaped();
  html.replace(QLatin1Char('\n'), QLatin1String("<br>"));
  html.replace(QLatin1Char('\t'), QLatin1String("&nbsp;&nbsp;&nbsp;&nbsp;"));
  if (red) html = QLatin1String("<font color=\"red\">") + html + QLatin1String("</font>");
  return html;
}
