#include "platform/AnsiCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

// Created by name: Qt's ICU backend knows GBK although encodingForName does not list it.
QByteArray toAnsi(const QString &text)
{
    QStringEncoder encoder("GBK");
    if (!encoder.isValid())
        return text.toLatin1();
    return encoder.encode(text);
}

QString fromAnsi(const QByteArray &bytes)
{
    QStringDecoder decoder("GBK");
    if (!decoder.isValid())
        return QString::fromLatin1(bytes);
    return decoder.decode(bytes);
}
