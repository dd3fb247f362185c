#pragma once

#include <QByteArray>

#include <chrono>
#include <cstdint>

// A UPS of the Q1 command family as seen from its serial line: it answers commands from
// its current state, and its battery, self-test and switch-off timers move only when
// advance() is called, so the caller owns time.
class UpsUnit
{
public:
    enum class Field
    {
        Vin,
        Vout,
        Load,
        Freq,
        Cell,
        Temp
    };

    // Status bits of the Q1 reply, b7 first on the wire.
    enum StatusBit : std::uint8_t
    {
        MainsFailed = 0x80,
        BatteryLow = 0x40,
        BypassActive = 0x20,
        UpsFailed = 0x10,
        StandbyType = 0x08,
        TestRunning = 0x04,
        SwitchOff = 0x02,
        BeeperOn = 0x01,
    };

    static constexpr double LowCellVolts = 1.90;
    // The low flag clears only once the battery has recovered this far, so a monitor
    // polling every few seconds sees it.
    static constexpr double LowClearCellVolts = 1.95;
    static constexpr double EmptyCellVolts = 1.60;
    // Volts per cell and second at 50 % load (scaled with the load, at least 10 %).
    static constexpr double DrainPerSecondAtHalfLoad = 0.001;
    static constexpr double RechargePerSecond = 0.0002;

    // text is one command without its carriage return; the result is the bytes to send
    // back (empty when the command has no answer).
    QByteArray command(const QByteArray &text);
    void advance(std::chrono::milliseconds step);

    void setMainsFailed(bool failed);
    // A test started at the unit itself (its front panel, its own schedule), as "T" would.
    void startOwnTest(std::chrono::milliseconds length) { startTest(Test::Timed, length); }
    // Units that report their self-test as a transfer: the mains bit is set while one runs.
    void setTestShowsMainsFailed(bool shows) { m_testShowsMains = shows; }
    void setBatteryLowForced(bool low) { m_lowForced = low; }
    void setFault(bool fault) { m_fault = fault; }
    void setBypass(bool bypass) { m_bypass = bypass; }
    // Values outside what the reply layout can hold are clamped to it.
    void setField(Field field, double value);

    QByteArray statusReply() const;
    std::uint8_t statusBits() const;
    double cellVoltage() const { return m_cell; }
    bool outputOn() const { return m_outputOn; }
    std::chrono::milliseconds elapsed() const { return m_elapsed; }

    static QByteArray informationReply();
    static QByteArray ratingReply();
    static QByteArray identityReply();

private:
    enum class Test
    {
        None,
        Timed,
        UntilLow
    };

    void startTest(Test kind, std::chrono::milliseconds length);
    void requestSwitchOff(std::chrono::milliseconds delay, std::chrono::milliseconds restoreAfter,
                          bool restore);
    void settle();
    bool onBattery() const;
    // A return after a switch-off is counting down: it waits while mains is failed.
    bool restoreCounting() const;
    double drainPerMs() const;
    void moveCell(double volts);

    double m_vin = 220.0;
    double m_vout = 219.5;
    int m_load = 45;
    double m_freq = 50.0;
    double m_nominalCell = 2.25;
    double m_cell = 2.25;
    double m_temp = 25.0;

    bool m_mainsFailed = false;
    bool m_testShowsMains = false;
    bool m_lowForced = false;
    bool m_lowLatched = false;
    bool m_fault = false;
    bool m_bypass = false;
    bool m_beeper = false;

    Test m_test = Test::None;
    std::chrono::milliseconds m_testLeft{0};

    bool m_outputOn = true;
    bool m_offPending = false;
    std::chrono::milliseconds m_offLeft{0};
    bool m_restorePending = false;
    std::chrono::milliseconds m_restoreLeft{0};
    // How long the output stays off once the pending switch-off has happened, counted while
    // mains is present.
    std::chrono::milliseconds m_restoreAfter{0};
    bool m_restoreAfterOff = false;

    std::chrono::milliseconds m_elapsed{0};
};
