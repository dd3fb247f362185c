/*
 * Declares the options, lets QCommandLineParser read the arguments and copies the outcome into a
 * CommandLine. setApplicationNames has to run before parse, because --version prints the name and
 * version it sets.
 */
#include "app/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

CommandLine CommandLine::parse(const QStringList &arguments, const Texts &texts,
                               const QString &defaultFolder)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(texts.description);
    parser.addHelpOption();
    parser.addVersionOption();
    // The desktop program hands --service over before parsing (main.cpp); it is listed for
    // --help, and the service takes it as its own.
    const QCommandLineOption serviceOption(QStringLiteral("service"), texts.service);
    // The value name makes this option take an argument; the others are plain switches.
    const QCommandLineOption folderOption(QStringLiteral("program-folder"), texts.programFolder,
                                          QStringLiteral("DIR"));
    const QCommandLineOption statusOption(QStringLiteral("status"), texts.status);
    const QCommandLineOption checkShutdownOption(
        QStringLiteral("check-shutdown"),
        QStringLiteral("Print what a shutdown would do on this machine, without doing it; exit 1 "
                       "when the power-off would fail."));
    parser.addOptions({serviceOption, folderOption, statusOption, checkShutdownOption});
    parser.process(arguments); // handles --help and --version itself

    CommandLine line;
    // A relative folder is resolved against the current directory now, so a later change of
    // directory does not move it: `--program-folder data` started in /srv gives /srv/data.
    line.programFolder =
        QDir(parser.isSet(folderOption) ? parser.value(folderOption) : defaultFolder)
            .absolutePath();
    line.status = parser.isSet(statusOption);
    line.checkShutdown = parser.isSet(checkShutdownOption);
    return line;
}

// These are static setters, so this may be called before the application object exists.
void setApplicationNames()
{
    QCoreApplication::setApplicationName(QStringLiteral("kestrel-monitor"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KESTREL_VERSION));
}
