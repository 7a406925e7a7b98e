// The seeded server of the wizard's road against the built qxd: users u1
// and u2, the stream depot "streams" with //streams/main, its development
// stream dev and dev's virtual stream v, the classic workspace ws1 of u1
// and ws2 of u2 on //streams/dev; the store is connected as u1.

#ifndef QX_TESTS_DESKTOP_OBJ_TESTUTIL_SPECSQXD_H
#define QX_TESTS_DESKTOP_OBJ_TESTUTIL_SPECSQXD_H

#include <string>
#include <vector>

#include "tests/desktop/obj/testutil_stashqxd.h"

class SeededSpecsTest : public StashOnQxdTest {
 protected:
  void SetUp() override {
    QxdTest::SetUp();
    for (const char* user : {"u1", "u2"}) {
      QxOptions o;
      o.user = user;
      ASSERT_EQ(Qx({"counters"}, o).status, 0);
    }
    Input({"depot", "-i"}, "Depot: streams\nType: stream\nMap: streams/...\n");
    Input({"stream", "-i"}, "Stream: //streams/main\nOwner: u1\nName: main\nParent: none\nType: mainline\n"
                            "Paths:\n\tshare ...\n");
    Input({"stream", "-i"}, "Stream: //streams/dev\nOwner: u1\nName: dev\nParent: //streams/main\n"
                            "Type: development\nPaths:\n\tshare ...\n");
    Input({"stream", "-i"}, "Stream: //streams/v\nOwner: u1\nName: v\nParent: //streams/dev\nType: virtual\n"
                            "Paths:\n\tshare ...\n");
    Input({"client", "-i"}, "Client: ws1\nOwner: u1\nRoot: /tmp/ws1root\nView:\n\t//depot/... //ws1/...\n", "ws1");
    Input({"client", "-i"}, "Client: ws2\nOwner: u2\nRoot: /tmp/ws2root\nStream: //streams/dev\n", "ws2");
    ASSERT_TRUE(ConnectStash("u1"));
  }
  void Input(const std::vector<std::string>& command, const char* form, const char* client = "ws") {
    QxOptions o;
    o.user = "u1";
    o.client = client;
    o.input = form;
    o.streams = true;
    QxResult r = Qx(command, o);
    ASSERT_EQ(r.status, 0) << r.err << r.out;
  }
};

#endif
