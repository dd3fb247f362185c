#pragma once

#include <QMetaType>
#include <QString>

#include <array>
#include <optional>

// The eight status bits of a status reply, bit 7 first on the wire.
struct UpsStatusBits
{
    bool mainsFailed = false;    // bit 7
    bool batteryLow = false;     // bit 6
    bool bypass = false;         // bit 5
    bool upsFailed = false;      // bit 4
    bool standby = false;        // bit 3: a UPS of the standby (off-line) kind
    bool selfTest = false;       // bit 2: a self-test runs
    bool shutdownActive = false; // bit 1: a switch-off is pending
    // Bit 0; nothing where the UPS source does not say.
    std::optional<bool> beeperOn;

    friend bool operator==(const UpsStatusBits &, const UpsStatusBits &) = default;
};

// The information reply's fields as the UPS sends them, without leading and trailing
// blanks and without the units the main window adds. Empty: the UPS did not say.
struct UpsInformation
{
    QString model;          // field 1
    QString ratedPower;     // field 2, watts
    QString version;        // field 3
    QString ratedVoltage;   // field 4, volts
    QString ratedFrequency; // field 5, hertz
    QString batteryCount;   // field 6
    QString batteryVoltage; // field 7, rated volts

    friend bool operator==(const UpsInformation &, const UpsInformation &) = default;
};

// One decoded reply of the UPS, whatever source it came from. Everything that is not a
// main-window label takes this rather than reading the labels back.
struct UpsReading
{
    enum class Kind
    {
        Status,
        Information
    };

    // Indices of `values`, the main window's order of the six measurements.
    enum Measurement
    {
        InputVoltage,
        OutputVoltage,
        Load,           // percent of rating, a whole number
        BatteryCharge,  // percent, a whole number
        InputFrequency, // hertz
        Temperature,    // degrees Celsius
        MeasurementCount
    };

    Kind kind = Kind::Status;

    // A status reply: the six measurements as the main window shows them (a UPS that
    // reports half its voltages has them doubled here); nothing where this reply's field
    // was not a number, in which case the window keeps what it showed.
    std::array<std::optional<float>, MeasurementCount> values{};
    // The UPS reports half its real voltages (a 110 V model): the output needle rests.
    bool reportsHalfVoltage = false;
    // Fields the window does not show, as the UPS sends them: the battery voltage (per cell
    // on a Q1 UPS) and the input voltage of the last line fault.
    std::optional<float> batteryVoltage;
    std::optional<float> inputFaultVoltage;
    UpsStatusBits status;

    // An information reply.
    UpsInformation information;

    std::optional<float> value(Measurement m) const { return values[std::size_t(m)]; }
};

Q_DECLARE_METATYPE(UpsReading)
