#include "platform/AnsiCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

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

} // namespace

QByteArray toAnsi(const QString &text)
{
    QStringEncoder &e = encoder();
    if (!e.isValid())
        return text.toLatin1();
    return e.encode(text);
}

QString fromAnsi(const QByteArray &bytes)
{
    QStringDecoder &d = decoder();
    if (!d.isValid())
        return QString::fromLatin1(bytes);
    return d.decode(bytes);
}

bool ansiCodecAvailable()
{
    return encoder().isValid() && decoder().isValid();
}
