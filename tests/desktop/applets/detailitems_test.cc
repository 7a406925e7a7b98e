// What a page reads of its pane's objects: the selected object, the object
// or form on show, its spec values and its form's field definitions, keyed
// by type whatever the language; on fake connections.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTranslator>

#include "desktop/applets/detailitems.h"
#include "desktop/applets/qxwebpage.h"
#include "desktop/applets/strongbox.h"
#include "desktop/obj/branch.h"
#include "desktop/obj/client.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/filestate.h"
#include "desktop/obj/stash.h"
#include "tests/desktop/applets/testutil_applets.h"
#include "tests/desktop/obj/testutil_forms.h"

namespace {

using AppletsTest::Eval;

class DetailItemsTest : public AppletsTest::PageFixture {
 protected:
  void SetUp() override {
    PageFixture::SetUp();
    if (HasFatalFailure()) return;
  }
  Ptr<Obj::Object> file(const QString& path) const {
    Ptr<Obj::File> f = ws->stash()->createFile(path);
    Obj::FileState* s = f->state();
    s->disposition = Op::FileDisp_InDepot;
    s->depotPath = path;
    s->headRevision = 3;
    f->markValid(true);
    return Ptr<Obj::Object>(f);
  }
  Ptr<Obj::Object> folder(const QString& path) const {
    return Ptr<Obj::Object>(new Obj::Directory(ws->stash(), path));
  }
  // The page's view of a call: its keys, sorted, and one of its values.
  QString keys(const QString& expression) {
    return Eval(page, QStringLiteral("Object.keys(%1).sort().join(',')").arg(expression)).toString();
  }
  QString json(const QString& expression) {
    return Eval(page, QStringLiteral("JSON.stringify(%1)").arg(expression)).toString();
  }
  // The form store's workspace, on show with its description.
  Ptr<Obj::Form> showWorkspace(Obj::Testing::FormStore& store) {
    store.workspace("/ws");
    Ptr<Obj::Form> client = store.stash->formForID(Obj::CLIENT, "ws");
    if (!client) return client;
    client->updateData(Obj::Testing::FormStore::Row(
        {{"Client", "ws"}, {"Root", "/ws"}, {"View0", "//depot/... //ws/..."}, {"Update", "1"}}));
    box->setFormType(Obj::CLIENT);
    box->setFormDesc(store.stash->formDesc(Obj::CLIENT));
    box->setForm(client);
    return client;
  }

};

const char kFileKeys[] =
    "actionAtHead,checkedOutBy,depotHeadDate,depotPath,directoryPath,fileSize,fileType,haveHeadRevision,"
    "haveRevision,headChange,headRevision,imgDepth,imgDimensions,imgFormat,imgResolution,localKind,"
    "localModificationDate,localPath,lockedByUser,name,pendingAction,pendingChange,resolveStatus,revisionStatus,size";
const char kFolderKeys[] = "depotPath,isHidden,isLocal,isRootDir,isSymLink,isTopDepot,localPath,name,path";

TEST_F(DetailItemsTest, TheSelectedItemIsTheFirstObjectUnderItsTypeKey) {
  EXPECT_FALSE(box->getSelectedItem().isValid());
  box->setSelectedItems({file("//depot/a.txt"), folder("//depot/main")});
  EXPECT_EQ(keys("QXJsApi.getSelectedItem()"), "file");
  EXPECT_EQ(keys("QXJsApi.getSelectedItem().file"), kFileKeys);
  EXPECT_EQ(json("QXJsApi.getSelectedItem().file.depotPath"), "\"//depot/a.txt\"");
  EXPECT_EQ(json("QXJsApi.getSelectedItem().file.headRevision"), "3");
  EXPECT_EQ(ObjToVariantMap(Ptr<Obj::Object>()), QVariantMap());
}

TEST_F(DetailItemsTest, AFolderOnShowIsNoSpec) {
  EXPECT_FALSE(box->getDetailItem().isValid());
  box->setDisplayItem(folder("//depot/main"));
  EXPECT_EQ(keys("QXJsApi.getDetailItem()"), "folder");
  EXPECT_EQ(keys("QXJsApi.getDetailItem().folder"), kFolderKeys);
  EXPECT_EQ(json("QXJsApi.getDetailItem().folder.depotPath"), "\"//depot/main\"");
  EXPECT_FALSE(box->getDetailSpec().isValid());
  EXPECT_EQ(box->getDetailSpecDef(), QVariant(QVariantMap()));
  EXPECT_EQ(json("QXJsApi.getDetailSpecDef()"), "{}");
}

TEST_F(DetailItemsTest, AFormOnShowGivesItsFieldsValuesAndDefinition) {
  Obj::Testing::FormStore store;
  ASSERT_TRUE(showWorkspace(store));
  const char fields[] = "Client,Root,Stream,Update,View";
  EXPECT_EQ(keys("QXJsApi.getDetailItem()"), "workspace");
  EXPECT_EQ(keys("QXJsApi.getDetailItem().workspace"), fields);
  EXPECT_EQ(json("QXJsApi.getDetailItem().workspace.Client"), "\"ws\"");
  EXPECT_EQ(json("QXJsApi.getDetailItem().workspace.Root"), "\"/ws\"");
  EXPECT_EQ(keys("QXJsApi.getDetailSpec()"), fields);
  EXPECT_EQ(json("QXJsApi.getDetailSpec().Root"), "\"/ws\"");

  EXPECT_EQ(json("QXJsApi.getDetailSpecDef().objectType"), "\"workspace\"");
  EXPECT_EQ(json("QXJsApi.getDetailSpecDef().size"), "5");
  EXPECT_EQ(json("QXJsApi.getDetailSpecDef().data.map(function(f) { return f.name + ' ' + f.dataType; })"),
            "[\"Client word\",\"Update date\",\"Root line\",\"Stream word\",\"View wlist\"]");
  EXPECT_EQ(keys("QXJsApi.getDetailSpecDef().data[0]"),
            "code,comments,dataType,fieldFormat,fieldOrder,fieldType,length,name,preset,values,words");
}

TEST_F(DetailItemsTest, AFieldTheStoredDescriptionLacksKeepsItsKey) {
  Obj::Testing::FormStore store;
  ASSERT_TRUE(showWorkspace(store));
  // The pane's description names two of the five fields.
  Op::FormDesc partial;
  QVector<Op::FormDesc::Element> elements;
  for (const Op::FormDesc::Element& e : store.stash->formDesc(Obj::CLIENT).elements())
    if (e.name() == "Client" || e.name() == "View") elements << e;
  partial.setElements(elements);
  box->setFormDesc(partial);
  EXPECT_EQ(keys("QXJsApi.getDetailItem().workspace"), "Client,Root,Stream,Update,View");
  EXPECT_EQ(json("QXJsApi.getDetailItem().workspace.Root"), "\"/ws\"");
  EXPECT_EQ(json("QXJsApi.getDetailSpecDef().size"), "2");
}

// Renders the branch type's name otherwise, as a translation would.
class Renamer : public QTranslator {
 public:
  bool isEmpty() const override { return false; }
  QString translate(const char*, const char* source, const char* = nullptr, int = -1) const override {
    return QLatin1String(source) == QLatin1String("Branch Mapping") ? QStringLiteral("Zweigzuordnung") : QString();
  }
};

TEST_F(DetailItemsTest, TypeKeysAreTheUntranslatedNames) {
  Obj::Testing::FormStore store;
  store.context.script("spec -o branch", Obj::Testing::FormStore::Spec({"Branch 301 word", "View 311 wlist"}));
  Ptr<Obj::Form> branch(new Obj::Branch(store.stash.get(), "b1"));
  box->setFormType(Obj::BRANCH);
  box->setFormDesc(store.stash->formDesc(Obj::BRANCH));
  box->setForm(branch);
  Renamer renamer;
  for (bool translated : {false, true}) {
    SCOPED_TRACE(translated);
    if (translated) {
      ASSERT_TRUE(QCoreApplication::installTranslator(&renamer));
    }
    EXPECT_EQ(Obj::Object::ObjectTypeString(Obj::BRANCH), translated ? "Zweigzuordnung" : "Branch Mapping");
    EXPECT_EQ(keys("QXJsApi.getDetailItem()"), "branch_mapping");
    EXPECT_EQ(keys("QXJsApi.getDetailItem().branch_mapping"), "Branch,View");
    EXPECT_EQ(json("QXJsApi.getDetailSpecDef().objectType"), "\"branch mapping\"");
  }
  QCoreApplication::removeTranslator(&renamer);
  EXPECT_EQ(AppletTypeKey(Obj::PENDING_CHANGE), "pending_changelist");
  EXPECT_EQ(AppletTypeKey(Obj::TYPEMAP), "typemap");
  EXPECT_EQ(AppletTypeKey(Obj::UNKNOWN), "");
}

Op::FormDesc::Element Field(const QString& fields, const QString& values, const QString& format = QString()) {
  const QString name = fields.section(' ', 1, 1);
  return Op::FormDesc::Element(fields, name + " 2", name + " 7 " + format, name + " " + values,
                               name + " preset text", {"# first", "# second"});
}

TEST_F(DetailItemsTest, FieldDefinitionsInFormOrder) {
  Op::FormDesc desc;
  desc.setElements({Field("301 LineEnd select 10 required", "local/unix/mac/win/share", "R"),
                    Field("302 Free  64 key", ""),
                    Field("303 Options line 64 default", "noallwrite/allwrite,noclobber/clobber", "I")});
  box->setFormType(Obj::CLIENT);
  box->setFormDesc(desc);
  const QVariantMap def = box->getDetailSpecDef().toMap();
  EXPECT_EQ(def.value("objectType").toString(), "workspace");
  EXPECT_EQ(def.value("size").toInt(), 3);
  const QVariantList data = def.value("data").toList();
  ASSERT_EQ(data.size(), 3);
  const struct {
    const char* name;
    int code;
    const char* dataType;
    const char* fieldType;
    const char* fieldFormat;
    QStringList values;
  } rows[] = {
      {"LineEnd", 301, "select", "required", "R", {"local", "unix", "mac", "win", "share"}},
      {"Free", 302, "", "key", "normal", {""}},
      {"Options", 303, "line", "default", "I", {"noallwrite", "allwrite,noclobber", "clobber"}},
  };
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(rows[i].name);
    const QVariantMap r = data.at(i).toMap();
    EXPECT_EQ(r.value("name").toString(), rows[i].name);
    EXPECT_EQ(r.value("code").toInt(), rows[i].code);
    EXPECT_EQ(r.value("dataType").toString(), rows[i].dataType);
    EXPECT_EQ(r.value("fieldType").toString(), rows[i].fieldType);
    EXPECT_EQ(r.value("fieldFormat").toString(), rows[i].fieldFormat);
    EXPECT_EQ(r.value("values").toStringList(), rows[i].values);
    EXPECT_EQ(r.value("words").toInt(), 2);
    EXPECT_EQ(r.value("fieldOrder").toInt(), 7);
    EXPECT_EQ(r.value("preset").toString(), "preset text");
    EXPECT_EQ(r.value("comments").toStringList(), QStringList({"# first", "# second"}));
    EXPECT_FALSE(r.contains("rq") || r.contains("ro"));
  }
  EXPECT_EQ(data.at(0).toMap().value("length").toInt(), 10);

  EXPECT_EQ(FormDataTypeToString(static_cast<Op::FormDesc::Type>(9)), "");
  EXPECT_EQ(FormDataTypeToString(static_cast<Op::FormDesc::Type>(-1)), "");
  EXPECT_EQ(FormOptionToString(static_cast<Op::FormDesc::Option>(6)), "");
  EXPECT_EQ(FormFieldFormatToString(static_cast<Op::FormDesc::Format>(4)), "");
  EXPECT_EQ(FormDataTypeToString(Op::FormDesc::Bulk), "bulk");
  EXPECT_EQ(FormOptionToString(Op::FormDesc::Always), "always");
  EXPECT_EQ(FormFieldFormatToString(Op::FormDesc::Left), "L");
}

}  // namespace
