// The link's decoded replies become the history's rows: the readings, a field that was not a
// number, the state bits each in its place, and no row for an information reply.
#include "common/UpsReading.h"
#include "history/HistoryConfig.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryFeed.h"
#include "history/HistoryReader.h"
#include "history/HistorySample.h"

#include "support/FakeClock.h"
#include "support/SqlValue.h"
#include "support/StatusReading.h"

#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

const QDateTime kStart(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);

} // namespace

class TestHistoryFeed : public QObject
{
    Q_OBJECT
private slots:
    void repliesBecomeRows();
    void statusBitsKeepTheirPlaces_data();
    void statusBitsKeepTheirPlaces();
};

void TestHistoryFeed::repliesBecomeRows()
{
    QTemporaryDir folder;
    FakeClock clock(kStart);
    {
        // The feed lives in its own scope and flush() is not called, so whatever it still holds
        // must reach the file when it is destroyed, before the reader opens it.
        HistoryFeed feed(folder.path(), HistoryConfig(), clock);
        QVERIFY(feed.recorder().isOpen());
        feed.replyDecoded(statusReading("0000"));
        clock.advanceSeconds(2);
        // The temperature was not a number.
        feed.replyDecoded(statusReading("1000", {0.0f, 219.5f, 45.0f, 96.0f, 0.0f, {}}));
        UpsReading information;
        information.kind = UpsReading::Kind::Information;
        feed.replyDecoded(information);
    }
    HistoryReader reader(folder.filePath(HistoryDatabase::fileName()));
    // A bucket of 0 gives the replies unmerged: the two, 2 s apart, come back as two rows, where a
    // 60 s bucket would put both in one.
    const auto rows = reader.load(kStart.toSecsSinceEpoch(), kStart.toSecsSinceEpoch() + 60, 0);
    QCOMPARE(rows.size(), std::size_t(2));
    QCOMPARE(rows[0].mean[0], 220.0);
    QCOMPARE(rows[0].mean[5], 25.0);
    // A measured zero stays 0.0; only a field without a value is read back as NaN.
    QCOMPARE(rows[1].mean[4], 0.0);
    QVERIFY(std::isnan(rows[1].mean[5]));
}

void TestHistoryFeed::statusBitsKeepTheirPlaces_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("bits");
    QTest::newRow("on mains") << QByteArray("0000") << 0;
    // Each of the four single-flag rows sets one character of the reply, so two flags exchanged on
    // the way to the file would fail their rows.
    QTest::newRow("mains failed") << QByteArray("1000") << int(HistorySample::MainsFailed);
    QTest::newRow("battery low") << QByteArray("0100") << int(HistorySample::BatteryLow);
    QTest::newRow("bypass") << QByteArray("0010") << int(HistorySample::Bypass);
    QTest::newRow("UPS fault") << QByteArray("0001") << int(HistorySample::UpsFault);
    // Two flags at once must be joined in one value, neither replacing the other.
    QTest::newRow("failed and low")
        << QByteArray("1100") << int(HistorySample::MainsFailed | HistorySample::BatteryLow);
}

void TestHistoryFeed::statusBitsKeepTheirPlaces()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, bits);
    QTemporaryDir folder;
    FakeClock clock(kStart);
    {
        HistoryFeed feed(folder.path(), HistoryConfig(), clock);
        feed.replyDecoded(statusReading(reply.constData()));
        // Writes the reply out explicitly, unlike repliesBecomeRows(), which leaves that to the
        // end of the feed's life.
        feed.flush();
    }
    const QString path = folder.filePath(HistoryDatabase::fileName());
    // With exactly one row in the table, the query for the bits below needs no condition to find
    // the right one.
    QCOMPARE(sqlValue(path, QStringLiteral("SELECT count(*) FROM raw")), 1);
    QCOMPARE(sqlValue(path, QStringLiteral("SELECT bits FROM raw")), bits);
}

QTEST_MAIN(TestHistoryFeed)
#include "test_historyfeed.moc"
