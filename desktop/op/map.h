// View lines held as Qt strings over the support library's mapping table:
// inserting, translating, joining and writing lines back in view syntax,
// and the everyday questions about the current client view (which client,
// local or depot path a path maps to, whether it is in the view). Maps are
// built and used on one thread.

#ifndef QX_DESKTOP_OP_MAP_H
#define QX_DESKTOP_OP_MAP_H

#include <QString>
#include <QStringList>

#include "support/mapapi.h"

namespace Op {

class ClientView;
class Context;

class Map {
 public:
  enum Exclusions { IncludeExclusions = 0, SkipExclusions = 1 };

  explicit Map(bool unicode);
  ~Map();
  Map(const Map&) = delete;
  Map& operator=(const Map&) = delete;

  void clear();
  bool hasOverlays() const;
  // The text mapped to itself; a leading "-" or "+" is taken as the line's sign.
  void insert(const QString& line);
  void insert(const QStringList& viewLines);
  bool translate(QString from, QString& to, MapDir dir) const;
  QStringList left() const { return left(table); }
  QStringList left(MapApi* other) const;
  QStringList right() const { return right(table); }
  QStringList right(MapApi* other) const;
  // This map followed by the other; overlay lines come first.
  QStringList join(const Map& other, Exclusions ex, bool* overlays = nullptr) const;
  QStringList leftJoin(const Map& other, Exclusions ex, bool* overlays = nullptr) const;
  // 1: meets the left side, 2: the right side, 3: both, 0: neither.
  int checkMappingDir(const QString& path) const;

  // The context's client view with its connection's Unicode mode.
  static QString MapFileDepotToClient(const QString& depotPath, Context* context);
  static QString MapFileDepotToLocal(const QString& depotPath, Context* context);
  static QStringList MapFileClientToDepot(const QString& clientPath, Context* context);
  static QStringList MapFileLocalToDepot(const QString& localPath, Context* context);
  static QString MapDirectoryDepotToClient(const QString& dir, Context* context);
  static QString MapDirectoryDepotToLocal(const QString& dir, Context* context);
  static QStringList MapDirectoryClientToDepot(const QString& dir, Context* context);
  static QStringList MapDirectoryLocalToDepot(const QString& dir, Context* context);
  static bool IsMapped(const QString& path, Context* context);

  // The same against a given view.
  static QString MapFileDepotToClient(const QString& depotPath, const ClientView& view, bool unicode);
  static QString MapFileDepotToLocal(const QString& depotPath, const ClientView& view, bool unicode);
  static QStringList MapFileClientToDepot(const QString& clientPath, const ClientView& view,
                                          bool unicode);
  static QStringList MapFileLocalToDepot(const QString& localPath, const ClientView& view,
                                         bool unicode);
  static QString MapDirectoryDepotToClient(const QString& dir, const ClientView& view, bool unicode);
  static QString MapDirectoryDepotToLocal(const QString& dir, const ClientView& view, bool unicode);
  static QStringList MapDirectoryClientToDepot(const QString& dir, const ClientView& view,
                                               bool unicode);
  static QStringList MapDirectoryLocalToDepot(const QString& dir, const ClientView& view,
                                              bool unicode);
  static bool IsMapped(const QString& path, const ClientView& view, bool unicode);

 private:
  QByteArray toBytes(const QString& s) const;
  QString fromBytes(const StrPtr* s) const;
  QStringList joined(const Map& other, Exclusions ex, bool* overlays, bool leftOnly) const;

  bool unicode;
  MapApi* table;
};

class MapUtil {
 public:
  static QString EnsureDepotSlashes(const QString& depot);
  static bool LineContainsDepot(const QString& line, const QString& depot, Qt::CaseSensitivity cs);
  // 1 for a "+" line, 2 for a "-" line, 0 otherwise.
  static int ToMapLineType(const QString& line);

  class LineContainsDepotX {
   public:
    LineContainsDepotX(const QString& depot, Qt::CaseSensitivity cs)
        : depot(EnsureDepotSlashes(depot)), cs(cs) {}
    bool operator()(const QString& line) const { return LineContainsDepot(line, depot, cs); }

   private:
    QString depot;
    Qt::CaseSensitivity cs;
  };

  class LineContainsDepotY {
   public:
    LineContainsDepotY(const QString& line, Qt::CaseSensitivity cs) : line(line), cs(cs) {}
    bool operator()(const QString& depot) const { return LineContainsDepot(line, depot, cs); }

   private:
    QString line;
    Qt::CaseSensitivity cs;
  };
};

}  // namespace Op

#endif
