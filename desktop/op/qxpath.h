// One file or folder named in a server command: a depot, client or local
// path in any of its three escaped forms, with an optional revision limit
// that is written literally after the escaped base. A value; each thread
// reads its own copy (the base path fills its caches on first read).

#ifndef QX_DESKTOP_OP_QXPATH_H
#define QX_DESKTOP_OP_QXPATH_H

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include "desktop/core/util/escapedpath.h"
#include "desktop/op/filespeclimit.h"

namespace Op {

class QXPath {
 public:
  QXPath() = default;

  static QXPath FromEscapedPath(const Core::EscapedPath& path);
  static QXPath FromUnescapedPath(const QString& path);
  static QXPath FromQXvEscapedPath(const QString& path);
  static QXPath FromQXEscapedPath(const QString& path);
  static QXPath FromUnescapedPathWithLimit(const QString& path);
  static QXPath FromQXEscapedPathWithLimit(const QString& path);

  // Splits a trailing "#rev", "#head" or "@..." off the text. The type is
  // always written; the limit text only when the limit has one.
  static QString CheckForRevision(QString text, QString& limit, LimitType* type);

  Core::EscapedPath escapedPath() const { return path; }
  QString unescapedBasePath() const { return path.unescaped(); }
  QString qxvEscapedBasePath() const { return path.qxvEscaped(); }
  QString qxEscapedBasePath() const { return path.qxEscaped(); }
  QString unescapedPath() const { return appendLimit(path.unescaped()); }
  QString qxvEscapedPath() const { return appendLimit(path.qxvEscaped()); }
  QString qxEscapedPath() const { return appendLimit(path.qxEscaped()); }
  QString appendLimit(const QString& base) const;

  FileSpecLimit specLimit() const { return limit; }
  void setSpecLimit(FileSpecLimit l) { limit = l; }
  QString unescapedDepotPathForAdd() const { return addPath; }
  void setUnescapedDepotPathForAdd(const QString& p) { addPath = p; }

  bool isEmpty() const;
  bool containsWildcard() const;
  bool isDepotPath() const;
  bool startsWithDepotRoot() const { return isDepotPath(); }
  bool isDepotRoot() const;

  // The add path is not compared.
  bool operator==(const QXPath& other) const {
    return path == other.path && limit == other.limit;
  }
  bool operator!=(const QXPath& other) const { return !(*this == other); }

 private:
  static QXPath WithLimit(const QString& text, QXPath (*make)(const QString&));

  Core::EscapedPath path;
  QString addPath;
  FileSpecLimit limit;
};

class QXPathList : public QList<QXPath> {
 public:
  QXPathList() = default;
  explicit QXPathList(const QXPath& p) { append(p); }
  QXPathList(const QList<QXPath>& l) : QList<QXPath>(l) {}  // NOLINT: converts like the list

  QStringList unescaped() const;
  QStringList qxEscaped() const;
  static QXPathList FromUnescaped(const QStringList& paths);
  static QXPathList FromQXEscaped(const QStringList& paths);
};

}  // namespace Op

Q_DECLARE_METATYPE(Op::QXPath)

#endif
