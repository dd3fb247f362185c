#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <optional>

// A network card's hardware address, the one a magic packet names.
struct MacAddress
{
    std::array<uint8_t, 6> bytes{};

    // Six pairs of hex digits separated by ':' or '-' ("00:1a:2b:3c:4d:5e"), in either case;
    // nothing for anything else, the all-zero address of an incomplete neighbour entry too.
    static std::optional<MacAddress> parse(QStringView text);
    // Lower case, colon-separated.
    QString text() const;
    // Six 0xff bytes and the address sixteen times: 102 bytes.
    QByteArray magicPacket() const;

    friend bool operator==(const MacAddress &, const MacAddress &) = default;
};
