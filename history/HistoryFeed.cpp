/*
 * Picks the status replies out of the decoded ones and hands their readings and state flags to the
 * recorder, which does the batching and the file work.
 */
#include "history/HistoryFeed.h"

#include "common/UpsReading.h"
#include "history/HistoryConfig.h"
#include "history/HistoryDatabase.h"

#include <QDir>

namespace {

// The readings, HistoryNoValue where a field was not a number.
HistoryValues valuesOf(const UpsReading &reading)
{
    // The loop below copies by index, so a quantity added on one side alone must stop the build.
    static_assert(HistoryQuantityCount == UpsReading::MeasurementCount);
    HistoryValues values;
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = reading.values[i] ? double(*reading.values[i]) : HistoryNoValue;
    return values;
}

int bitsOf(const UpsStatusBits &s)
{
    // The flags are joined with OR: one reply can carry several states, and 0 means none of these
    // four.
    return (s.mainsFailed ? HistorySample::MainsFailed : 0) |
           (s.batteryLow ? HistorySample::BatteryLow : 0) | (s.bypass ? HistorySample::Bypass : 0) |
           (s.upsFailed ? HistorySample::UpsFault : 0);
}

} // namespace

HistoryFeed::HistoryFeed(const QString &programFolder, const HistoryConfig &config,
                         const Clock &clock)
    : m_recorder(QDir(programFolder).filePath(HistoryDatabase::fileName()), config, clock)
{
}

void HistoryFeed::replyDecoded(const UpsReading &reading)
{
    if (reading.kind == UpsReading::Kind::Status)
        m_recorder.record(valuesOf(reading), bitsOf(reading.status));
}
