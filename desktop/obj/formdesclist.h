// The spec definitions of one server, one entry per kind of spec form,
// fetched with "spec -o <form>" in tagged mode: the first request waits
// for the answer, refreshes run in the background. A type whose fetch
// failed is tried again at most once a minute. Every change of a cached
// definition is announced.
// Without a configured user a built-in user form stands in for the
// server's. GUI thread only; the spec command runs on the context's pool.

#ifndef QX_DESKTOP_OBJ_FORMDESCLIST_H
#define QX_DESKTOP_OBJ_FORMDESCLIST_H

#include <QObject>
#include <QString>
#include <QVector>

#include "desktop/op/formdesc.h"

namespace Op {

class Context;
class Operation;
class TagDict;

// The spec command's form kinds, by their stored numbers.
enum FormType {
  FORM_CHANGE = 0,
  FORM_BRANCH = 1,
  FORM_LABEL = 2,
  FORM_CLIENT = 3,
  FORM_USER = 4,
  FORM_JOB = 5,
  FORM_GROUP = 6,
  FORM_PROTECT = 7,
  FORM_STREAM = 8,
  FORM_DEPOT = 9,
  FORM_TRIGGERS = 10,
  FORM_TYPEMAP = 11,
  FORM_COUNT = 12
};

class FormDescList : public QObject {
  Q_OBJECT
 public:
  // How long a loaded definition, or a failed fetch, holds before a
  // refresh asks again.
  static const int RefetchIntervalMs = 60000;

  explicit FormDescList(QObject* parent = nullptr);
  ~FormDescList() override;

  // The form whose spec command word this is (case-sensitive), or -1.
  static int nameToType(const QString& word);
  static QString typeToName(FormType type);

  // The definition, fetched and waited for when none is loaded (and no
  // fetch failed in the last minute); null for streams on a server
  // without them.
  FormDesc formDesc(Context* context, FormType type) const;
  // A background fetch when the entry is not loaded, when maxAgeMs is
  // negative, or when it is at least a minute and the entry that old.
  void refreshFormDesc(Context* context, FormType type, int maxAgeMs);
  void fetchFormDesc(Context* context, FormType type, bool wait) const;
  // Rebuilds the entry's definition; announces it when it changed.
  void setSpecDef(FormType type, const char* specdef, const char* comments) const;
  void clear();

 signals:
  void formDescUpdated(Op::FormType type);

 private slots:
  void specTaggedData(const Op::Operation& operation, const Op::TagDict& record);
  void specDone(const Op::Operation& operation);

 private:
  struct Entry {
    FormDesc desc;
    bool loaded = false;
    bool fetching = false;
    // Whether the running fetch delivered a definition.
    bool received = false;
    // Clock times; -1 for none.
    qint64 fetchedAt = -1;
    qint64 failedAt = -1;
  };

  static int typeOf(const Operation& operation);
  bool failedRecently(const Entry& e) const;

  mutable QVector<Entry> entries;
};

}  // namespace Op

Q_DECLARE_METATYPE(Op::FormType)

#endif
