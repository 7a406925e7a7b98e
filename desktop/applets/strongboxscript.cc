// The core script that every frame holding the QXJsApi object gets, and how
// the program answers the page's callbacks through it: runs, component
// reports and removals.

#include <QWebFrame>
#include <QWebPage>

#include "desktop/applets/applets.h"
#include "desktop/applets/strongbox.h"
#include "desktop/applets/strongboxcallback.h"
#include "desktop/core/util/debuglog.h"
#include "desktop/shell/application.h"

namespace {

const char kObjectName[] = "QXJsApi";
const char kCategory[] = "StrongBox";
DebugLog::Category* const gCategory = DebugLog::GetCategory(kCategory);

// One line, an anonymous function called at once, then "//". Keys are the
// frame's prefix (set by its prelude, "" in the main frame), the kind and
// one counter shared by the kinds. Callbacks are looked up as own
// properties only, so that no key reaches Object's methods.
const char kCoreScript[] =
    "(function(){"
    "var api=QXJsApi;"
    "var framePrefix=(typeof window.qxFrameKeyPrefix==='string')?window.qxFrameKeyPrefix:'';"
    "try{delete window.qxFrameKeyPrefix;}catch(e){window.qxFrameKeyPrefix=undefined;}"
    "var COMMAND='command',SELECTION='setSelection',OPEN='openQXV';"
    "var counter=0;"
    "var callbacks={};"
    "function has(key){return Object.prototype.hasOwnProperty.call(callbacks,key);}"
    "function makeKey(prefix){var key=framePrefix+prefix+counter;counter++;if(counter===Infinity)counter=0;return key;}"
    "function logCallbacks(){for(var k in callbacks){if(has(k))console.log(callbacks[k]);}}"
    "api.selectionEvent=function(v){var e=document.createEvent('Event');e.initEvent('qxselection',true,true);"
    "e.customData=v;document.dispatchEvent(e);};"
    "api.openqxvRemove=function(key){logCallbacks();if(key&&has(key)){delete callbacks[key];return true;}return false;};"
    "api.openqxvCallback=function(key,message){logCallbacks();var result=true;"
    "if(key&&has(key)){result=callbacks[key](message);if(result)delete callbacks[key];}return result;};"
    "api.callbackProxy=function(key){if(key&&has(key)){var callback=callbacks[key];delete callbacks[key];"
    "callback(api.getRunOutput(key));}};"
    "api.openQXVComponent=function(args,callback){var key=null;"
    "if(callback){key=makeKey(OPEN);callbacks[key]=callback;}return api.internalOpenQXVComponent(args,key);};"
    "api.setSelection=function(args,callback){var key=null;"
    "if(callback){key=makeKey(SELECTION);callbacks[key]=callback;}return api.internalSetSel(args,key);};"
    "api.qx=function(command,form,callback){var key=null,fn=null;"
    "if(form){if(typeof form==='function'){fn=form;form=null;if(callback)return {error:'too many arguments'};}"
    "else{fn=callback;}}"
    "if(fn){key=makeKey(COMMAND);callbacks[key]=fn;}return api.internalrc(command,form,key);};"
    "function quoted(s){return s.indexOf(' ')>=0?'\"'+s+'\"':s;}"
    "function Map(s){if(arguments.length>1)throw 'too many arguments';this._map=[];this.map=[];"
    "if(s===undefined)return;if(typeof s==='string'){this.insert(s);return;}for(var i in s)this.insert(s[i]);}"
    "Map.prototype.join=function(map2){if(arguments.length>1)throw 'too many arguments';return Map.join(this,map2);};"
    "Map.prototype.translate=function(s,reverse){if(arguments.length>2)throw 'too many arguments';"
    "return api.mapapiTranslate(this._map,s,reverse===undefined?false:reverse);};"
    "Map.prototype.includes=function(s){return api.mapapiIncludes(this._map,s);};"
    "Map.prototype.clear=function(){this._map=[];this.map=[];return this;};"
    "Map.prototype.count=function(){return this.map.length;};"
    "Map.prototype.empty=function(){return this.map.length===0;};"
    "Map.prototype.insert=function(s1,s2){if(arguments.length>2)throw 'too many arguments';"
    "if(typeof s1!=='string')return this;if(s2!==undefined&&typeof s2!=='string')return this;var line;"
    "if(s2!==undefined){line=quoted(s1)+' '+quoted(s2);}"
    "else{var inside=false,at=-1;for(var i=0;i<s1.length;i++){var c=s1.charAt(i);"
    "if(c==='\"')inside=!inside;else if(c===' '&&!inside){at=i;break;}}"
    "line=at<0?s1+' '+s1:s1.substring(0,at)+' '+s1.substring(at+1);}"
    "this._map.push(line);this.map=api.mapapiDisambiguate(this._map);return this;};"
    "Map.prototype.reverse=function(){var l=this.left(),r=this.right(),m=new Map();"
    "for(var i=0;i<l.length;i++){var c=l[i].charAt(0);"
    "if(c==='-'||c==='+')m.insert(c+r[i],l[i].substring(1));else m.insert(r[i],l[i]);}return m;};"
    "Map.prototype.left=function(){return api.mapapiLeft(this._map);};"
    "Map.prototype.right=function(){return api.mapapiRight(this._map);};"
    "Map.join=function(m1,m2){if(arguments.length>2)throw 'too many arguments';var m=new Map();"
    "var lines=api.mapapiJoin(m1._map,m2._map);"
    "for(var i=0;i<lines.length;i++){m.map.push(lines[i]);m._map.push(lines[i]);}return m;};"
    "api.Map=Map;"
    "})()//";

// As a page's answer reads: true, a non-zero number, or a text but "",
// "0" and "false".
bool Truthy(const QVariant& value) {
  switch (value.userType()) {
    case QMetaType::Bool:
      return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
      return value.toDouble() != 0;
    case QMetaType::QString: {
      const QString text = value.toString();
      return !text.isEmpty() && text != QLatin1String("0") && text.compare(QLatin1String("false"), Qt::CaseInsensitive);
    }
    default:
      return false;
  }
}

}  // namespace

