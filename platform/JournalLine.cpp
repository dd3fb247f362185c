#include "platform/JournalLine.h"

#include <QByteArray>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

bool standardErrorIsJournal()
{
    // "DEVICE:INODE", both decimal (sd_journal_stream_fd(3)); a child whose standard error was
    // redirected elsewhere inherits the variable, so the descriptor itself is compared.
    const char *stream = std::getenv("JOURNAL_STREAM");
    if (!stream || !*stream)
        return false;
    const QList<QByteArray> parts = QByteArray(stream).split(':');
    if (parts.size() != 2)
        return false;
    bool deviceOk = false;
    bool inodeOk = false;
    const qulonglong device = parts[0].toULongLong(&deviceOk);
    const qulonglong inode = parts[1].toULongLong(&inodeOk);
    struct stat st
    {
    };
    if (!deviceOk || !inodeOk || ::fstat(STDERR_FILENO, &st) != 0)
        return false;
    return qulonglong(st.st_dev) == device && qulonglong(st.st_ino) == inode;
}

void writeJournalLine(Priority priority, const QString &text)
{
    const QByteArray prefix = standardErrorIsJournal()
                                  ? QByteArray("<") + QByteArray::number(int(priority)) + '>'
                                  : QByteArray("kestrel-monitor: ");
    // The journal takes each line as an entry of its own: each needs its priority.
    QByteArray out;
    for (const QByteArray &line : text.toUtf8().split('\n'))
        out += prefix + line + '\n';
    std::fwrite(out.constData(), 1, size_t(out.size()), stderr);
    std::fflush(stderr);
}
