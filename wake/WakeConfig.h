#pragma once

#include "wake/MacAddress.h"

#include <QHostAddress>
#include <QList>
#include <QStringList>

#include <chrono>
#include <cstdint>

class PlatformSection;

// [Wake] of platform.ini: which machines are woken once mains is back after an outage, when,
// and where their magic packets go.
//
//   MAC=00:1a:2b:3c:4d:5e     every key that starts with MAC (MAC, MAC2, MACnas); a value may
//                             list several, separated by commas or blanks
//   Learned=1                 also the machines logged in to our server when the outage began
//   StableSec=30              how long mains must have been back
//   MinCharge=25              the battery charge it takes, percent
//   Broadcast=255.255.255.255 where the packets go (a subnet's broadcast address on a machine
//   Port=9                    with several networks), and the UDP port
//   UpsReturnMin=0            the UPS takes the switch-off that comes back by itself: its
//                             output on again this many minutes (1 to 9999) after mains is back
struct WakeConfig
{
    static constexpr int MaxReturnMinutes = 9999;

    QList<MacAddress> macs;
    bool learned = false;
    std::chrono::seconds stable{30};
    int minCharge = 25;
    QHostAddress broadcast{QHostAddress::Broadcast};
    uint16_t port = 9;
    int16_t upsReturnMinutes = 0;
    // What was not taken, each naming the key and the file; the default stands for it.
    QStringList problems;

    // Something to wake.
    bool enabled() const { return learned || !macs.isEmpty(); }

    static WakeConfig from(const PlatformSection &section);
};
