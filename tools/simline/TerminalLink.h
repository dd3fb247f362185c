#pragma once

#include <QString>

// The --link option of the simulators: a symbolic link at a fixed path to a terminal whose
// name changes from run to run, removed again at exit.
class TerminalLink
{
public:
    TerminalLink() = default;
    ~TerminalLink() { remove(); }
    TerminalLink(const TerminalLink &) = delete;
    TerminalLink &operator=(const TerminalLink &) = delete;

    // An old symbolic link at linkPath is replaced; any other file there is refused.
    bool make(const QString &linkPath, const QString &target, QString *error);
    // Leaves the path alone if someone has pointed it elsewhere meanwhile.
    void remove();

private:
    QString m_linkPath;
    QString m_target;
    bool m_made = false;
};
