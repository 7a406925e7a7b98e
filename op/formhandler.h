// Text rules of spec form values.

#ifndef QX_OP_FORMHANDLER_H
#define QX_OP_FORMHANDLER_H

#include <QString>
#include <QStringList>

namespace Op {

class FormHandler {
 public:
  // Words separated by white space; a word that begins with a double quote
  // runs to the next one and loses its quotes. At most max words.
  static QStringList SplitWords(const QString& text, int max = 10);
};

}  // namespace Op

#endif
