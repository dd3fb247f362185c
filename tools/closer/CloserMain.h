#pragma once

// The application closer that the shutdown sequence runs as exit.exe: asks the session's
// application windows to close, waits for them a bounded time and records in SaverApp.INI
// which ones closed. Always ends with 0 unless the record could not be written.
int closerMain(int argc, char **argv);
