// Form lists: the model object of all specs of one type that the server
// lists (or a filtered subset), and the manager that does its work: it runs
// the list command with a row limit and the filter's server-side flags,
// merges each row into the one shared form of that name, gives partial
// notices while long lists arrive, keeps the forms of the previous fetch
// for reuse, applies the client-side post filters when handing out the
// list, and answers whether a name exists. A self-dirtying list refreshes
// after its main list for as long as anybody listens to it. GUI thread
// only; walks over long lists let pending events run.

#ifndef QX_DESKTOP_OBJ_FORMLIST_H
#define QX_DESKTOP_OBJ_FORMLIST_H

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "desktop/core/util/processeventstimer.h"
#include "desktop/core/util/ptr.h"
#include "desktop/core/util/query.h"
#include "desktop/obj/form.h"
#include "desktop/obj/formlistfilter.h"
#include "desktop/obj/object.h"
#include "desktop/op/message.h"
#include "desktop/op/operation.h"
#include "desktop/op/tagdict.h"

namespace Obj {

class FormList;
class Stash;

typedef QHash<QString, Ptr<Form>> FormHash;

// What the list operation carries through its fetch.
struct FormOp {
  bool replace = false;
  int rowsToNextPartial = 0;
  int partialsGiven = 0;
};

// A client-side filter for what the server cannot filter.
class FormListPostFilter : public PtrUtil::Countable {
 public:
  virtual ~FormListPostFilter() = default;
  // Whether the filter applies to this walk.
  virtual bool filterListBegin(Stash*, const FormListFilter*) { return true; }
  virtual bool matchForm(const Ptr<Form>&) const { return true; }
};

class FormListMgr : public QObject {
  Q_OBJECT
 public:
  FormListMgr(FormList* list, const QString& identifierKey);
  ~FormListMgr() override;

  void performUpdate(Stash* stash) { issueRequest(stash, true, false); }
  void extendList(Stash* stash) { issueRequest(stash, false, true); }

  void setLimit(int limit) { mLimit = static_cast<unsigned>(limit); }
  unsigned limit() const { return mLimit; }
  void resetLimit();
  int count() const { return current->size(); }
  bool isExtendList() const { return extend; }
  bool partialUpdatesPermitted() const { return partialsPermitted; }
  void setPartialUpdatesPermitted(bool on) { partialsPermitted = on; }
  bool hasCompleteList() const { return complete; }
  void setHasCompleteList(bool on) { complete = on; }
  bool hasFinishedLoading() const { return complete; }
  bool isProcessing() const { return processing; }
  unsigned rowCount() const { return rows; }
  QString identifierKey() const { return idKey; }
  FormList* formList() const { return mList; }
  FormListFilter* filter() const { return mFilter; }
  Stash* stash() const;

  virtual Ptr<Form> buildForm(const QString& name) const;
  Ptr<Form> newFormWithID(const QString& name) const { return buildForm(name); }
  // A lookup: the form enters the hash but counts as listed only once a
  // row or its own fetch shows the server has it.
  Ptr<Form> formForID(const QString& name) { return locateForm(name); }
  // The form of a row the server listed.
  Ptr<Form> listedForm(const QString& name);
  void insertForm(const Ptr<Form>& form);
  void removeForm(const QString& key) { current->remove(key); }
  void clearList();
  // The key a name is filed under.
  QString keyFor(const QString& name) const;

  // The current forms, through the active post filters.
  FormHash list() const;
  QStringList identifiers() const;
  // The current forms as they are; queries that want every form of the
  // last fetch read this.
  const FormHash& currentForms() const { return *current; }

  virtual bool inListCache(const QString& name) const;
  // Answers through receiver's member, a slot taking (bool, QString).
  virtual void inList(const QString& name, Stash* stash, QObject* receiver, const char* member);

  // Command pieces for the lists' buildOperation.
  void addLimit(Op::Operation* op);
  void addUserFilter(Op::Operation* op) const;
  void addClientFilter(Op::Operation* op) const;
  void addStreamFilter(Op::Operation* op) const;
  void addJobViewFilter(Op::Operation* op) const;
  void addNameFilter(Op::Operation* op) const;
  void addFilesFilter(Op::Operation* op) const;
  QVariant retrieveFilterValue(const QString& key, Query::ComparisonType comparison) const;
  QString retrieveUserFilterValue() const;

  // In walks over long lists: lets pending events run when 50 ms have
  // passed since the timer last restarted.
  static void LetEventsRun(ProcessEventsTimer& timer);

  // Hands a post filter to the lists of types that have them.
  typedef QList<Ptr<FormListPostFilter>> (*PostFilterMaker)(ObjectType type, const Query& query);
  static void SetPostFilterMaker(PostFilterMaker maker);
  // A post filter of this list alone, kept beside those of its query for
  // as long as the list lives; no part of the query the list shows, sends
  // or saves. The list's owner hands the list out again to see it apply.
  void addPostFilter(const Ptr<FormListPostFilter>& filter);

