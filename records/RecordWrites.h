#pragma once

#include "records/AppendRecord.h"

#include <QObject>
#include <QString>

// Whether System.log and DateRec.rec take their records. A file's first failed append, and its
// first good one after failures, each change its state once: a full disk is told once, not at
// every record, and so is its end.
class RecordWrites : public QObject
{
    Q_OBJECT
public:
    enum class File
    {
        EventLog,    // System.log
        DateRecords, // DateRec.rec
    };
    Q_ENUM(File)

    using QObject::QObject;

    // What the file's last append came to; true when that changed its state.
    bool appended(File file, const AppendResult &result);
    bool failing(File file) const { return !state(file).error.isEmpty(); }
    // Why its last append failed ("/x/System.log: Read-only file system"); empty while it takes
    // its records.
    QString error(File file) const { return state(file).error; }

    static QString fileName(File file);
    // What the log and standard error say when the file stops taking records (`failing`) or
    // takes them again.
    QString changeText(File file) const;

signals:
    void failingChanged(RecordWrites::File file, bool failing);

private:
    struct State
    {
        QString error;
    };
    const State &state(File file) const { return m_states[int(file)]; }

    State m_states[2];
};

// The run's; until one is installed, one of the process's own.
RecordWrites &recordWrites();
void setRecordWrites(RecordWrites *writes);
