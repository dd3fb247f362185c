#pragma once

#include <QString>
#include <QStringList>

// The options both programs take (the desktop program and the service), with the words each
// program uses for them in --help.
struct CommandLine
{
    // The help texts of one program.
    struct Texts
    {
        QString description;
        QString service;       // --service
        QString programFolder; // --program-folder DIR
        QString status;        // --status
    };

    QString programFolder; // absolute; `defaultFolder` when none was given
    bool status = false;
    bool checkShutdown = false;

    // Parses `arguments` (the program's name first); --help and --version are answered here and
    // end the process, as does an option it does not know.
    static CommandLine parse(const QStringList &arguments, const Texts &texts,
                             const QString &defaultFolder);
};

// The names --version and the status socket go by, the same for both programs.
void setApplicationNames();
