#pragma once

// The application closer that the shutdown sequence runs as exit.exe: asks the session's
// application windows to close, waits for them as long as the monitor allows, records in
// SaverApp.INI which ones closed and names on its output those still open. Always ends with 0
// unless the record could not be written.
int closerMain(int argc, char **argv);
