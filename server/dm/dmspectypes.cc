// The spec types, in the order their indexes name them, with the built-in
// form definitions and comment messages.

#include "server/dm/dmspecmgr.h"

#include "support/error.h"
#include "support/msgdm.h"
#include "support/msgspec.h"

// The fields a form and its older variant ("changex", "clientx") share.
#define QX_CHANGE_FIELDS \
  "Change;code:201;rq;ro;fmt:L;seq:1;len:10;;" \
  "Date;code:202;type:date;ro;fmt:R;seq:3;len:20;;" \
  "Client;code:203;ro;fmt:L;seq:2;len:32;;" \
  "User;code:204;ro;fmt:L;seq:4;len:32;;" \
  "Status;code:205;ro;fmt:R;seq:5;len:10;;" \
  "Type;code:211;seq:6;type:select;fmt:L;len:10;val:public/restricted;;"
#define QX_CLIENT_FIELDS \
  "Client;code:301;rq;ro;seq:1;len:32;;" \
  "Update;code:302;type:date;ro;seq:2;fmt:L;len:20;;" \
  "Access;code:303;type:date;ro;seq:4;fmt:L;len:20;;" \
  "Owner;code:304;seq:3;fmt:R;len:32;;" \
  "Host;code:305;seq:5;fmt:R;len:32;;" \
  "Description;code:306;type:text;len:128;;" \
  "Root;code:307;rq;type:line;len:64;;" \
  "AltRoots;code:308;type:llist;len:64;;" \
  "Options;code:309;type:line;len:64;val:noallwrite/allwrite,noclobber/clobber,nocompress/compress,unlocked/locked,nomodtime/modtime,normdir/rmdir;;" \
  "SubmitOptions;code:313;type:select;fmt:L;len:25;val:submitunchanged/submitunchanged+reopen/revertunchanged/revertunchanged+reopen/leaveunchanged/leaveunchanged+reopen;;" \
  "LineEnd;code:310;type:select;fmt:L;len:12;val:local/unix/mac/win/share;;"

