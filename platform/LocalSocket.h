#pragma once

#include <QString>

// Local stream sockets by path, for the network protocol between the programs of one machine.

// A new socket (close-on-exec, and non-blocking when asked) connected to `path`, or -1 with
// `error` saying why. A local socket connects at once or not at all.
int connectLocalSocket(const QString &path, bool nonBlocking, QString *error);
// A new non-blocking socket bound to `path` and listening, or -1 with `error` saying why.
int listenLocalSocket(const QString &path, QString *error);
