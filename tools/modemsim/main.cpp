/*
 * Turns the command line into the settings of a ModemShell and runs the event loop around it. Bad
 * arguments end the program with 2 before the shell exists, and a shell that fails to start
 * supplies its own exit code.
 */
#include "ModemShell.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kestrel-modemsim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Simulated modem on a pseudo-terminal; prints the terminal's path first."));
    parser.addHelpOption();
    const QCommandLineOption link(QStringLiteral("link"),
                                  QStringLiteral("Also make a symbolic link at <path>."),
                                  QStringLiteral("path"));
    const QCommandLineOption results(
        QStringLiteral("results"),
        QStringLiteral("Result of each dial in turn: word[@seconds],... with the words ok, busy, "
                       "busy-only, no-carrier, no-dialtone, no-answer, silent."),
        QStringLiteral("list"));
    const QCommandLineOption log(QStringLiteral("log"),
                                 QStringLiteral("Append the line traffic to <file>."),
                                 QStringLiteral("file"));
    parser.addOptions({link, results, log});
    // parse() only reports errors, where process() would print and exit by itself; this keeps the
    // message prefix and the exit code 2 in our hands.
    if (!parser.parse(QCoreApplication::arguments()) || !parser.positionalArguments().isEmpty()) {
        // An empty errorText() means the options were fine and a stray word was the trouble; only
        // the first one is named.
        const QString error = parser.errorText().isEmpty()
                                  ? QStringLiteral("unexpected argument %1")
                                        .arg(parser.positionalArguments().value(0))
                                  : parser.errorText();
        std::fprintf(stderr, "kestrel-modemsim: %s\n", error.toLocal8Bit().constData());
        return 2;
    }
    // parse() does not act on --help, so it is handled here; showHelp() exits and does not return.
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);

    // The values are matched by position, and an option not given arrives as an empty string.
    ModemShell shell({parser.value(link), parser.value(results), parser.value(log)});
    if (const auto failed = shell.start())
        return *failed;
    return QCoreApplication::exec();
}
