// PathSys: a path text that knows the syntax of one operating system. It
// converts between local paths and the canonical "/"-separated form relative
// to a root, joins roots and local paths and walks to parents. The object is
// its own text (a StrBuf); a root argument may be the object itself. Objects
// are created by PathSys::Create, owned by the caller, used by one thread.

#ifndef QX_SUPPORT_PATHSYS_H
#define QX_SUPPORT_PATHSYS_H

#include "support/strbuf.h"

class Error;

class PathSys : public StrBuf {
 public:
  // Syntax codes of Create(int); the operating-system names map onto them.
  enum Syntax { SyntaxUNIX = 0, SyntaxVMS = 1, SyntaxNT = 2, SyntaxMAC = 3 };

  PathSys() = default;
  PathSys(const PathSys&) = default;
  virtual ~PathSys();

  using StrBuf::operator=;
  PathSys& operator=(const PathSys& s) { StrBuf::operator=(s); return *this; }

  // Path = root joined with a canonical ("/"-separated) relative path.
  virtual void SetCanon(const StrPtr& root, const StrPtr& canon) = 0;
  // Path = root joined with a local path (absolute local paths win).
  virtual void SetLocal(const StrPtr& root, const StrPtr& local) = 0;
  // Appends the canonical form of the path relative to root to target
  // (which is not cleared); false when the path is not under root.
  virtual bool GetCanon(const StrPtr& root, StrBuf& target) = 0;
  // Goes to the parent directory; leaf (when given) gets the removed last
  // component. False when nothing was removed.
  virtual bool ToParent(StrBuf* leaf = nullptr) = 0;
  // Whether the path is root or lies under it.
  virtual bool IsUnderRoot(const StrPtr& root) = 0;
  virtual void SetCharSet(int) {}

  // Rewrites escaped wildcard characters ("%40" and friends) when the text
  // holds a "%".
  void Expand();

  static PathSys* Create();
  static PathSys* Create(int syntax);
  static PathSys* Create(const StrPtr& os, Error* e);
  static const char* GetOS();

 protected:
  // Whether s points into this object's own text.
  bool IsSelf(const StrPtr& s) const;
  // Text = s, also when s is this object or a part of it.
  void SetTo(const StrPtr& s);
};

class PathUNIX : public PathSys {
 public:
  using PathSys::operator=;
  void SetCanon(const StrPtr& root, const StrPtr& canon) override;
  void SetLocal(const StrPtr& root, const StrPtr& local) override;
  bool GetCanon(const StrPtr& root, StrBuf& target) override;
  bool ToParent(StrBuf* leaf = nullptr) override;
  bool IsUnderRoot(const StrPtr& root) override;
};

// Drive letters, network paths, "\" and "/" both separators, ASCII letters
// compared without case. Text is stepped by character of charSet so that the
// second byte of a double-byte character is never taken for a separator.
class PathNT : public PathSys {
 public:
  PathNT();
  using PathSys::operator=;
  void SetCanon(const StrPtr& root, const StrPtr& canon) override;
  void SetLocal(const StrPtr& root, const StrPtr& local) override;
  bool GetCanon(const StrPtr& root, StrBuf& target) override;
  bool ToParent(StrBuf* leaf = nullptr) override;
  bool IsUnderRoot(const StrPtr& root) override;
  void SetCharSet(int cs) override { charSet = cs; }
  bool EndsWithSlash() const;

 private:
  int charSet;
};

// Volume paths with ":" between components, letters compared without case.
class PathMAC : public PathSys {
 public:
  using PathSys::operator=;
  void SetCanon(const StrPtr& root, const StrPtr& canon) override;
  void SetLocal(const StrPtr& root, const StrPtr& local) override;
  bool GetCanon(const StrPtr& root, StrBuf& target) override;
  bool ToParent(StrBuf* leaf = nullptr) override;
  bool IsUnderRoot(const StrPtr& root) override;
};

// dev:[dir.sub]name.ext paths.
class PathVMS : public PathSys {
 public:
  using PathSys::operator=;
  void SetCanon(const StrPtr& root, const StrPtr& canon) override;
  void SetLocal(const StrPtr& root, const StrPtr& local) override;
  bool GetCanon(const StrPtr& root, StrBuf& target) override;
  bool ToParent(StrBuf* leaf = nullptr) override;
  bool IsUnderRoot(const StrPtr& root) override;

 private:
  // Recomputes lbr, rbr and atRoot from the text.
  void Scan();
  void ToRootDir();
  void AddDir(const char* name, int len);
  bool ToParentDir();

  int lbr = -1;   // index of "[" or -1
  int rbr = -1;   // index of "]" or -1
  bool atRoot = true;
};

#endif
