#include "platform/AnsiCodec.h"

#include <QDir>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <cerrno>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Made once per thread: creating an ICU converter costs more than converting a log line.
// Stateless, so a character cut at the end of one call never joins the next call's bytes.
// Created by name: Qt's ICU backend knows GBK although encodingForName does not list it.
QStringEncoder &encoder()
{
    thread_local QStringEncoder e("GBK", QStringConverter::Flag::Stateless);
    return e;
}

QStringDecoder &decoder()
{
    thread_local QStringDecoder d("GBK", QStringConverter::Flag::Stateless);
    return d;
}

// GBK keeps ASCII as it is: such text needs no converter, so a program that only meets ASCII
// never loads the ICU converter tables.
bool isAscii(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

bool isAscii(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char b) { return uchar(b) < 0x80; });
}
} // namespace

QByteArray toAnsi(const QString &text)
{
    if (isAscii(text))
        return text.toLatin1();
    QStringEncoder &e = encoder();
    if (!e.isValid())
        return text.toLatin1();
    return e.encode(text);
}

QString fromAnsi(const QByteArray &bytes)
{
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    QStringDecoder &d = decoder();
    if (!d.isValid())
        return QString::fromLatin1(bytes);
    return d.decode(bytes);
}

bool ansiCodecAvailable()
{
    return encoder().isValid() && decoder().isValid();
}

bool ansiCodecAvailableApart()
{
    // A fork is only safe while no other thread could hold a lock the child would need.
    const bool onlyThread = QDir(QStringLiteral("/proc/self/task"))
                                .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                                .size() == 1;
    if (!onlyThread)
        return ansiCodecAvailable();
    const pid_t child = fork();
    if (child < 0)
        return ansiCodecAvailable();
    if (child == 0)
        _exit(ansiCodecAvailable() ? 0 : 1);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return ansiCodecAvailable();
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
