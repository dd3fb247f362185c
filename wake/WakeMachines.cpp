/*
 * Keeps the list of machines to wake in a small text file, one per line, and formats a machine for
 * the log. save writes the form that load reads, so a change to one needs the same change in the
 * other.
 */
#include "wake/WakeMachines.h"

#include "platform/AtomicFile.h"

#include <QFile>

namespace {

constexpr qint64 MaxFileBytes = 256 * 1024;

} // namespace

QString WakeMachine::text() const
{
    if (address.isNull())
        return mac.text();
    return QStringLiteral("%1 (%2)").arg(mac.text(), address.toString());
}

namespace WakeMachines {

QString fileName()
{
    return QStringLiteral("wake.machines");
}

QList<WakeMachine> load(const QString &path)
{
    QList<WakeMachine> machines;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return machines;
    for (const QByteArray &line : file.read(MaxFileBytes).split('\n')) {
        // Exactly two words make a machine; the empty piece after the final newline has one and is
        // skipped.
        const QList<QByteArray> words = line.split(' ');
        if (words.size() != 2)
            continue;
        const auto mac = MacAddress::parse(QString::fromLatin1(words[0]));
        if (!mac)
            continue;
        WakeMachine machine{*mac, QHostAddress()};
        if (words[1] != "-")
            machine.address = QHostAddress(QString::fromLatin1(words[1]));
        machines << machine;
    }
    return machines;
}

bool save(const QString &path, const QList<WakeMachine> &machines, QString *error)
{
    // An empty list is stored as no file at all, and a file already missing counts as success.
    // `error` is written without a null check, so it must point to a string.
    if (machines.isEmpty()) {
        if (!QFile::exists(path) || QFile::remove(path))
            return true;
        *error = QStringLiteral("%1 could not be removed").arg(path);
        return false;
    }
    QByteArray bytes;
    for (const WakeMachine &m : machines) {
        bytes += m.mac.text().toLatin1() + ' ';
        bytes += m.address.isNull() ? QByteArray("-") : m.address.toString().toLatin1();
        bytes += '\n';
    }
    return replaceFileAtomically(path, bytes, error);
}

} // namespace WakeMachines
