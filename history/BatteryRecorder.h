#pragma once

#include "history/BatteryRecords.h"
#include "history/BatteryRuntime.h"
#include "history/SqliteDb.h"

#include <QObject>
#include <QString>

#include <optional>

class Clock;
struct UpsReading;

// Follows the decoded status replies for the battery's own records in History.db: each
// transfer to the battery and each self-test, written when it ends. After each discharge it
// fits the runtime again (BatteryRuntime); after each test it judges the test against the
// last three.
//
// A self-test is what the power-state step holds as one (ours, shown by the mains bit on units
// that report a test as a transfer) or what the UPS's test bit shows; its mains failure is no
// transfer.
class BatteryRecorder : public QObject
{
    Q_OBJECT
public:
    // A test whose voltage drop passes the mean of the last three by this share of that mean,
    // and by at least this share of the voltage before it, warns.
    static constexpr double DropMarginOfMean = 0.25;
    static constexpr double DropMarginOfVoltage = 0.005;
    static constexpr int DropHistory = 3;
    // The discharges the runtime is fitted from: the newest.
    static constexpr int FitDischarges = 20;

    BatteryRecorder(const QString &databasePath, const Clock &clock, QObject *parent = nullptr);

    // `testUnderWay`: the power-state step holds the reply's failures as a self-test's.
    void statusDecoded(const UpsReading &reading, bool testUnderWay);
    // The UPS stopped answering: a transfer ends there, and a test with no verdict.
    void linkLost();
    // The run ends: what is under way is written as it stands.
    void runEnding();
    // The machine may go off soon: the transfer under way is written as it stands so far, and
    // goes on.
    void writeUnderWay();

    const std::optional<BatteryRuntime> &runtime() const { return m_runtime; }
    const std::optional<SelfTestRecord> &lastSelfTest() const { return m_lastTest; }
    // The last reply's load and battery voltage.
    std::optional<double> load() const { return m_load; }
    std::optional<double> cell() const { return m_cell; }
    bool onBattery() const { return m_transfer.has_value(); }

    // The measured runtime at the last load, from the file alone (--check-shutdown).
    static std::optional<int> measuredFullSeconds(const QString &databasePath);

    // Judges a finished test against the drops of earlier ones (oldest first).
    static SelfTestRecord::Result judge(const SelfTestRecord &test,
                                        const std::vector<SelfTestRecord> &earlier);

signals:
    void transferEnded(const TransferRecord &record);
    // A test ended; `why` is what it warns of, empty when it passed or was interrupted.
    void selfTestEnded(const SelfTestRecord &record, const QString &why);
    // A new fit after a discharge.
    void runtimeChanged();

private:
    struct Transfer
    {
        TransferRecord record;
        // Running sums of the least-squares line of voltage against time.
        double n = 0, st = 0, sv = 0, stt = 0, stv = 0;
        double loadSum = 0;
        int loadCount = 0;
    };
    struct Test
    {
        SelfTestRecord record;
    };

    void beginTransfer(const UpsReading &reading, qint64 now);
    void followTransfer(const UpsReading &reading, qint64 now);
    void endTransfer(TransferRecord::End why, qint64 now);
    static TransferRecord recordOf(const Transfer &t, TransferRecord::End why);
    bool write(const TransferRecord &record);
    void endTest(const UpsReading *after, qint64 now);
    void endAll(TransferRecord::End why);
    bool openDb();
    void writeFailed(const QString &what, const QString &error);
    void refit();

    QString m_path;
    const Clock &m_clock;
    SqliteDb m_db;
    bool m_failing = false;
    std::optional<Transfer> m_transfer;
    std::optional<Test> m_test;
    std::optional<double> m_load;
    std::optional<double> m_cell;
    std::optional<double> m_cellOnMains; // the last voltage seen neither on battery nor in a test
    std::optional<double> m_inputOnMains;
    std::optional<BatteryRuntime> m_runtime;
    std::optional<SelfTestRecord> m_lastTest;
};
