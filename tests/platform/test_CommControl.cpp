/*
 * Runs CommControl against a pseudo-terminal in place of a serial line: the control opens the
 * slave end as COM1, while the test plays the device at the master end through PtyPair. Bytes
 * written there reach the control's buffer only while the event loop runs, so the tests wait with
 * QTRY macros or qWait before they look. A signal spy counts the OnComm events, and CommEvent
 * tells which kind came last. Threshold and settings are mostly set before the port opens. Several
 * tests depend on real time, because the control gathers arriving bytes into batches whose length
 * follows from the line speed.
 */
#include "platform/CommControl.h"

#include "support/PtyPair.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>
#include <memory>

namespace {

using namespace std::chrono_literals;

// A control on COM1 that is mapped to a fresh pty.
struct Line
{
    Line() : control(configFor(pty)), events(&control, &CommControl::OnComm) {}

    // Static because it runs in the initializer list, before the control it configures exists.
    static PlatformConfig configFor(const PtyPair &p)
    {
        PlatformConfig config;
        config.setDevicePath(1, p.slavePath());
        return config;
    }

    // The order of these members matters. They are built from top to bottom, so the pty has its
    // slave path before the control's configuration asks for it, and the spy finds a finished
    // control. Destruction runs the other way, so the control goes while its device still exists.
    PtyPair pty;
    CommControl control;
    QSignalSpy events;
};

// Processor time used by the whole process, not time on the clock. An event loop that sleeps adds
// next to nothing to it, so the difference across a wait shows whether something was spinning.
double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

} // namespace

class TestCommControl : public QObject
{
    Q_OBJECT

private slots:
    void openFails_data()
    {
        QTest::addColumn<QString>("device"); // "" leaves COM1 unmapped
        QTest::addColumn<QString>("reason");

        QTest::newRow("port without a device") << ""
                                               << "no device";
        QTest::newRow("missing device") << "/nonexistent/ttyKestrel"
                                        << "no such device";
        QTest::newRow("/dev/null") << "/dev/null"
                                   << "not a serial port";
        QTest::newRow("regular file") << "@file"
                                      << "not a serial port";
    }
    void openFails()
    {
        QFETCH(QString, device);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        // "@file" stands for a path that is known only once the temporary folder exists. The file
        // is closed again at the end of this block, before the control tries to open it.
        if (device == u"@file") {
            device = dir.filePath(QStringLiteral("plain"));
            QFile f(device);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        PlatformConfig config;
        config.setDevicePath(1, device);
        CommControl control(config);

        QVERIFY(!control.setPortOpen(true));
        QVERIFY(!control.PortOpen());
        QVERIFY2(control.lastError().contains(reason), qPrintable(control.lastError()));
        // A failed open must leave the control closed for writing too, not just report an error.
        QVERIFY(!control.Output("Q1\r"));
    }

    void secondOpenIsInUse_data()
    {
        QTest::addColumn<bool>("viaSymlink");
        QTest::newRow("same path") << false;
        QTest::newRow("same device through a symlink") << true;
    }
    void secondOpenIsInUse()
    {
        QFETCH(bool, viaSymlink);
        Line line;
        QTemporaryDir dir;
        QString other = line.pty.slavePath();
        // The link gives the device a second path, so comparing the two paths as text would not
        // find that it is already in use.
        if (viaSymlink) {
            other = dir.filePath(QStringLiteral("usb-UPS-if00-port0"));
            QVERIFY(QFile::link(line.pty.slavePath(), other));
        }
        PlatformConfig config;
        config.setDevicePath(2, other);
        CommControl second(config);
        QVERIFY(second.setCommPort(2));

        QVERIFY(line.control.setPortOpen(true));
        QVERIFY(!second.setPortOpen(true));
        QVERIFY2(second.lastError().contains(QLatin1String("in use")),
                 qPrintable(second.lastError()));

        // Closing the first control must release the device, and the refused attempt must not keep
        // the second control from opening it now.
        QVERIFY(line.control.setPortOpen(false));
        QVERIFY(second.setPortOpen(true));
    }

    // A pty forces 8 data bits without parity whatever is asked, so only the speed, the stop
    // bits and raw mode can be seen on the device here.
    void lineSettingsReachDevice_data()
    {
        QTest::addColumn<QString>("settings"); // "" keeps the default
        QTest::addColumn<bool>("setWhileOpen");
        QTest::addColumn<int>("speed");
        QTest::addColumn<bool>("twoStopBits");

        QTest::newRow("default 2400 8N1") << "" << false << int(B2400) << false;
        QTest::newRow("modem 9600 8N1") << "9600,N,8,1" << false << int(B9600) << false;
        QTest::newRow("even parity, two stop bits") << "4800,e,7,2" << false << int(B4800) << true;
        QTest::newRow("changed while open") << "19200,O,8,2" << true << int(B19200) << true;
    }
    void lineSettingsReachDevice()
    {
        QFETCH(QString, settings);
        QFETCH(bool, setWhileOpen);
        QFETCH(int, speed);
        QFETCH(bool, twoStopBits);
        Line line;
        if (!settings.isEmpty() && !setWhileOpen)
            QVERIFY(line.control.setSettings(settings));
        QVERIFY(line.control.setPortOpen(true));
        if (setWhileOpen)
            QVERIFY(line.control.setSettings(settings));
        // The text reads back as it was given, so "4800,e,7,2" keeps its lower-case parity letter.
        if (!settings.isEmpty())
            QCOMPARE(line.control.Settings(), settings);

        const termios tio = line.pty.slaveAttributes();
        QCOMPARE(int(cfgetospeed(&tio)), speed);
        QCOMPARE(int(cfgetispeed(&tio)), speed);
        QCOMPARE(bool(tio.c_cflag & CSTOPB), twoStopBits);
        // CLOCAL makes the line ignore the modem's carrier signal and CREAD turns the receiver on.
        // Without them an open could wait for a carrier, or nothing would be received.
        QCOMPARE(tio.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
        QCOMPARE(tio.c_cflag & CRTSCTS, tcflag_t(0));
        // Each of these flags would change or swallow input: ICRNL would turn the carriage return
        // that ends a reply into a line feed, ISTRIP would cut the eighth bit, and IXON would take
        // two byte values as flow control.
        QCOMPARE(tio.c_iflag & (IXON | IXOFF | ICRNL | INLCR | ISTRIP), tcflag_t(0));
        QCOMPARE(tio.c_oflag & OPOST, tcflag_t(0));
        // With ICANON bytes would be held back until a line ends, ECHO would send the device its
        // own bytes back, and ISIG would turn some bytes into signals.
        QCOMPARE(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), tcflag_t(0));
    }

    void invalidSettingsKept_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::newRow("not a setting") << "fast";
        QTest::newRow("unknown parity") << "2400,X,8,1";
        QTest::newRow("nine data bits") << "2400,N,9,1";
        QTest::newRow("three stop bits") << "2400,N,8,3";
        // The form is right here, but termios has no constant for 1234 baud, so the value must be
        // refused as well as the syntax.
        QTest::newRow("speed the line has not") << "1234,N,8,1";
        QTest::newRow("missing stop bits") << "2400,N,8";
    }
    void invalidSettingsKept()
    {
        QFETCH(QString, settings);
        Line line;
        QVERIFY(line.control.setPortOpen(true));

        QVERIFY(!line.control.setSettings(settings));
        QCOMPARE(line.control.Settings(), QStringLiteral("2400,N,8,1"));
        // A refused setting must leave both sides alone: the text that reads back and the speed
        // already set on the open device.
        const termios tio = line.pty.slaveAttributes();
        QCOMPARE(cfgetospeed(&tio), speed_t(B2400));
    }

