#pragma once
// The named pipes through which the offices are reached. An office listens on a pipe as a
// socket file in the temporary folder that any local user could have made first; a pipe that is
// not this user's own is never talked to, or its owner could hold every call for as long as
// they liked and read what the program sends.

#include <QString>

enum class PipeOwner { Missing, ThisUser, Someone };

// The pipe name in a UNO URL ("uno:pipe,name=NAME;urp;..."); empty for any other connection.
QString PipeNameOf(const QString& unoUrl);

// The socket file of the office pipe `name` of this user, where the office's runtime makes it.
QString PipeSocketPath(const QString& name);

// Whether the socket of pipe `name` exists, and whether it is a socket of this user.
PipeOwner OwnerOfPipe(const QString& name);

// What the user is told when the socket of pipe `name` belongs to someone else.
QString ForeignPipeMessage(const QString& name);

// A pipe name for the user's own office during this run of the program: nobody else can guess
// it, so nobody can take it first.
QString EditingOfficePipeName();
