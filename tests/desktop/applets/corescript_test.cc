// The core script around QXJsApi: keys, the run wrapper's argument forms,
// component callbacks, the selection event, and callbacks of a child frame.

#include <gtest/gtest.h>

#include <QWebFrame>

#include "desktop/applets/qxwebpage.h"
#include "desktop/applets/strongbox.h"
#include "tests/desktop/applets/testutil_applets.h"

namespace {

using AppletsTest::Eval;

// Each test starts with a wrapper around callbackProxy that notes every key in seen and then calls
// the real one, so delivery goes on as before.
class CoreScriptTest : public AppletsTest::PageFixture {
 protected:
  void SetUp() override {
    PageFixture::SetUp();
    // A failed ASSERT in the base SetUp returns only from there; without this check the script
    // would run on a page that may not be ready.
    if (HasFatalFailure()) return;
    Eval(page, "window.seen = []; var proxy = QXJsApi.callbackProxy;"
                "QXJsApi.callbackProxy = function(k) { seen.push(k); proxy(k); };");
  }
  // Evaluates the condition again and again while events are handled, since callbacks with results
  // arrive only after the script that asked has returned.
  bool waitFor(const QString& condition, QWebFrame* frame = nullptr) {
    return QxTest::WaitUntil([&] { return Eval(page, condition, frame).toBool(); });
  }

};

TEST_F(CoreScriptTest, OneCounterNumbersTheKeysOfEveryKind) {
  // Three calls of different kinds share one counter and take command0, setSelection1 and
  // openQXV2. The try lets the script reach the third call even if setSelection throws.
  Eval(page, "QXJsApi.qx('info', function(r) { window.got = r; });"
              "try { QXJsApi.setSelection(['a'], function() {}); } catch (e) {}"
              "window.opened = QXJsApi.openQXVComponent('x', function() { return true; });");
  EXPECT_FALSE(Eval(page, "opened").toBool()) << "the desktop program takes no component command";
  // openqxvRemove tells whether the key was held. It finds the callbacks of setSelection and of
  // the declined opening, so neither was dropped by itself, and it serves keys of every kind.
  EXPECT_TRUE(Eval(page, "QXJsApi.openqxvRemove('setSelection1')").toBool());
  EXPECT_TRUE(Eval(page, "QXJsApi.openqxvRemove('openQXV2')").toBool());
  ASSERT_TRUE(waitFor("window.got !== undefined"));
  EXPECT_EQ(Eval(page, "seen.join(',')").toString(), "command0");
  EXPECT_EQ(Eval(page, "got.size").toInt(), 0);
}

TEST_F(CoreScriptTest, TheRunWrapperTellsFormFromCallback) {
  // Two functions fit no form, so the wrapper answers at once with an error and the command never
  // reaches the server.
  EXPECT_EQ(Eval(page, "JSON.stringify(QXJsApi.qx('info', function() {}, function() {}))").toString(),
            "{\"error\":\"too many arguments\"}");
  EXPECT_TRUE(context()->records.isEmpty()) << "nothing scheduled";

  // With null in second place the call returns its result directly and the function after it does
  // not run: called is still 0 here, and reaches 1 only through the later call.
  EXPECT_EQ(Eval(page, "window.called = 0; var r = QXJsApi.qx('info', null, function() { called++; });"
                        "JSON.stringify(r)")
                .toString(),
            "{\"data\":[],\"size\":0}");
  ASSERT_EQ(context()->records.size(), 1);
  EXPECT_EQ(Eval(page, "JSON.stringify(QXJsApi.qx('info'))").toString(), "{\"data\":[],\"size\":0}");

  // With a function in second place the call returns nothing, which reads as an empty string, and
  // the result comes later through the function.
  EXPECT_EQ(Eval(page, "QXJsApi.qx('info', function(r) { called++; window.later = r; })").toString(), "");
  ASSERT_TRUE(waitFor("window.later !== undefined"));
  EXPECT_EQ(Eval(page, "JSON.stringify(later)").toString(), "{\"data\":[],\"size\":0}");
  EXPECT_EQ(Eval(page, "called").toInt(), 1);
  // One record for each of the three valid calls; the one with too many arguments added none.
  EXPECT_EQ(context()->records.size(), 3);
}

TEST_F(CoreScriptTest, AComponentCallbackStaysUntilItAnswersTrue) {
  Eval(page, "window.messages = []; window.answer = false;"
              "QXJsApi.openQXVComponent('x', function(m) { messages.push(m); return answer; });");
  // The result tells the caller whether the callback is finished. The page's function returned
  // false, so the key stays and takes the next message.
  EXPECT_FALSE(Eval(page, "QXJsApi.openqxvCallback('openQXV0', 'one')").toBool());
  Eval(page, "answer = true;");
  EXPECT_TRUE(Eval(page, "QXJsApi.openqxvCallback('openQXV0', 'two')").toBool());
  EXPECT_EQ(Eval(page, "messages.join(',')").toString(), "one,two");
  // An unknown key counts as finished, so a caller with a leftover key stops reporting. The
  // message reaches no function, and the count stays at 2.
  EXPECT_TRUE(Eval(page, "QXJsApi.openqxvCallback('openQXV0', 'three')").toBool()) << "an unknown key";
  EXPECT_EQ(Eval(page, "messages.length").toInt(), 2);
  EXPECT_FALSE(Eval(page, "QXJsApi.openqxvRemove('openQXV0')").toBool());
  // The names toString and hasOwnProperty exist on every plain object, so a lookup that did not
  // ask for own entries would take them for callbacks.
  EXPECT_FALSE(Eval(page, "QXJsApi.openqxvRemove('toString')").toBool()) << "no key reaches Object's methods";
  EXPECT_TRUE(Eval(page, "QXJsApi.openqxvCallback('hasOwnProperty', 1)").toBool());
}

TEST_F(CoreScriptTest, TheSelectionEventCarriesTheAddresses) {
  // Dispatching an event runs its listeners before it returns, so event1 is set by the end of this
  // script and no waiting is needed.
  Eval(page, "document.addEventListener('qxselection', function(e) {"
              " window.event1 = {data: e.customData, bubbles: e.bubbles, cancelable: e.cancelable}; });"
              "QXJsApi.selectionEvent(['a']);");
  EXPECT_EQ(Eval(page, "JSON.stringify(event1)").toString(),
            "{\"data\":[\"a\"],\"bubbles\":true,\"cancelable\":true}");
}

TEST_F(CoreScriptTest, AChildFrameAndTheMainFrameEachGetTheirOwnRecord) {
  ASSERT_TRUE(AppletsTest::SetHtml(page, "<html><body><iframe srcdoc=\"child\"></iframe></body></html>"));
  ASSERT_EQ(page->mainFrame()->childFrames().size(), 1);
  QWebFrame* child = page->mainFrame()->childFrames().first();
  // The child frame may get its QXJsApi later than the main frame, so the test waits before it
  // runs a script there.
  ASSERT_TRUE(QxTest::WaitUntil([&] { return Eval(page, "typeof QXJsApi.qx", child).toString() == "function"; }));
  context()->script("info", FakeContext::Answer{{{{"who", "the server"}}}, {}});
  // This page is a new document, so the recording wrapper is put in again, this time in both
  // frames, each with lists of its own.
  const QString start = "window.got = []; window.keys = []; var proxy = QXJsApi.callbackProxy;"
                        "QXJsApi.callbackProxy = function(k) { keys.push(k); proxy(k); };"
                        "QXJsApi.qx('info', function(r) { got.push(r.data[0].who); });";
  Eval(page, start);
  // Both frames count from 0, and the prefix f1. keeps the child's key apart from the main frame's
  // command0.
  Eval(page, start, child);
  ASSERT_TRUE(waitFor("got.length === 1"));
  ASSERT_TRUE(waitFor("got.length === 1", child));
  // After one more delivery each list must still hold a single entry, so no callback has run
  // twice.
  ASSERT_TRUE(context()->deliver());
  EXPECT_EQ(Eval(page, "got.join(',')").toString(), "the server");
  EXPECT_EQ(Eval(page, "got.join(',')", child).toString(), "the server");
  // Each delivery reaches both frames; only the key's owner answers.
  EXPECT_EQ(Eval(page, "keys.sort().join(',')").toString(), "command0,f1.command0");
  // The keys are sorted because the order in which the two answers arrive is not part of the
  // check.
  EXPECT_EQ(Eval(page, "keys.sort().join(',')", child).toString(), "command0,f1.command0");
}

}  // namespace
