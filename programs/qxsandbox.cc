// qxsandbox, the broker of a private local sandbox server.
#include "sandbox/app/brokermain.h"

int main(int argc, char** argv) { return Sand::BrokerMain(argc, argv); }
