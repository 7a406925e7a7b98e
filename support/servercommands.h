// The commands qxd runs, each by the name a client sends after "user-":
// the command it runs as, and the flags its handler parses (an option
// string of Options::Parse). qxd's handlers parse their flags from this
// table, so it is the server's own option table; a program that judges a
// command line before it goes to the server (the applets' policy) reads
// it the same way. A command with sub-commands has a row per sub-command,
// named by the command, a blank and the word ("monitor show"). Constant
// data, any thread.

#ifndef QX_SUPPORT_SERVERCOMMANDS_H
#define QX_SUPPORT_SERVERCOMMANDS_H

struct ServerCommand {
  // "changelist"; "monitor show" for a sub-command.
  const char* name;
  // The command it runs as: itself, or for another name of a command
  // (same handler, same flags, same behaviour) that command.
  const char* command;
  // What its handler parses; null when it reads no flags, so that every
  // word is an argument.
  const char* flags;
};

// Every command and sub-command, ordered by name; ended by a row whose
// name is null.
extern const ServerCommand kServerCommands[];

// The row of the name (case-sensitive); null when qxd runs no such command.
const ServerCommand* FindServerCommand(const char* name);

// The option string of a name the table holds; "" for one it does not.
const char* ServerCommandFlags(const char* name);

#endif
