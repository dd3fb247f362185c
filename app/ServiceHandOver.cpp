/*
 * Checks the raw arguments for the service option and replaces the running process through execv,
 * with the service program or with this same executable again. A successful execv does not return,
 * so the lines after it are the failure path: a journal line with errno's text, then exit code 1.
 */
#include "app/ServiceHandOver.h"

#include "platform/JournalLine.h"

#include <QString>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

bool wantsService(int argc, char **argv)
{
    // Options end at "--", so "-- --service" does not ask for the service.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            break;
        if (std::strcmp(argv[i], "--service") == 0)
            return true;
    }
    return false;
}

int handOverToService(char **argv)
{
    // The executable's own folder, not argv[0]'s: a link in /usr/bin points into the install
    // folder.
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        writeJournalLine(Priority::Err, QStringLiteral("cannot find the service program: %1")
                                            .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return 1;
    }
    // readlink writes no terminating zero, so the string is built from the length it returned.
    std::string path(self, std::size_t(n));
    // The last slash is kept: /opt/k/app gives /opt/k/kestrel-monitor-service.
    path = path.substr(0, path.rfind('/') + 1) + "kestrel-monitor-service";
    ::execv(path.c_str(), argv);
    writeJournalLine(Priority::Err, QStringLiteral("cannot start %1: %2")
                                        .arg(QString::fromLocal8Bit(path.c_str()),
                                             QString::fromLocal8Bit(std::strerror(errno))));
    return 1;
}

int restartProgram(const std::vector<std::string> &arguments)
{
    // These pointers borrow the strings in `arguments`, and execv needs the null at the end.
    std::vector<char *> argv;
    for (const std::string &a : arguments)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    // Buffered output would be lost when the process image is replaced.
    std::fflush(stdout);
    std::fflush(stderr);
    ::execv("/proc/self/exe", argv.data());
    writeJournalLine(
        Priority::Err,
        QStringLiteral("cannot start again: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    return 1;
}
