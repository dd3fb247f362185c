#pragma once

#include "platform/PowerOff.h"
#include "upslink/UpsSourceConfig.h"

#include <QString>

#include <optional>

// The desktop program when a service runs on this machine: it follows the service's UPS on
// the service's local socket, and the machine's power-off is the service's. The desktop's
// shutdown runs its closer in the session and logs out of the service, whose power-off waits
// for that; the desktop itself never powers off.
class ServiceFollower final : public PowerOff
{
public:
    // The UPS name the service serves under unless its platform.ini names another.
    static inline const QString UpsName = QStringLiteral("kestrel");

    // The source to follow: the service's on `socketPath` when one answers there and
    // `configured` (platform.ini's [Ups]) names no NUT server of its own; nothing otherwise.
    static std::optional<UpsSourceConfig> source(const UpsSourceConfig &configured,
                                                 const QString &socketPath);

    Result powerOff() override;
    Availability check() override;
};
