// How one connection's texts become QStrings and back: UTF-8 when the
// server speaks Unicode, the local 8-bit encoding otherwise. A value.

#ifndef QX_DESKTOP_OP_STRINGTRANSLATOR_H
#define QX_DESKTOP_OP_STRINGTRANSLATOR_H

#include <QByteArray>
#include <QString>

class StringTranslator {
 public:
  explicit StringTranslator(bool unicode = false) : unicode(unicode) {}

  bool isUnicode() const { return unicode; }
  void setUnicode(bool on) { unicode = on; }

  QString toQString(const char* bytes, int length = -1) const {
    return unicode ? QString::fromUtf8(bytes, length) : QString::fromLocal8Bit(bytes, length);
  }
  QByteArray fromQString(const QString& text) const {
    return unicode ? text.toUtf8() : text.toLocal8Bit();
  }

 private:
  bool unicode;
};

#endif
