// qxd's command line: reads the options and the environment, runs one
// maintenance mode and returns its exit status, or serves (passes of the
// server start) until stopped. Fatal start-up errors end the process.

#ifndef QX_SERVER_RH_RHMAIN_H
#define QX_SERVER_RH_RHMAIN_H

class StrBuf;

int QxdMain(int argc, char** argv);

// The texts of -h and -V.
void QxdUsageText(StrBuf& out);
void QxdVersionText(StrBuf& out);

#endif
