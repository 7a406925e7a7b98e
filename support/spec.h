// Spec: the definition of a form of named fields ("Client:", "View:" ...)
// through which users edit server objects: an ordered list of SpecElem with
// tag, code, type, option, word counts, presets and allowed values. It is
// built from, and encodes to, one definition string; Format writes a form
// from SpecData and Parse reads one back. A Spec owns its elements; the
// comment text belongs to the caller and must outlive it. One thread at a
// time.

#ifndef QX_SUPPORT_SPEC_H
#define QX_SUPPORT_SPEC_H

#include "support/strbuf.h"

class Error;
class SpecData;
class StrDict;
class VarArray;

enum SpecFieldType {
  SDT_WORD = 0,
  SDT_WLIST = 1,
  SDT_SELECT = 2,
  SDT_LINE = 3,
  SDT_LLIST = 4,
  SDT_DATE = 5,
  SDT_TEXT = 6,
  SDT_BULK = 7
};

enum SpecOpt {
  SDO_OPTIONAL = 0,
  SDO_DEFAULT = 1,   // printed even without a value
  SDO_REQUIRED = 2,
  SDO_ONCE = 3,
  SDO_ALWAYS = 4,
  SDO_KEY = 5
};

enum SpecFmt {
  SDF_NORMAL = 0,
  SDF_LEFT = 1,    // "L"
  SDF_RIGHT = 2,   // "R"
  SDF_INDENT = 3   // "I"
};

class SpecElem {
 public:
  SpecElem();

  // Word-valued (word, wlist, select), list-valued (wlist, llist) and
  // block-valued (text, bulk) types.
  bool IsWords() const { return type == SDT_WORD || type == SDT_WLIST || type == SDT_SELECT; }
  bool IsList() const { return type == SDT_WLIST || type == SDT_LLIST; }
  bool IsText() const { return type == SDT_TEXT || type == SDT_BULK; }
  bool IsRequired() const { return opt == SDO_REQUIRED || opt == SDO_KEY; }
  bool IsReadOnly() const { return opt == SDO_ONCE || opt == SDO_ALWAYS || opt == SDO_KEY; }

  // From a name (exact); an unknown name leaves the field as it was and,
  // when e is given, sets the message.
  void SetType(const char* name, Error* e);
  void SetOpt(const char* name, Error* e);
  void SetFmt(const char* name, Error* e);
  const char* FmtType() const;
  const char* FmtOpt() const;
  const char* FmtFmt() const;

  // Appends this element's part of the definition; index is its position.
  void Encode(StrBuf* s, int index) const;
  // Reads one element from the front of s, cutting the text in place.
  void Decode(StrRef* s, Error* e);

  // The preset for a key (null or empty: the default one).
  const StrPtr& GetPreset(const char* key = nullptr);
  // Checks a select value against the allowed values and takes their case.
  int CheckValue(StrBuf& value) const;
  // 0 when the definitions agree, 1 when not.
  int Compare(const SpecElem& other) const;

  SpecFieldType type;
  StrBuf tag;
  StrBuf preset;
  StrBuf values;
  int code;
  signed char words;
  short len;
  SpecOpt opt;
  signed char maxwords;
  SpecFmt fmt;
  int seq;
  int index;

 private:
  StrBuf presetResult;
};

class Spec {
 public:
  Spec();
  Spec(const char* encoded, const char* comment, Error* e);
  ~Spec();
  Spec(const Spec&) = delete;
  Spec& operator=(const Spec&) = delete;

  void SetComment(const char* c) { comment.Set(c ? c : ""); }
  const StrPtr& GetComment() const { return comment; }

  SpecElem* Add(const StrPtr& tag);
  SpecElem* Get(int i) const;
  int Count() const;
  SpecElem* Find(const StrPtr& tag, Error* e = nullptr) const;
  SpecElem* Find(int code, Error* e = nullptr) const;

  void Encode(StrBuf* s) const;
  void Decode(const StrPtr* s, Error* e);

  // The form text: comment, then each field with its values.
  void Format(SpecData* data, StrBuf* s);
  // The values as variables: list fields as tag0, tag1 ..., others as tag.
  void Format(SpecData* data, StrDict* dict);

  // Reads a form, handing each value to data; with validate, checks
  // allowed values and required fields.
  void Parse(const char* buf, SpecData* data, Error* e, int validate);
  // The same over a counted text. The first NUL byte would end the form
  // early, so a text holding one is refused whole, naming the field it
  // lies in and its line, and data receives nothing.
  void Parse(const StrPtr& text, SpecData* data, Error* e, int validate);

 private:
  StrRef comment;
  VarArray* elems;
  StrBuf decoderBuffer;
};

#endif
