// One row of a command table: a command id with the untranslated texts, the
// default key and the icon its action is to have, built by chained setters.
// CreateDescriptorActions turns a table into actions of a store, translating
// the texts then and applying the platform's rules for icons, keys and
// scopes. Texts are string literals the row points at, never copies.
// GUI thread only.

#ifndef QX_DESKTOP_GUI_CMDDESCRIPTOR_H
#define QX_DESKTOP_GUI_CMDDESCRIPTOR_H

#include <QIcon>
#include <QList>
#include <QObject>

#include "desktop/core/util/stringid.h"
#include "desktop/gui/objectcommandglobals.h"

class ActionStore;

class CmdDescriptor {
 public:
  // Makes no action.
  CmdDescriptor() = default;
  CmdDescriptor(const StringID& command);  // NOLINT: tables list ids as rows

  CmdDescriptor& text(const char* t) { menuText = t; return *this; }
  CmdDescriptor& anon(const char* t) { anonText = t; return *this; }
  CmdDescriptor& sing(const char* t) { singText = t; return *this; }
  CmdDescriptor& plur(const char* t) { plurText = t; return *this; }
  CmdDescriptor& spcl(const char* t) { specialText = t; return *this; }
  CmdDescriptor& desc(const char* t) { description = t; return *this; }
  // A Qt key code with its modifiers, 0 for none.
  CmdDescriptor& key(int code) { keyCode = code; return *this; }
  // The first code on Mac OS X, the second elsewhere.
  CmdDescriptor& key(int mac, int other);
  // From a resource path; null for none.
  CmdDescriptor& icon(const char* path);
  CmdDescriptor& icon(const QIcon& i) { rowIcon = i; return *this; }
  // The command's standard icon.
  CmdDescriptor& icon();

  const StringID& commandID() const { return id; }
  bool isValid() const { return valid; }

 private:
  friend void CreateDescriptorActions(const QList<CmdDescriptor>&, QObject*, ActionStore*);

  StringID id;
  const char* menuText = nullptr;
  const char* anonText = nullptr;
  const char* singText = nullptr;
  const char* plurText = nullptr;
  const char* specialText = nullptr;
  const char* description = nullptr;
  int keyCode = 0;
  bool valid = false;
  QIcon rowIcon;
};

// The actions of rows in store, aimed at the focused responder within
// parent, or of the whole application when store is the global store.
void CreateDescriptorActions(const QList<CmdDescriptor>& rows, QObject* parent, ActionStore* store);

#endif
