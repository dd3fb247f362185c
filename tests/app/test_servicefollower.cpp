// The desktop that follows the service on this machine: what its shutdown's last steps do.
#include "app/ServiceFollower.h"
#include "support/FileBytes.h"
#include "support/TempProgramFolder.h"

#include <QTest>

#include <optional>

namespace {

// logind's session end as the test sets it to answer, when the test says so; counts the
// requests.
class FakeSessionEnd final : public SessionEnd
{
public:
    void endSession() override { ++calls; }
    void answer() { emit sessionEndAnswered(result); }
    Result result;
    int calls = 0;
};

} // namespace

class ServiceFollowerTest : public QObject
{
    Q_OBJECT
private slots:
    void endsTheSessionThenGoesOn_data();
    void endsTheSessionThenGoesOn();
    void theFirstSettingsLogTheFollowingOnce();
};

void ServiceFollowerTest::endsTheSessionThenGoesOn_data()
{
    QTest::addColumn<bool>("ended");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QByteArray>("logged");

    QTest::newRow("session ended") << true << QString() << QByteArray("Session end asked for");
    // Not in a login session, or logind refuses: the user stays, the service powers off.
    QTest::newRow("logind refuses") << false << QStringLiteral("Access denied")
                                    << QByteArray("The session could not be ended: Access denied");
}

void ServiceFollowerTest::endsTheSessionThenGoesOn()
{
    QFETCH(bool, ended);
    QFETCH(QString, error);
    QFETCH(QByteArray, logged);
    TempProgramFolder folder;
    FakeSessionEnd session;
    session.result = {ended, error};
    ServiceFollower follower(session);

    int nextCalls = 0;
    follower.whenClear([&] { ++nextCalls; });
    QCOMPARE(session.calls, 1);
    // The logout from the service waits for logind's answer, which the event loop brings.
    QCOMPARE(nextCalls, 0);
    session.answer();
    QCOMPARE(nextCalls, 1);
    QVERIFY(readFileBytes(folder.filePath(QStringLiteral("System.log"))).contains(logged));
    // An answer nobody waits for any more goes nowhere.
    session.answer();
    QCOMPARE(nextCalls, 1);

    // The machine's power-off is the service's: accepted at once.
    std::optional<PowerOff::Result> poweredOff;
    QObject::connect(&follower, &PowerOff::powerOffAnswered, &follower,
                     [&](const PowerOff::Result &result) { poweredOff = result; });
    follower.requestPowerOff();
    QVERIFY(poweredOff && poweredOff->ok);
}

void ServiceFollowerTest::theFirstSettingsLogTheFollowingOnce()
{
    TempProgramFolder folder;
    FakeSessionEnd session;
    ServiceFollower follower(session);
    const auto log = [&] { return readFileBytes(folder.filePath(QStringLiteral("System.log"))); };
    QVERIFY(!log().contains("Following the service"));

    // The service says its settings after each login: the first time only is news.
    follower.setSettings(ServedSettings{});
    follower.setSettings(ServedSettings{});
    QCOMPARE(log().count("Following the service on this machine: it reads the UPS and powers the "
                         "machine off"),
             1);
}

QTEST_GUILESS_MAIN(ServiceFollowerTest)
#include "test_servicefollower.moc"
