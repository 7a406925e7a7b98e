// DmSpecTemplate: the form definition of one spec type as its managers use
// it: the site's stored definition and comment (two db.bodtext rows keyed
// by the type's name, attributes 0 and 1) when there are any, else the
// built-in ones. It decodes the definition into its fields, and stores or
// removes the site's version. Read once at construction, so a stored
// definition takes effect for commands that start after it was saved.
// Borrows the data-manager object; one thread.

#ifndef QX_SERVER_DM_DMSPECTEMPLATE_H
#define QX_SERVER_DM_DMSPECTEMPLATE_H

#include "server/dm/dmrows.h"
#include "support/spec.h"
#include "support/strbuf.h"

class DmContext;
class Error;

class DmSpecTemplate : public Spec {
 public:
  // BTattr of the two rows.
  enum { AttrDefinition = 0, AttrComment = 1 };

  DmSpecTemplate(DmContext* dm, const StrPtr& typeName, const StrPtr& builtinDef,
                 const StrPtr& builtinComment, Error* e);
  // The built-in definition and comment alone, for a form no site may
  // change; Store and Remove then do nothing.
  DmSpecTemplate(const StrPtr& typeName, const StrPtr& builtinDef, const StrPtr& builtinComment);

  // The definition into fields; "%key% spec template unusable!" (fatal)
  // when it cannot be. Decoding again does nothing.
  void Decode(Error* e);
  // The fields and comment as the type's rows; 1 when written, 0 when the
  // stored rows already hold them.
  int Store(Error* e);
  // Deletes the rows: the type returns to its built-in form.
  void Remove(Error* e);

  // The stored definition or comment differs from the built-in one.
  int Customised() const { return customised; }
  const StrPtr& Definition() const { return defRow.BTtext; }
  const StrPtr& TypeName() const { return defRow.BTkey; }
  void SetCommentText(const StrPtr& text);

 private:
  void Refresh();

  DmContext* dm;
  StrBuf builtinDef;
  StrBuf builtinComment;
  DmrBodText defRow;
  DmrBodText commentRow;
  int customised;
  int decoded;
};

#endif
