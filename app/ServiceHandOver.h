#pragma once

// Whether the command line asks for the service (--service).
bool wantsService(int argc, char **argv);
// Replaces this process with kestrel-monitor-service beside it, with the same arguments, so that
// the service never maps the window libraries. Returns only on failure, with the exit code.
int handOverToService(char **argv);
