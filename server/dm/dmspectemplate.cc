/*
 * Keeps the definition and comment of one spec type, using stored rows where there are some and
 * built-in texts otherwise. defRow and commentRow hold the texts in use, and Refresh must follow a
 * load, store or removal so that customised matches them. Decode parses the definition on demand,
 * while Store encodes the decoded fields and not the text in defRow.
 */
#include "server/dm/dmspectemplate.h"

#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmtables.h"
#include "support/error.h"
#include "support/msgdm.h"

namespace {

// Whether a stored definition says what the built-in one says: a stored
// definition is an encoding of decoded fields, so the built-in text is
// compared in that form too.
bool SameDefinition(const StrPtr& stored, const StrPtr& builtin) {
  // Equal text settles it without a parse. A built-in definition that cannot be parsed counts as
  // different.
  if (stored == builtin) return true;
  Error e;
  Spec canonical(builtin.Text(), nullptr, &e);
  if (e.Test()) return false;
  StrBuf encoded;
  canonical.Encode(&encoded);
  return encoded == stored;
}

}  // namespace

DmSpecTemplate::DmSpecTemplate(DmContext* dm, const StrPtr& typeName, const StrPtr& builtinDef,
                               const StrPtr& builtinComment, Error* e)
    : dm(dm),
      builtinDef(builtinDef),
      builtinComment(builtinComment),
      customised(0),
      decoded(0) {
  defRow.BTkey = typeName;
  defRow.BTattr = AttrDefinition;
  commentRow.BTkey = typeName;
  commentRow.BTattr = AttrComment;
  {
    DbQuery q(dm->Tables());
    DbTable* t = q.GetDb(kDmtTabBodtext, 1);
    if (q.LockAll(e)) {
      if (!t->Get(Rec(&defRow), e)) defRow.BTtext = builtinDef;
      if (!e->Test() && !t->Get(Rec(&commentRow), e)) commentRow.BTtext = builtinComment;
    }
  }
  // A failed read puts both built-in texts back, so the object never mixes stored and built-in
  // text after an error, and e still reports it.
  if (e->Test()) {
    defRow.BTtext = builtinDef;
    commentRow.BTtext = builtinComment;
  }
  Refresh();
}

DmSpecTemplate::DmSpecTemplate(const StrPtr& typeName, const StrPtr& builtinDef,
                               const StrPtr& builtinComment)
    : dm(nullptr),
      builtinDef(builtinDef),
      builtinComment(builtinComment),
      customised(0),
      decoded(0) {
  // Without a data manager there is no table to use: Store returns 0 and Remove does nothing.
  defRow.BTkey = commentRow.BTkey = typeName;
  defRow.BTattr = AttrDefinition;
  commentRow.BTattr = AttrComment;
  defRow.BTtext = builtinDef;
  commentRow.BTtext = builtinComment;
  Refresh();
}

void DmSpecTemplate::Refresh() {
  customised = !SameDefinition(defRow.BTtext, builtinDef) || commentRow.BTtext != builtinComment;
  SetComment(commentRow.BTtext.Text());
}

void DmSpecTemplate::SetCommentText(const StrPtr& text) {
  commentRow.BTtext = text;
  SetComment(commentRow.BTtext.Text());
}

void DmSpecTemplate::Decode(Error* e) {
  if (decoded || e->Test()) return;
  // Set before the parse, so the text is parsed at most once, even if that fails.
  decoded = 1;
  Spec::Decode(&defRow.BTtext, e);
  if (e->Test()) e->Set(MsgDm::BadTemplate) << defRow.BTkey;
}

int DmSpecTemplate::Store(Error* e) {
  if (!dm) return 0;
  DmrBodText def, cmt;
  def.BTkey = cmt.BTkey = defRow.BTkey;
  def.BTattr = AttrDefinition;
  cmt.BTattr = AttrComment;
  Encode(&def.BTtext);
  cmt.BTtext = GetComment();

  DbQuery q(dm->Tables());
  DbTable* t = q.GetDb(kDmtTabBodtext, 2);
  if (!q.LockAll(e)) return 0;
  // The copies bring along the key and attribute that Get looks up. If both stored texts already
  // match, nothing is written and the result is 0.
  DmrBodText storedDef = def, storedCmt = cmt;
  const bool haveDef = t->Get(Rec(&storedDef), e);
  const bool haveCmt = !e->Test() && t->Get(Rec(&storedCmt), e);
  if (e->Test()) return 0;
  if (haveDef && haveCmt && storedDef.BTtext == def.BTtext && storedCmt.BTtext == cmt.BTtext)
    return 0;
  t->Put(CRec(&def), e);
  if (!e->Test()) t->Put(CRec(&cmt), e);
  if (e->Test()) return 0;
  defRow.BTtext = def.BTtext;
  commentRow.BTtext = cmt.BTtext;
  Refresh();
  return 1;
}

void DmSpecTemplate::Remove(Error* e) {
  if (!dm) return;
  DbQuery q(dm->Tables());
  DbTable* t = q.GetDb(kDmtTabBodtext, 2);
  if (!q.LockAll(e)) return;
  t->Del(CRec(&defRow), e);
  if (!e->Test()) t->Del(CRec(&commentRow), e);
  if (e->Test()) return;
  // The built-in texts return only after both rows were deleted without error.
  defRow.BTtext = builtinDef;
  commentRow.BTtext = builtinComment;
  Refresh();
}
