#pragma once

#include "support/FakeMessageBoxes.h"
#include "support/FakeSerialLine.h"

#include "common/Module1.h"
#include "mainmodel/LinkView.h"
#include "mainmodel/MainState.h"
#include "mainmodel/ReadingView.h"
#include "upslink/SerialCommandSink.h"
#include "upslink/UpsLink.h"

#include "mainmodel/MainControlNames.h"
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

namespace C = MainControl;

// Status bits as a reply carries them, bit 7 first, "1" for set.
inline QString statusChars(const UpsStatusBits &b)
{
    QString s;
    for (bool bit : {b.mainsFailed, b.batteryLow, b.bypass, b.upsFailed, b.standby, b.selfTest,
                     b.shutdownActive, b.beeperOn.value_or(false)})
        s += bit ? u'1' : u'0';
    return s;
}

// A main window's state as its load leaves it, the UPS line and the link, with
// every hook recorded.
struct LinkFixture
{
    explicit LinkFixture(int16_t upsPort = 0)
    {
        module1() = Module1{};
        module1().Settings[SettingsRecord::UpsPort] = upsPort;
        state.needles.recordRestingGeometry();
        // The window's part first, as the coordinator connects it.
        QObject::connect(&link, &UpsLink::replyDecoded, &readingView, &ReadingView::show);
        QObject::connect(&link, &UpsLink::linkLost, &linkView, &LinkView::showLinkLost);
        QObject::connect(&link, &UpsLink::replyDecoded, [this](const UpsReading &r) {
            readings.append(r);
            if (r.kind == UpsReading::Kind::Status)
                powerSteps.append(statusChars(r.status));
        });
        QObject::connect(&link, &UpsLink::linkLost, [this] { ++linkLosses; });
        QObject::connect(&link, &UpsLink::polled, [this] {
            connectTextAtRefresh.append(state.controls.text(C::lblConnect));
        });
    }
    ~LinkFixture() { module1() = Module1{}; }

    QString text(const ControlName &name) const { return state.controls.text(name); }
    QString value(int i) const { return text(C::Label2[i]); }
    QStringList values() const
    {
        QStringList v;
        for (int i = 0; i < 6; ++i)
            v << value(i);
        return v;
    }
    QList<int> needles() const
    {
        QList<int> n;
        for (int i = 0; i < 6; ++i)
            n << state.needles.value(i);
        return n;
    }
    int writesOf(const QByteArray &bytes) const { return int(line.writes.count(bytes)); }
    // One status reply decoded, all normal: the link counts as connected.
    void connectLink()
    {
        link.receive(SerialLine::comEvReceive, "(220.0 000.0 220.0 045 50.0 2.25 25.0 00000000\r");
        readings.clear();
        powerSteps.clear();
    }

    MainState state;
    FakeSerialLine line;
    SerialCommandSink commands{line};
    FakeMessageBoxes boxes;
    int linkLosses = 0;
    QList<UpsReading> readings;
    QStringList powerSteps; // the status bits of each status reply, bit 7 first
    QStringList connectTextAtRefresh;
    UpsLink link{line, commands};
    ReadingView readingView{state};
    LinkView linkView{state, link.linkState()};
};

inline QByteArray fixtureBytes(const char *name)
{
    QFile f(QStringLiteral(KESTREL_TEST_DATA "/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return f.readAll();
}

// A status reply in the UPS's layout: "(" and seven fields separated by blanks, then CR.
inline QByteArray makeStatusReply(const char *vin, const char *vout, const char *load,
                                  const char *freq, const char *cell, const char *temp,
                                  const char *bits = "00000000")
{
    return QByteArray("(") + vin + " 000.0 " + vout + ' ' + load + ' ' + freq + ' ' + cell + ' ' +
           temp + ' ' + bits + '\r';
}
