#include "platform/AnsiCodec.h"

#include <QTest>

#include <thread>

namespace {

// "电源" (power supply) and its GBK bytes.
const QString kPower = QStringLiteral(u"\u7535\u6e90");
const QByteArray kPowerGbk("\xb5\xe7\xd4\xb4");

} // namespace

class TestAnsiCodec : public QObject
{
    Q_OBJECT

private slots:
    // Start-up refuses to run without it; this machine's Qt has it.
    void isAvailable()
    {
        QVERIFY(ansiCodecAvailableApart()); // first, so the child makes the converters itself
        QVERIFY(ansiCodecAvailable());
    }

    // The converter is made once: what one call leaves unfinished must not reach the next.
    void callsStayIndependent_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing before") << QByteArray() << kPowerGbk << kPower;
        QTest::newRow("after a cut-off lead byte") << QByteArray("a\xb5") << kPowerGbk << kPower;
        QTest::newRow("trail byte after a cut-off lead byte")
            << QByteArray("\xb5") << QByteArray("\xe7z") << QStringLiteral(u"\u9409");
        QTest::newRow("after bytes GBK lacks")
            << QByteArray("\x80\xff") << QByteArray("KS") << QStringLiteral("KS");
        QTest::newRow("ASCII after a cut-off lead byte")
            << QByteArray("\xb5") << QByteArray("KS\r\n\x7f") << QStringLiteral("KS\r\n\x7f");
        QTest::newRow("ASCII and GBK in one text")
            << QByteArray() << QByteArray("UPS \xb5\xe7\xd4\xb4 230V")
            << QStringLiteral(u"UPS \u7535\u6e90 230V");
    }
    void callsStayIndependent()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        fromAnsi(before);
        QCOMPARE(fromAnsi(bytes), text);
        QCOMPARE(toAnsi(text), bytes);
    }

    void encoderCallsStayIndependent()
    {
        toAnsi(QString(QChar(0xD83D))); // half a surrogate pair
        QCOMPARE(toAnsi(kPower), kPowerGbk);
        QCOMPARE(fromAnsi(kPowerGbk), kPower);
    }

    // Each thread converts with its own converter state.
    void convertsOnSeveralThreads()
    {
        bool ok[4] = {};
        std::thread threads[4];
        for (int t = 0; t < 4; ++t) {
            threads[t] = std::thread([&ok, t] {
                bool good = true;
                for (int i = 0; i < 2000 && good; ++i)
                    good = fromAnsi(kPowerGbk) == kPower && toAnsi(kPower) == kPowerGbk;
                ok[t] = good;
            });
        }
        for (std::thread &t : threads)
            t.join();
        for (bool good : ok)
            QVERIFY(good);
    }
};

QTEST_GUILESS_MAIN(TestAnsiCodec)
#include "test_AnsiCodec.moc"
