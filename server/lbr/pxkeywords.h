// PxKeywords: the keyword values of one revision ("Id", "Date", "Author"
// ...) as a dictionary for LbrKeyed. Without full mode only "Id" and
// "Header" are keywords; without a revision every keyword is known with an
// empty value, which contracts expanded keywords to $Name$. Owns a copy of
// the revision row; borrows the data-manager context. One thread.

#ifndef QX_SERVER_LBR_PXKEYWORDS_H
#define QX_SERVER_LBR_PXKEYWORDS_H

#include <memory>

#include "support/strdict.h"

class DmContext;
struct DmrRev;

class PxKeywords : public StrDict {
 public:
  // full: the file type's all-keywords bit. rev, dm, author and tzoffset
  // may be null; tzoffset is decimal seconds east of UTC, the zone in
  // which dates are shown.
  PxKeywords(int full, const DmrRev* rev, DmContext* dm, const StrPtr* author,
             const StrPtr* tzoffset);
  ~PxKeywords() override;

  // The value, valid until the next lookup; null when var is no keyword.
  StrPtr* VGetVar(const StrPtr& var) override;

  // Appends s with every "$" written as "&#36;", so that a value cannot
  // end the keyword.
  static void Escape(const StrPtr& s, StrBuf& out);

 private:
  void AppendRevision();
  void AppendDate(int withTime);

  StrBuf value;
  int full;
  std::unique_ptr<DmrRev> rev;
  DmContext* dm;
  StrBuf author;
  int tzOffset;
  int tzGiven;
};

#endif