 protected:
  virtual Op::Operation* buildOperation();
  virtual void updateStarted();
  virtual void updateDone(bool ok, bool final);
  // True for a row the manager consumed itself.
  virtual bool updateProcess(const Op::TagDict&) { return false; }
  // The current forms become the previous ones, the current table empty.
  void copyFormsToPrevious();

 private slots:
  void processStart(const Op::Operation& operation);
  void processTaggedData(const Op::Operation& operation, const Op::TagDict& record);
  void processMessage(const Op::Operation& operation, const Op::Message& message);
  void processDone(const Op::Operation& operation);
  void onFilterChanged(const Obj::QStringSet& keys);

 private:
  void issueRequest(Stash* stash, bool replace, bool extend);
  Ptr<Form> locateForm(const QString& name);
  const QList<Ptr<FormListPostFilter>>& postFilterList() const;

  friend class FormList;

  FormList* mList;
  FormHash* current;
  FormHash* previous = nullptr;
  QString lastIdentifier;
  unsigned mLimit = 0;
  unsigned rows = 0;
  bool complete = true;
  bool extend = false;
  bool partialsPermitted = true;
  bool processing = false;
  bool limitHit = false;
  QString idKey;
  FormListFilter* mFilter;
  mutable QList<Ptr<FormListPostFilter>> postFilters;
  QList<Ptr<FormListPostFilter>> ownPostFilters;
  mutable bool postFiltersBuilt = false;
};

class FormList : public Object {
  Q_OBJECT
 public:
  // Takes the manager, made for no list yet; null makes a plain one keyed
  // by the type's identifier field.
  FormList(ObjectType type, FormListMgr* manager, Stash* stash);
  ~FormList() override;

  QString name() const override { return Name(objectType(), true); }
  static QString Name(ObjectType type, bool plural);
  static QString NoneString() { return QStringLiteral("#none#"); }

  void performUpdate(Stash* stash) override { mgr->performUpdate(stash); }
  FormListMgr* manager() const { return mgr; }
  FormListFilter* filter() const { return mgr->filter(); }
  int count() const { return mgr->count(); }
  bool hasFinishedLoading() const { return mgr->hasFinishedLoading(); }
  void setLimit(int limit) { mgr->setLimit(limit); }
  FormHash list() const { return mgr->list(); }
  QStringList identifiers() const { return mgr->identifiers(); }
  Ptr<Form> newFormWithID(const QString& name) const { return mgr->newFormWithID(name); }
  bool isProcessing() const { return mgr->isProcessing(); }
  void inList(const QString& name, Stash* stash, QObject* receiver, const char* member) {
    mgr->inList(name, stash, receiver, member);
  }
  void extendList(Stash* stash);

  virtual Ptr<Form> formForID(const QString& name) const;
  virtual void clearList();
  // The list command; none by default.
  virtual Op::Operation* buildOperation() const { return nullptr; }
  // The form from the stash's main list of the type.
  virtual Ptr<Form> buildForm(const QString& name) const;
  virtual void onFormListMgrUpdateDone(bool ok, bool final);
  bool inListCache(const QString& name) const { return mgr->inListCache(name); }
  // A self-dirtying list hooks up without making this list fetch.
  void setValidateOnConnection(bool on) { setValidateOnConnect(on); }

 signals:
  void filterFailed();

 private:
  FormListMgr* const mgr;
};

// Answers one in-list question, then deletes itself.
class AbstractInListCallbackMgr : public QObject {
  Q_OBJECT
 public:
  AbstractInListCallbackMgr(FormListMgr* manager, Stash* stash, const QString& name)
      : manager(manager), stash(stash), name(name) {}
  void start();

 signals:
  void result(bool inList, const QString& name);

 protected:
  virtual void startAsync() = 0;
  void finish(bool inList);

  QPointer<FormListMgr> manager;
  QPointer<Stash> stash;
  const QString name;
};

class InListCallbackMgr : public AbstractInListCallbackMgr {
  Q_OBJECT
 public:
  using AbstractInListCallbackMgr::AbstractInListCallbackMgr;

 protected:
  void startAsync() override;

 private slots:
  void onFormUpdated(Obj::Form* form, bool success);

 private:
  Ptr<Form> form;
};

// Refetches itself after each refresh of the stash's main list of its
// type, while it has listeners.
class FormListSelfDirtying : public FormList {
  Q_OBJECT
 public:
  using FormList::FormList;
  Ptr<FormList> unfilteredList() const;

 public slots:
  void handleUpdate();

 protected:
  void connectNotify(const QMetaMethod& signal) override;
  void disconnectNotify(const QMetaMethod& signal) override;

 private:
  bool connected = false;
  Ptr<FormList> mainList;
};

}  // namespace Obj

Q_DECLARE_METATYPE(Obj::FormOp)

#endif
