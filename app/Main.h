#pragma once

// The process entry: start-up in its order, the event loop, the end of the run.
int Main(int argc, char **argv);
