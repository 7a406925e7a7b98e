// EditSpecMgr: the manager of the spec command, which shows one spec type's
// definition as a form ("spec", or "specw" with the Required and Readonly
// lists for newer clients), checks an edited definition against the type's
// built-in one and stores it as the site's definition (DmSpecTemplate).
// EditSpecData carries the edited definition: a DmSpecTemplate of the
// target type that it owns. One manager per command; one thread.

#ifndef QX_SERVER_DM_DMSPECEDIT_H
#define QX_SERVER_DM_DMSPECEDIT_H

#include <memory>

#include "server/dm/dmspecmgr.h"
#include "support/specdata.h"
#include "support/strbuf.h"

class DmSpecTemplate;

class EditSpecData : public SpecData {
 public:
  // formSpec: the manager's own form, which gains the auxiliary fields;
  // it must outlive the data.
  EditSpecData(DmContext* dm, const SpecType& target, const StrPtr& targetComment, Spec* formSpec,
               Error* e);
  ~EditSpecData() override;

  int Get(SpecElem* sd, int x, char** wv, char** cmt) override;
  void Set(SpecElem* sd, int x, char** wv, Error* e) override;

  DmSpecTemplate& Template() { return *tmpl; }

 private:
  // "Values-<field>" (select fields) and "Preset-<field>" on the form:
  // never in a form's text, they let a tagged form carry a field's values
  // and preset under names of their own.
  void AddFieldTags(const SpecElem& field);
  // The field an auxiliary field belongs to.
  SpecElem* OwnerOf(const SpecElem& aux, Error* e);
  // The n-th field of the template for which want is true.
  template <typename Want>
  SpecElem* Nth(int n, Want want) const;

  std::unique_ptr<DmSpecTemplate> tmpl;
  Spec* formSpec;
  StrBuf words[5];
};

class EditSpecMgr : public DmSpecMgr {
 public:
  // wide: the "specw" form; target: the type whose definition is edited.
  EditSpecMgr(DmContext* dm, DmCaller* caller, DmSpecMsg* msg, int wide, const StrPtr& target,
              Error* e);

  SpecData* NewData(int force, int showAll, Error* e) override;
  void Load(const StrPtr& name, SpecData* data, Error* e) override;
  void Validate(SpecData* data, Error* e) override;
  int Save(SpecData* data, Error* e) override;
  int Delete(const StrPtr& name, int force, Error* e) override;
  void ExtraTags(StrDict* tags) override;

  const SpecType* Target() const { return target; }

 private:
  const SpecType* target;
  StrBuf targetComment;
};

#endif
