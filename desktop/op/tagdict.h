// One record of a command's tagged output: field name to value. A value.

#ifndef QX_DESKTOP_OP_TAGDICT_H
#define QX_DESKTOP_OP_TAGDICT_H

#include <QHash>
#include <QMetaType>
#include <QString>
#include <QStringList>

namespace Op {

class TagDict : public QHash<QString, QString> {
 public:
  using QHash<QString, QString>::QHash;

  // The values of name0, name1, ... up to the first missing index.
  QStringList valuesForNumberedKey(const QString& name) const;
};

}  // namespace Op

Q_DECLARE_METATYPE(Op::TagDict)

#endif
