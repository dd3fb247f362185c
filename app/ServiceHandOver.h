#pragma once

#include <string>
#include <vector>

// Whether the command line asks for the service (--service).
bool wantsService(int argc, char **argv);
// Replaces this process with kestrel-monitor-service beside it, with the same arguments, so that
// the service never maps the window libraries. Returns only on failure, with the exit code.
int handOverToService(char **argv);
// Replaces this process with a new run of the same program and arguments (the desktop program
// handing over to a service that came, or taking over from one that went). Returns only on
// failure, with the exit code.
int restartProgram(const std::vector<std::string> &arguments);