namespace {

const SpecType kSpecTypes[kSpecTypeCount] = {
    {"branch", "branch",
     "Branch;code:301;rq;ro;fmt:L;len:32;;"
     "Update;code:302;type:date;ro;fmt:L;len:20;;"
     "Access;code:303;type:date;ro;fmt:L;len:20;;"
     "Owner;code:304;fmt:R;len:32;;"
     "Description;code:306;type:text;len:128;;"
     "Options;code:309;type:line;len:32;val:unlocked/locked;;"
     "View;code:311;type:wlist;words:2;len:64;;",
     &MsgSpec::Branch, 301, 349, 312},
    {"change", "change",
     QX_CHANGE_FIELDS
     "Description;code:206;type:text;rq;seq:7;;"
     "JobStatus;code:207;fmt:I;type:select;seq:9;;"
     "Jobs;code:208;type:wlist;seq:8;len:32;;"
     "Files;code:210;type:llist;len:64;;",
     &MsgSpec::Change, 201, 249, 211},
    {"changex", "change",
     QX_CHANGE_FIELDS
     "Description;code:206;type:text;rq;;"
     "Jobs;code:209;type:wlist;words:2;len:32;;"
     "Files;code:210;type:llist;len:64;;",
     &MsgSpec::Change, 201, 249, 211},
    {"client", "client",
     QX_CLIENT_FIELDS
     "Stream;code:314;type:line;len:64;;"
     "StreamAtChange;code:316;type:line;len:64;;"
     "ServerID;code:315;type:line;ro;len:64;;"
     "View;code:311;type:wlist;words:2;len:64;;",
     &MsgSpec::Client, 301, 349, 316},
    {"clientx", "client",
     QX_CLIENT_FIELDS
     "View;code:311;type:wlist;words:2;len:64;;",
     &MsgSpec::Client, 301, 349, 316},
    {"depot", "depot",
     "Depot;code:251;rq;ro;len:32;;"
     "Owner;code:252;len:32;;"
     "Date;code:253;type:date;ro;len:20;;"
     "Description;code:254;type:text;len:128;;"
     "Type;code:255;rq;len:10;;"
     "Address;code:256;len:64;;"
     "Suffix;code:258;len:64;;"
     "Map;code:257;rq;len:64;;"
     "SpecMap;code:259;type:wlist;len:64;;",
     &MsgSpec::Depot, 251, 299, 257},
    {"group", "group",
     "Group;code:401;rq;ro;len:32;;"
     "MaxResults;code:402;type:word;len:12;;"
     "MaxScanRows;code:403;type:word;len:12;;"
     "MaxLockTime;code:407;type:word;len:12;;"
     "Timeout;code:406;type:word;len:12;;"
     "PasswordTimeout;code:409;type:word;len:12;;"
     "Subgroups;code:404;type:wlist;len:32;opt:default;;"
     "Owners;code:408;type:wlist;len:32;opt:default;;"
     "Users;code:405;type:wlist;len:32;opt:default;;",
     &MsgSpec::Group, 401, 449, 406},
    {"job", "job",
     "Job;code:101;rq;len:32;;"
     "Status;code:102;type:select;rq;len:10;pre:open;val:open/suspended/closed;;"
     "User;code:103;rq;len:32;pre:$user;;"
     "Date;code:104;type:date;ro;len:20;pre:$now;;"
     "Description;code:105;type:text;rq;pre:$blank;;",
     &MsgSpec::Job, 101, 199, 101},
    {"label", "label",
     "Label;code:301;rq;ro;fmt:L;len:32;;"
     "Update;code:302;type:date;ro;fmt:L;len:20;;"
     "Access;code:303;type:date;ro;fmt:L;len:20;;"
     "Owner;code:304;fmt:R;len:32;;"
     "Description;code:306;type:text;len:128;;"
     "Options;code:309;type:line;len:64;val:unlocked/locked;;"
     "Revision;code:312;type:word;words:1;len:64;;"
     "View;code:311;type:wlist;len:64;;",
     &MsgSpec::Label, 301, 349, 312},
    {"protect", "protect",
     "Protections;code:501;type:wlist;words:5;opt:default;len:64;;",
     &MsgSpec::Protect, 501, 549, 501},
    {"server", "server",
     "ServerID;code:751;rq;ro;len:32;;"
     "Type;code:752;rq;len:32;;"
     "Name;code:753;type:line;len:32;;"
     "Address;code:754;type:line;len:32;;"
     "Services;code:755;rq;len:128;;"
     "Description;code:756;type:text;len:128;;",
     &MsgSpec::Server, 751, 799, 751},
    {"spec", "spec",
     "Fields;code:351;type:wlist;words:5;rq;;"
     "Words;code:352;type:wlist;words:2;;"
     "Formats;code:353;type:wlist;words:3;;"
     "Values;code:354;type:wlist;words:2;;"
     "Presets;code:355;type:wlist;words:2;;"
     "Comments;code:356;type:text;;",
     &MsgSpec::Spec, 351, 399, 359},
    {"specw", "spec",
     "Fields;code:351;type:wlist;words:5;rq;;"
     "Required;code:357;type:wlist;;"
     "Readonly;code:358;type:wlist;;"
     "Words;code:352;type:wlist;words:2;;"
     "Formats;code:353;type:wlist;words:3;;"
     "Values;code:354;type:wlist;words:2;;"
     "Presets;code:355;type:wlist;words:2;;"
     "Comments;code:356;type:text;;",
     &MsgSpec::Spec, 351, 399, 359},
    {"stream", "stream",
     "Stream;code:701;rq;ro;len:64;;"
     "Update;code:705;type:date;ro;fmt:L;len:20;;"
     "Access;code:706;type:date;ro;fmt:L;len:20;;"
     "Owner;code:704;len:32;;"
     "Name;code:703;rq;type:line;len:32;;"
     "Parent;code:702;rq;len:64;;"
     "Type;code:708;rq;len:32;;"
     "Description;code:709;type:text;len:128;;"
     "Options;code:707;type:line;len:64;val:allsubmit/ownersubmit,unlocked/locked,toparent/notoparent,fromparent/nofromparent;;"
     "Paths;code:710;rq;type:wlist;words:2;maxwords:3;len:64;;"
     "Remapped;code:711;type:wlist;words:2;len:64;;"
     "Ignored;code:712;type:wlist;words:1;len:64;;"
     "View;code:713;type:wlist;words:2;len:64;;",
     &MsgSpec::Stream, 701, 749, 715},
    {"triggers", "triggers",
     "Triggers;code:551;type:wlist;words:4;len:64;opt:default;",
     &MsgSpec::Triggers, 551, 599, 551},
    {"typemap", "typemap",
     "TypeMap;code:601;type:wlist;words:2;len:64;opt:default;",
     &MsgSpec::TypeMap, 601, 649, 601},
    {"user", "user",
     "User;code:651;rq;ro;seq:1;len:32;;"
     "Type;code:659;ro;fmt:R;len:10;;"
     "Email;code:652;fmt:R;rq;seq:3;len:32;;"
     "Update;code:653;fmt:L;type:date;ro;seq:2;len:20;;"
     "Access;code:654;fmt:L;type:date;ro;len:20;;"
     "FullName;code:655;fmt:R;type:line;rq;len:32;;"
     "JobView;code:656;type:line;len:64;;"
     "Password;code:657;len:32;;"
     "Reviews;code:658;type:wlist;len:64;;",
     &MsgSpec::User, 651, 699, 660},
};

#undef QX_CHANGE_FIELDS
#undef QX_CLIENT_FIELDS

}  // namespace

const SpecType* LookupSpecType(int index, Error* e) {
  if (index >= 0 && index < kSpecTypeCount) return &kSpecTypes[index];
  e->Set(MsgDm::BadSpecType) << index;
  return nullptr;
}

const SpecType* LookupSpecTypeByName(const StrPtr& name, Error* e) {
  for (const SpecType& t : kSpecTypes)
    if (name == StrRef(t.name)) return &t;
  e->Set(MsgDm::BadSpecType) << name;
  return nullptr;
}
