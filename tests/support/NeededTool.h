#pragma once

#include <QByteArray>
#include <QTest>
#include <QtGlobal>

#include <cstdio>

// A test that needs an outside program skips where the program is missing, so that a machine
// without it still runs the rest. CI (CI=true) has run tools/setup.sh, which installs every
// such program: there a missing one is a broken set-up, and the test fails instead of passing
// as skipped.
namespace NeededTool {

inline bool inCi()
{
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

// What the test reports: the program and the Debian package it comes in.
inline QByteArray missing(const char *tool, const char *package)
{
    QByteArray text = QByteArray(tool) + " is not installed (Debian package " + package +
                      "; bash tools/setup.sh installs it)";
    if (inCi())
        text += ", and CI=true: the test fails where it would skip elsewhere";
    return text;
}

// CTest's skip code for a test that is its own main(); set SKIP_RETURN_CODE to it.
constexpr int SkipExitCode = 77;

// For a test that is its own main(): prints the message and gives the exit code, the skip
// code or, in CI, a failure.
inline int exitCode(const char *tool, const char *package)
{
    std::fprintf(stderr, "%s: %s\n", inCi() ? "FAIL" : "SKIP", missing(tool, package).constData());
    return inCi() ? 1 : SkipExitCode;
}

} // namespace NeededTool

// Ends the test function because `tool` (of Debian package `package`) is missing: a skip, or
// a failure in CI.
#define SKIP_MISSING_TOOL(tool, package)                                                           \
    do {                                                                                           \
        const QByteArray neededToolText = NeededTool::missing(tool, package);                      \
        if (NeededTool::inCi())                                                                    \
            QFAIL(neededToolText.constData());                                                     \
        QSKIP(neededToolText.constData());                                                         \
    } while (false)
