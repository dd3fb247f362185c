/*
 * Reads the link, script and log options, passes them to a SimShell and runs the event loop. The
 * shell starts before the loop, and an exit code from start ends the program without entering it.
 */
#include "SimShell.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kestrel-upssim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Simulated UPS on a pseudo-terminal; prints the terminal's path first."));
    parser.addHelpOption();
    const QCommandLineOption link(QStringLiteral("link"),
                                  QStringLiteral("Also make a symbolic link at <path>."),
                                  QStringLiteral("path"));
    const QCommandLineOption script(QStringLiteral("script"),
                                    QStringLiteral("Timeline of events to play."),
                                    QStringLiteral("file"));
    const QCommandLineOption log(QStringLiteral("log"),
                                 QStringLiteral("Append the line traffic to <file>."),
                                 QStringLiteral("file"));
    parser.addOptions({link, script, log});
    // An empty error text means that parsing succeeded and a positional argument is to blame, so
    // there is one to name.
    if (!parser.parse(QCoreApplication::arguments()) || !parser.positionalArguments().isEmpty()) {
        const QString error = parser.errorText().isEmpty()
                                  ? QStringLiteral("unexpected argument %1")
                                        .arg(parser.positionalArguments().value(0))
                                  : parser.errorText();
        std::fprintf(stderr, "kestrel-upssim: %s\n", error.toLocal8Bit().constData());
        return 2;
    }
    // showHelp ends the process. It comes after the check above, so a bad option beside --help is
    // still reported as an error.
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);

    // Options not given arrive as empty strings. The shell is declared after app and so is
    // destroyed before it.
    SimShell shell({parser.value(link), parser.value(script), parser.value(log)});
    if (const auto failed = shell.start())
        return *failed;
    return QCoreApplication::exec();
}