    void inputTakesWhatIsBuffered()
    {
        Line line;
        QVERIFY(line.control.setPortOpen(true));
        QVERIFY(line.pty.write("ABCDE"));
        QTRY_COMPARE(line.control.InBufferCount(), 5);

        // An input length of 2 takes two of the five bytes and leaves three; a length of 0 takes
        // all that is left.
        line.control.setInputLen(2);
        QCOMPARE(line.control.Input(), QByteArray("AB"));
        QCOMPARE(line.control.InBufferCount(), 3);
        line.control.setInputLen(0);
        QCOMPARE(line.control.Input(), QByteArray("CDE"));
        QCOMPARE(line.control.InBufferCount(), 0);

        QVERIFY(line.pty.write("stale"));
        QTRY_COMPARE(line.control.InBufferCount(), 5);
        // Setting the count to 0 throws away what is buffered, so the next Input returns nothing.
        line.control.setInBufferCount(0);
        QCOMPARE(line.control.Input(), QByteArray());
        // RThreshold 0: nothing was raised for any of it.
        QCOMPARE(line.events.count(), 0);
    }

    void outputArrivesExactly_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("status query") << QByteArray("Q1\r");
        // An untamed terminal would add a carriage return to the line feed on output and give a
        // special meaning to the control bytes that follow.
        QTest::newRow("bytes a terminal would translate") << QByteArray("A\nB\r\x11\x13\x03\x7f");
        QByteArray all(256, '\0');
        for (int i = 0; i < 256; ++i)
            all[i] = char(i);
        QTest::newRow("every byte value") << all;
    }
    void outputArrivesExactly()
    {
        QFETCH(QByteArray, bytes);
        Line line;
        QVERIFY(line.control.setPortOpen(true));

        QVERIFY(line.control.Output(bytes));
        QCOMPARE(line.pty.read(int(bytes.size())), bytes);
        QVERIFY(line.control.setPortOpen(false));
        QVERIFY(!line.control.Output(bytes));
    }

    // At 8N1 a character takes ten bits, so the 52 characters of a batch last 52 * 10 / 2400 s,
    // about 217 ms, at 2400 baud and about 55 ms at 9600. At 110 baud they would last 4.7 s, so
    // the limit of 500 ms applies, and five bytes sent 15 ms apart fall into one batch.
    void receiveEvents_data()
    {
        QTest::addColumn<QList<QByteArray>>("arrivals");
        QTest::addColumn<int>("threshold");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<int>("gapMs");  // between pieces; -1: each piece handed over first
        QTest::addColumn<int>("events"); // -1: at least one

        const QByteArray reply("(230.0 230.0 229.0 015 50.0 2.27 35.0 00000001\r");
        const QString normal = QStringLiteral("2400,N,8,1");
        QTest::newRow("reply in one piece") << QList<QByteArray>{reply} << 1 << normal << -1 << 1;
        QTest::newRow("reply in three pieces")
            << QList<QByteArray>{reply.left(5), reply.mid(5, 30), reply.mid(35)} << 1 << normal
            << -1 << 3;
        // How many reads 20000 bytes take is not fixed, so the row asks only for at least one
        // event.
        QTest::newRow("burst larger than a read")
            << QList<QByteArray>{QByteArray(20000, 'x')} << 1 << normal << -1 << -1;
        QTest::newRow("threshold 0 accumulates silently")
            << QList<QByteArray>{reply.left(10), reply.mid(10)} << 0 << normal << -1 << 0;
        // A batch lasts 52 characters at the line's speed, at most 500 ms: bytes that follow
        // each other within it are handed over together.
        QTest::newRow("bytes paced by a slow wire come together")
            << QList<QByteArray>{"(", "2", "3", "0", "\r"} << 1 << QStringLiteral("110,N,8,1") << 15
            << 1;
        // 40 ms is ten characters at 2400 baud, well within the 217 ms of a batch.
        QTest::newRow("a reply with a pause inside comes together")
            << QList<QByteArray>{reply.left(20), reply.mid(20)} << 1 << normal << 40 << 1;
        // At 9600 baud a batch is over after 55 ms.
        QTest::newRow("pieces further apart than a batch come apart")
            << QList<QByteArray>{"(230", ".0\r"} << 1 << QStringLiteral("9600,N,8,1") << 200 << 2;
    }
    void receiveEvents()
    {
        QFETCH(QList<QByteArray>, arrivals);
        QFETCH(int, threshold);
        QFETCH(QString, settings);
        QFETCH(int, gapMs);
        QFETCH(int, events);
        Line line;
        line.control.setRThreshold(threshold);
        QVERIFY(line.control.setSettings(settings));
        QVERIFY(line.control.setPortOpen(true));

        QByteArray sent;
        for (const QByteArray &piece : arrivals) {
            // No wait before the first piece: the gap lies between pieces.
            if (gapMs >= 0 && !sent.isEmpty())
                QTest::qWait(gapMs);
            sent += piece;
            QVERIFY(line.pty.write(piece));
            // Waiting for the buffer to hold the total sent so far ends one delivery before the
            // next piece is written, which is why three pieces give three events.
            if (gapMs < 0)
                QTRY_COMPARE(line.control.InBufferCount(), int(sent.size()));
        }
        QTRY_COMPARE(line.control.InBufferCount(), int(sent.size()));
        // The events are compared without a further wait, so they must have been raised by the
        // time the buffer shows the bytes.
        if (events < 0)
            QVERIFY(line.events.count() >= 1);
        else
            QCOMPARE(line.events.count(), events);
        if (events != 0)
            QCOMPARE(line.control.CommEvent(), CommControl::comEvReceive);
        // Nothing was taken out during the events, so one Input must return all the pieces joined
        // in order.
        QCOMPARE(line.control.Input(), sent);
    }

    // A write starts a batch of its own, since an answer mostly follows.
    void answerToAWrite_data()
    {
        QTest::addColumn<int>("answerAfterMs");
        QTest::newRow("answered at once") << 0;
        // At 9600 baud a batch is over after 55 ms: a write nobody answers must not leave the
        // line deaf to what comes later.
        QTest::newRow("answered after the write's batch") << 200;
    }
    void answerToAWrite()
    {
        QFETCH(int, answerAfterMs);
        Line line;
        line.control.setRThreshold(1);
        QVERIFY(line.control.setSettings(QStringLiteral("9600,N,8,1")));
        QVERIFY(line.control.setPortOpen(true));

        QVERIFY(line.control.Output("Q1\r"));
        // Reading the query at the device's end first makes sure that the answer follows the
        // write.
        QCOMPARE(line.pty.read(3), QByteArray("Q1\r"));
        if (answerAfterMs > 0)
            QTest::qWait(answerAfterMs);
        const QByteArray reply("(230.0 230.0 229.0 015 50.0 2.27 35.0 00000001\r");
        QVERIFY(line.pty.write(reply));
        // The reply has 47 bytes, and one event must cover all of it whether it falls into the
        // write's batch or comes 200 ms later, long after the 55 ms are over.
        QTRY_COMPARE(line.events.count(), 1);
        QCOMPARE(line.control.CommEvent(), CommControl::comEvReceive);
        QCOMPARE(line.control.Input(), reply);
    }

    void hangUpReportedOnceWithoutSpinning_data()
    {
        QTest::addColumn<int>("threshold");
        QTest::addColumn<bool>("afterWrite"); // the hang-up comes while the write's batch runs
        QTest::newRow("listening") << 1 << false;
        QTest::newRow("not listening") << 0 << false;
        QTest::newRow("right after a write") << 1 << true;
    }
    // Closing the master end is a hang-up for the slave. The control must notice it by itself,
    // close the port and raise one event, even with a threshold of 0, which silences only the
    // receive events.
    void hangUpReportedOnceWithoutSpinning()
    {
        QFETCH(int, threshold);
        QFETCH(bool, afterWrite);
        Line line;
        line.control.setRThreshold(threshold);
        QVERIFY(line.control.setPortOpen(true));
        if (afterWrite)
            QVERIFY(line.control.Output("Q1\r"));

        line.pty.closeMaster();
        QTRY_VERIFY(!line.control.PortOpen());
        QCOMPARE(line.events.count(), 1);
        QCOMPARE(line.control.CommEvent(), CommControl::comEvCD);

        // A dead descriptor stays ready for reading, so a control that went on watching it would
        // wake up without end. Over 300 ms that would use about 0.3 s of processor time, well
        // above the 0.1 s allowed.
        const double before = cpuSeconds();
        QTest::qWait(300);
        QVERIFY2(cpuSeconds() - before < 0.1, "the event loop spins on the dead line");
        QCOMPARE(line.events.count(), 1);
        QVERIFY(!line.control.Output("Q1\r"));
    }

    // The handler closes the port while the control is still raising the event, so the control
    // must not go on using the line once the handler returns. Later bytes must raise nothing, and
    // the port must open again.
    void handlerMayCloseThePort()
    {
        Line line;
        line.control.setRThreshold(1);
        connect(&line.control, &CommControl::OnComm, &line.control,
                [&line] { line.control.setPortOpen(false); });
        QVERIFY(line.control.setPortOpen(true));

        QVERIFY(line.pty.write("(reply"));
        QTRY_VERIFY(!line.control.PortOpen());
        QVERIFY(line.pty.write("more"));
        QTest::qWait(50);
        QCOMPARE(line.events.count(), 1);
        QVERIFY(line.control.setPortOpen(true));
    }

    void arrivalDuringHandlerDeliveredAfterIt()
    {
        // A handler that lets events run, as the dialer's waits do.
        Line line;
        // The spy was connected first, in Line, so it has already counted an event when the
        // handler below runs for it.
        line.control.setRThreshold(1);
        int depth = 0;
        int deepest = 0;
        connect(&line.control, &CommControl::OnComm, &line.control, [&] {
            deepest = qMax(deepest, ++depth);
            // Only the first event writes another byte; otherwise each delivery would cause the
            // next. The wait runs the event loop inside the handler, so "B" enters the buffer
            // while the first event is still being handled.
            if (line.events.count() == 1) {
                line.pty.write("B");
                QTRY_COMPARE(line.control.InBufferCount(), 2);
            }
            --depth;
        });
        QVERIFY(line.control.setPortOpen(true));

        QVERIFY(line.pty.write("A"));
        QTRY_COMPARE(line.events.count(), 2);
        // A depth of 1 shows that the second event came after the first handler had returned, not
        // nested in it. A nested call would have made it 2.
        QCOMPARE(deepest, 1);
        QCOMPARE(line.control.Input(), QByteArray("AB"));
    }

    void portNumberFixedWhileOpen()
    {
        Line line;
        QVERIFY(!line.control.setCommPort(0));
        QVERIFY(line.control.setPortOpen(true));
        // The refused change must leave the number at 1, so that it still names the device that is
        // open.
        QVERIFY(!line.control.setCommPort(2));
        QCOMPARE(line.control.CommPort(), 1);
    }
};

// The tests need an application object for its event loop, but no display.
QTEST_GUILESS_MAIN(TestCommControl)
#include "test_CommControl.moc"
