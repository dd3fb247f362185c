#pragma once

#include "config/SettingsRecord.h"

#include <QByteArray>
#include <QString>

// What the writer child and the test that kills it agree on: two versions of each file, written
// in turn, and the log record of each round.
namespace MidWriteFiles {

// Large enough that a write takes a while, so the kills land inside writes too.
inline QByteArray atomicVersion(int version)
{
    return QByteArray(256 * 1024, version == 0 ? 'a' : 'b') + QByteArray::number(version);
}

inline SettingsRecord settingsVersion(int version)
{
    SettingsRecord record;
    record[SettingsRecord::UpsPort] = int16_t(version + 1);
    record[SettingsRecord::BattLifeMin] = int16_t(10 + version);
    record.PhoneNumber = QString(version == 0 ? 2000 : 3000, version == 0 ? u'1' : u'2');
    return record;
}

inline QString profileValue(int version)
{
    return QString(version == 0 ? 1500 : 2500, version == 0 ? u'x' : u'y');
}

constexpr qsizetype RecordBytes = 1024;

// A fixed-size record: a start mark, the round, padding and CR LF.
inline QByteArray logRecord(qint64 round)
{
    QByteArray record = "<" + QByteArray::number(round) + ">";
    record += QByteArray(RecordBytes - record.size() - 2, '.');
    return record + "\r\n";
}

} // namespace MidWriteFiles
