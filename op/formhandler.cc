/*
 * Splits form text into words in one pass with a single index.
 */
#include "op/formhandler.h"

namespace Op {

QStringList FormHandler::SplitWords(const QString& text, int max) {
  QStringList out;
  int i = 0;
  const int n = text.size();
  while (out.size() < max) {
    while (i < n && text[i].isSpace()) ++i;
    if (i >= n) break;
    int start = i;
    if (text[i] == QLatin1Char('"')) {
      start = ++i;
      while (i < n && text[i] != QLatin1Char('"')) ++i;
      // An unclosed quote takes the rest of the text; "" gives an empty word.
      out.append(text.mid(start, i - start));
      if (i < n) ++i;
    } else {
      while (i < n && !text[i].isSpace()) ++i;
      out.append(text.mid(start, i - start));
    }
  }
  return out;
}

}  // namespace Op
