#pragma once

#include <QString>

// The first steps of a run that keeps files: the GBK codec is there, the program folder exists
// (made when missing) and is set as the program's. False, with a message on stderr, when the run
// cannot go on.
bool startInProgramFolder(const QString &folder);
