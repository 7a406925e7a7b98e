// What the admin command's import shares with its tests. Stateless.

#ifndef QX_SERVER_RH_RHADMIN_H
#define QX_SERVER_RH_RHADMIN_H

class StrPtr;

// The records an import commits at a time: the client's "line" when it is
// a positive number, else 5000.
int AdminImportBatchSize(const StrPtr* line);

#endif
