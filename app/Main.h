#pragma once

// The process entry: start-up in its order, the event loop, the end of the run. `restart`, when
// given, is set when the run ended to start again: a service came or went on this machine.
int Main(int argc, char **argv, bool *restart = nullptr);
