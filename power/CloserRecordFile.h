#pragma once

#include "power/CloserRecord.h"

#include <QString>
#include <QStringList>

// The record the application closer leaves in SaverApp.INI, read one value at a time
// through the private-profile service. Nothing is cached: every call reads the file as
// it is then. The only value ever written is "ShowMsg".
class CloserRecordFile
{
public:
    // A bare name lies in the Windows-folder stand-in, where the closer writes it.
    explicit CloserRecordFile(QString fileName = QStringLiteral("SaverApp.INI"));

    // The applications closed, when the record is still to be shown.
    CloserRecord read() const;
    // The files the application of that section saved; a missing file key gives an
    // empty entry so that positions match the count.
    QStringList savedFiles(const QString &applicationName) const;
    // Marks the record as seen; every other key stays in the file. False when the file
    // could not be written (nobody is told: the next opening just shows the record again).
    bool markSeen() const;

    // Only exactly "1" means a record to show: "01", " 1" or "true" do not.
    static bool isToShow(const QString &showMsg);
    // The leading decimal number of a count value; 0 when there is none. Counts beyond
    // what a list box holds are read as that many.
    static int countOf(const QString &value);

    static constexpr int kMaxEntries = 32767;

private:
    QString value(const QString &section, const QString &key, int capacity) const;

    QString m_fileName;
};
