// The client-side halves of list filters that the list command cannot
// send: the workspaces of this host (those naming it, and those naming no
// host whose root is usable here), and the streams by their relation to
// their parents. The list manager builds them from the filter's query when
// it hands out the list. GUI thread only.

#ifndef QX_DESKTOP_OBJ_POSTFILTER_H
#define QX_DESKTOP_OBJ_POSTFILTER_H

#include <QList>

#include "desktop/core/util/query.h"
#include "desktop/obj/formlist.h"

namespace Obj {

// Takes part when the filter's query, with the connection's variables put
// in, is not null; a form matches when the query holds for it.
class FormListQueryPostFilter : public FormListPostFilter {
 public:
  bool filterListBegin(Stash* stash, const FormListFilter* filter) override;
  bool matchForm(const Ptr<Form>& form) const override;

 protected:
  Query query;
};

class ClientListQueryPostFilter : public FormListQueryPostFilter {
 public:
  bool matchForm(const Ptr<Form>& form) const override;
};

class StreamListQueryPostFilter : public FormListQueryPostFilter {
 public:
  bool matchForm(const Ptr<Form>& form) const override;
};

// The post filters a list of the type gets for the query: workspaces by
// "Host", streams by "firmerThanParent" or "changeFlowsToParent".
QList<Ptr<FormListPostFilter>> MakeQueryPostFilters(ObjectType type, const Query& query);

}  // namespace Obj

#endif
