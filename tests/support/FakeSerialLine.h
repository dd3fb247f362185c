#pragma once

#include "platform/SerialLine.h"

#include <QList>

// Records what the logic writes; open or closed as the test says.
class FakeSerialLine final : public SerialLine
{
public:
    bool portOpen() const override { return open; }
    bool output(const QByteArray &bytes) override
    {
        if (!open)
            return false;
        writes.append(bytes);
        return true;
    }

    bool open = true;
    QList<QByteArray> writes;
};
