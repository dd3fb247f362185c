#pragma once

#include <QString>

#include <QtGlobal>

#include <optional>
#include <vector>

class SqliteDb;

// One time the UPS ran the load from its battery because the mains failed (a self-test is
// no transfer: it has a record of its own). Voltages are the status reply's battery field,
// per cell on a Q1 UPS; nothing where no reply carried one.
struct TransferRecord
{
    // Why the UPS went to its battery, as the first failed reply's input voltage shows it.
    enum class Cause
    {
        InputLost, // no input voltage at all
        InputLow,
        InputHigh,
        LineQuality, // the voltage looked right: frequency or wave form
    };
    // Why the record ends.
    enum class End
    {
        MainsBack,
        LinkLost, // the UPS stopped answering: on battery still, or switched off
        RunEnded, // the monitor's run ended (the shutdown, or the user)
    };

    qint64 start = 0; // seconds since the epoch
    qint64 end = 0;
    Cause cause = Cause::InputLost;
    End ended = End::MainsBack;
    std::optional<double> load; // mean percent over the transfer
    std::optional<double> cellStart;
    std::optional<double> cellLowest;
    std::optional<double> cellEnd;
    // How fast the battery voltage fell, volts a second, fitted over the whole transfer.
    std::optional<double> drainPerSecond;
    // The battery voltage of the first reply that showed the battery low.
    std::optional<double> cellAtLow;

    qint64 seconds() const { return end - start; }
};

// One self-test of the UPS, ours or its own, from the battery voltage before it to the first
// reply after it.
struct SelfTestRecord
{
    enum class Result
    {
        Passed,
        Warning,     // passed, but the battery voltage dropped further than in earlier tests
        Failed,      // the battery went low, or the UPS reported a fault, during it or right after
        Interrupted, // the mains failed during it: no verdict on the battery
    };

    qint64 start = 0;
    qint64 end = 0;
    std::optional<double> cellBefore;
    std::optional<double> cellLowest;
    std::optional<double> cellAfter;
    Result result = Result::Passed;
    // What the replies showed during it and in the first one after it.
    bool batteryLowSeen = false;
    bool upsFaultSeen = false;
    bool faultAfter = false;

    std::optional<double> drop() const
    {
        if (cellBefore && cellLowest)
            return *cellBefore - *cellLowest;
        return std::nullopt;
    }
};

// The battery's tables of History.db (created with the others; a file written before they
// existed gains them empty):
//
//   transfer(start, end, cause, ended, load, cell_start, cell_lowest, cell_end, drain, cell_low)
//   selftest(start, end, cell_before, cell_lowest, cell_after, result, flags)
//
// in whole numbers: the load in tenths, volts in thousandths, the drain in microvolts a second.
namespace BatteryRecords {

bool createTables(SqliteDb &db);

bool add(SqliteDb &db, const TransferRecord &record, QString *error);
bool add(SqliteDb &db, const SelfTestRecord &record, QString *error);

// Oldest first; those that begin in [from, to). An older file, or one that does not read,
// gives none.
std::vector<TransferRecord> transfers(SqliteDb &db, qint64 from, qint64 to);
std::vector<SelfTestRecord> selfTests(SqliteDb &db, qint64 from, qint64 to);

// The last `count` of each, oldest first.
std::vector<TransferRecord> lastTransfers(SqliteDb &db, int count);
std::vector<SelfTestRecord> lastSelfTests(SqliteDb &db, int count);

// The counts of the battery page: every transfer the file holds.
struct Totals
{
    qint64 transfers = 0;
    qint64 secondsOnBattery = 0;
    std::optional<TransferRecord> last;
    qint64 selfTests = 0;
    qint64 failedSelfTests = 0;
    std::optional<SelfTestRecord> lastSelfTest;
};
Totals totals(SqliteDb &db);

QString causeText(TransferRecord::Cause cause, bool english);
QString endText(TransferRecord::End end, bool english);
QString resultText(SelfTestRecord::Result result, bool english);

} // namespace BatteryRecords
