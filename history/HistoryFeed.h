#pragma once

#include "history/HistoryRecorder.h"

#include <QString>

class Clock;
struct HistoryConfig;
struct UpsReading;

// The readings' history of a run: the recorder on the program folder's History.db, fed the
// link's decoded status replies. What waits is written when nothing more is coming for a
// while (the link was lost, the shutdown begins) or someone reads the file.
class HistoryFeed
{
public:
    HistoryFeed(const QString &programFolder, const HistoryConfig &config, const Clock &clock);

    // An information reply is no reading of the history.
    void replyDecoded(const UpsReading &reading);
    void flush() { m_recorder.flush(); }

    const HistoryRecorder &recorder() const { return m_recorder; }

private:
    HistoryRecorder m_recorder;
};
