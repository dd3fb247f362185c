#pragma once

#include <QString>

// systimer.ini: three sections whose keys are an entry number 1..7 followed by a word
// ("3Off", "5Date"). Keys match without regard to case.
enum class ScheduleKind
{
    Weekly,
    Special,
    SelfTest,
};

namespace PrivateProfile {
class Snapshot;
}

namespace ScheduleFile {

// Every value of the schedule file is read with this buffer, and the empty default.
constexpr int ReadCapacity = 1024;

// systimer.ini in the program folder.
QString path();

QString section(ScheduleKind kind); // "weekly", "Special", "SelfTestToLow"
bool hasOffTime(ScheduleKind kind); // weekly and special days
bool hasDate(ScheduleKind kind);    // special days and self-tests

// The key of entry n: the digit followed by the word.
QString key(int n, const char *word);

// The value as the file service returns it, nothing trimmed or checked; empty when the
// file, the section or the key is missing. From a file read once for all the values it gives.
QString read(const PrivateProfile::Snapshot &file, ScheduleKind kind, const QString &key);

} // namespace ScheduleFile
