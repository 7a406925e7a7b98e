// The "db" debug area of the database engine: callers test the level and
// only then build a trace line.

#ifndef QX_SERVER_DB_DBDEBUG_H
#define QX_SERVER_DB_DBDEBUG_H

int DbDebugLevel();
void DbDebugPrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

#endif