QString StrongBox::coreScript() { return QString::fromLatin1(kCoreScript); }

bool StrongBox::installInFrame(QWebFrame* frame) {
  if (!Applets::MayOfferJsApi(frame)) return false;
  frame->addToJavaScriptWindowObject(QLatin1String(kObjectName), this);
  if (frame->parentFrame())
    frame->evaluateJavaScript(QStringLiteral("window.qxFrameKeyPrefix='f%1.';").arg(++childFrames));
  frame->evaluateJavaScript(coreScript());
  frames.removeAll(QPointer<QWebFrame>());
  if (!frames.contains(frame)) frames.append(frame);
  return true;
}

QList<QWebFrame*> StrongBox::jsApiFrames() const {
  QList<QWebFrame*> out;
  for (const QPointer<QWebFrame>& f : frames)
    if (f && f->page() == mPage && Applets::MayOfferJsApi(f)) out << f.data();
  return out;
}

void StrongBox::runCallbackProxy(const QString& key, const QVariant& value) const {
  if (!mPage) return;
  deliveredOutputs.insert(key, value);
  // The key is a literal: a page's key is data, never script.
  const QString script = QStringLiteral("QXJsApi.callbackProxy('%1');").arg(encodeForJavaScript(key));
  QList<QWebFrame*> targets = jsApiFrames();
  if (targets.isEmpty()) targets << mPage->mainFrame();
  QPointer<const StrongBox> self(this);
  for (QWebFrame* frame : targets) {
    frame->evaluateJavaScript(script);
    if (!self) return;
  }
  deliveredOutputs.remove(key);
}

bool StrongBox::evaluateAnswer(const QString& script) const {
  if (!mPage) return true;
  return Truthy(mPage->mainFrame()->evaluateJavaScript(script));
}

bool StrongBox::rcfCallback(const QString& key, const QString& message) {
  return evaluateAnswer(
      QStringLiteral("QXJsApi.openqxvCallback('%1',%2);").arg(encodeForJavaScript(key), message));
}

bool StrongBox::rcfRemove(const QString& key) {
  return evaluateAnswer(QStringLiteral("QXJsApi.openqxvRemove('%1');").arg(encodeForJavaScript(key)));
}

bool StrongBox::internalOpenQXVComponent(const QString& cmd, const QString& key) {
  QString error;
  StrongBoxCallback* callback = key.isEmpty() ? nullptr : new StrongBoxCallback(this, key);
  Shell::Application* app = Shell::Application::dApp;
  const bool taken = app && app->runCommand(cmd, &error, callback);
  if (!taken) {
    // Nobody will report through it.
    delete callback;
    if (gCategory->passes(1)) DebugLog::Write(1, kCategory, error);
  }
  return taken;
}
