#pragma once

#include "config/ServedSettings.h"
#include "platform/PowerOff.h"
#include "platform/SessionEnd.h"
#include "power/PowerOffGate.h"
#include "upslink/UpsSourceConfig.h"

#include <QString>

#include <optional>

// The desktop program when a service runs on this machine: it follows the service's UPS on
// the service's local socket, and the machine's power-off is the service's. The desktop's
// shutdown runs its closer in the session, then ends the session (the gate before the logout
// from the service) and logs out of the service, whose power-off waits for that; the desktop
// itself never powers off.
class ServiceFollower final : public PowerOff, public PowerOffGate
{
    Q_OBJECT
public:
    explicit ServiceFollower(SessionEnd &session, QObject *parent = nullptr);

    // The UPS name the service serves under unless its platform.ini names another.
    static inline const QString UpsName = QStringLiteral("kestrel");

    // The source to follow: the service's on `socketPath` when one answers there and
    // `configured` (platform.ini's [Ups]) names no NUT server of its own; nothing otherwise.
    static std::optional<UpsSourceConfig> source(const UpsSourceConfig &configured,
                                                 const QString &socketPath);

    // Whether something listens on the local socket at `path` now.
    static bool answers(const QString &path);

    // Both answered at once.
    void requestPowerOff() override;
    void checkAvailability() override;
    // The service sleeps or powers off as its own platform.ini says: the session is left as it
    // is, the service's sleep keeping it.
    void requestSleep(ShutdownAction action) override;
    void checkSleep(ShutdownAction action) override;
    // Asks for the end of the user's session, then goes on once it is answered, whatever the
    // answer: the service powers off all the same.
    void whenClear(std::function<void()> next) override;

    // The service's settings, as it last said them; nothing before it has.
    const std::optional<ServedSettings> &settings() const { return m_settings; }
    // Also what the run counts down on from now on (never saved): the service's numbers. The
    // first logs that the service is followed.
    void setSettings(const ServedSettings &settings);

private:
    void sessionEndAnswered(const SessionEnd::Result &ended);

    SessionEnd &m_session;
    std::function<void()> m_afterSessionEnd;
    std::optional<ServedSettings> m_settings;
};
