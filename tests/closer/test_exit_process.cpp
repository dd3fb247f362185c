// exit.exe as the shutdown sequence runs it: without arguments, from its program folder, as a
// child of the process whose windows must stay open, on a private X server.
#include "TestSession.h"
#include "support/FileBytes.h"
#include "support/NeededTool.h"
#include "support/XvfbServer.h"

#include "platform/PrivateProfile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The wait the tests tell the closer the monitor allows; it gives up on windows a little
// earlier. A run that takes far longer is a hang.
constexpr int kMonitorWaitMs = 2000;
constexpr int kRunLimitMs = 40000;
constexpr int kStartLimitMs = 20000;

// "报告 - 记事本": a UTF-8 title that the record stores in GBK.
const QString kChineseTitle = QStringLiteral(u"\u62a5\u544a - \u8bb0\u4e8b\u672c");

const QByteArray kStaleRecord = "[Main]\r\nShowMsg=0\r\nAppNumber=3\r\nApp0=kestrel-test-client\r\n"
                                "App1=x\r\nApp2=y\r\n[kestrel-test-client]\r\nTitle=Old\r\n"
                                "FileNumber=2\r\nFile0=a.txt\r\nFile1=b.txt\r\n";

// Read as the application-closer list reads it: capacity 10 for counts, 100 for names.
QString recordValue(const QString &section, const QString &key, int capacity, const QString &file)
{
    return PrivateProfile::read(section, key, QString(), capacity, file);
}

// A program folder with, when windowsFolder is set, a platform.ini that names it, and a copy of
// exit.exe: in the program folder, or in an installation folder of its own when installed.
struct CloserFolder
{
    QTemporaryDir dir;
    QTemporaryDir installDir;
    QString exe;
    QString record;

    CloserFolder(const QString &windowsFolder, bool installed)
    {
        exe = (installed ? installDir : dir).filePath(QStringLiteral("exit.exe"));
        QFile::copy(QStringLiteral(KESTREL_CLOSER_EXECUTABLE), exe);
        QString windows = dir.path();
        if (!windowsFolder.isEmpty()) {
            QVERIFY(writeFileBytes(dir.filePath(QStringLiteral("platform.ini")),
                                   "[Folders]\r\nWindows=" + windowsFolder.toUtf8() + "\r\n"));
            windows = dir.filePath(windowsFolder);
        }
        record = windows + QStringLiteral("/SaverApp.INI");
    }
    bool isValid() const { return dir.isValid() && installDir.isValid() && QFile::exists(exe); }
};

// The test client keeps running while it has a window left; it is ended with the test row.
struct ClientProcess : QProcess
{
    ~ClientProcess() override
    {
        kill();
        waitForFinished(kStartLimitMs);
    }
};

} // namespace

class TestExitProcess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QString xvfb = QStringLiteral(KESTREL_XVFB);
        if (!XvfbServer::installed(xvfb))
            SKIP_MISSING_TOOL("Xvfb", "xvfb");
        QString error;
        QVERIFY2(m_server.start(xvfb, &error), qPrintable(error));
    }

    void closesApplicationWindowsAndRecordsThem_data()
    {
        QTest::addColumn<bool>("withManager");
        QTest::addColumn<QString>("windowsFolder");
        QTest::addColumn<bool>("staleRecord");
        QTest::addColumn<bool>("installed");

        QTest::newRow("no window manager, record in the program folder")
            << false << "" << false << false;
        QTest::newRow("window manager, record in the Windows folder, earlier record replaced")
            << true << "Windows" << true << false;
        QTest::newRow("installed elsewhere, record in the Windows folder of the program folder")
            << true << "Windows" << false << true;
    }

    // Two application windows close on request and are recorded; the monitor's window, and a
    // window that cannot be asked without a window manager, stay open and are not recorded.
    // A window that stays when asked is waited for as long as the monitor allows; it and the
    // window that could not be asked are named on the closer's output.
    void closesApplicationWindowsAndRecordsThem()
    {
        QFETCH(bool, withManager);
        QFETCH(QString, windowsFolder);
        QFETCH(bool, staleRecord);
        QFETCH(bool, installed);

        CloserFolder folder(windowsFolder, installed);
        QVERIFY(folder.isValid());
        QVERIFY(QDir().mkpath(QFileInfo(folder.record).path()));
        if (staleRecord)
            QVERIFY(writeFileBytes(folder.record, kStaleRecord));

        TestSession session(m_server.display());
        QVERIFY(session.isConnected());
        const quint32 own = session.openOwnWindow("Kestrel");

        ClientProcess client;
        client.setProcessEnvironment(environment(m_server.display()));
        client.start(QStringLiteral(KESTREL_CLOSER_TEST_CLIENT),
                     {QStringLiteral("dl:Plain Editor"), QStringLiteral("du:") + kChineseTitle,
                      QStringLiteral("l:No Close Protocol"), QStringLiteral("dkl:Unsaved Notes")});
        QVERIFY(client.waitForStarted(kStartLimitMs));
        const QList<quint32> windows = readyWindows(client);
        QCOMPARE(windows.size(), 4);
        const quint32 plain = windows[0], chinese = windows[1], noProtocol = windows[2],
                      stubborn = windows[3];
        // The window manager lists only what it manages; a closer walking the root's
        // children instead would also ask noProtocol.
        if (withManager)
            session.actAsWindowManager({plain, own, chinese, stubborn});

        QString log;
        QByteArray output;
        QVERIFY2(runCloser(folder.exe, installed ? folder.dir.path() : QString(), session, &log,
                           &output),
                 qPrintable(log));
        // While it waits, whom it waits for: all three it asked as soon as it has, then the one
        // that keeps asking "Save changes?" alone (the other two close in one step or two).
        QList<QByteArray> waiting;
        QByteArray stillOpen;
        for (const QByteArray &line : output.split('\n')) {
            if (line.startsWith("waiting-for"))
                waiting.append(line);
            else if (!line.isEmpty())
                stillOpen += line + '\n';
        }
        QVERIFY2(waiting.size() >= 2, output.constData());
        QCOMPARE(waiting.first(),
                 "waiting-for Plain Editor\t" + kChineseTitle.toUtf8() + "\tUnsaved Notes");
        QCOMPARE(waiting.last(), QByteArray("waiting-for Unsaved Notes"));
        QVERIFY(output.startsWith("waiting-for"));
        QCOMPARE(stillOpen, withManager ? QByteArray("still-open Unsaved Notes\n")
                                        : QByteArray("still-open Unsaved Notes\n"
                                                     "still-open No Close Protocol\n"));
        // It gave up as the monitor's wait told it, not after a time of its own.
        const QRegularExpression gaveUp(QStringLiteral("still open after (\\d+) s"));
        const QRegularExpressionMatch match = gaveUp.match(log);
        QVERIFY2(match.hasMatch() && match.captured(1).toInt() < kMonitorWaitMs / 1000 + 3,
                 qPrintable(log));
        QVERIFY(session.windowExists(stubborn));

        // The client says so before it destroys a window, so this is already on its way.
        const QByteArray closedPlain = "closed " + QByteArray::number(plain) + '\n';
        const QByteArray closedChinese = "closed " + QByteArray::number(chinese) + '\n';
        QByteArray said;
        QElapsedTimer patience;
        patience.start();
        while (!(said.contains(closedPlain) && said.contains(closedChinese)) &&
               patience.elapsed() < kStartLimitMs) {
            client.waitForReadyRead(50);
            said += client.readAllStandardOutput();
        }
        QVERIFY2(said.contains(closedPlain) && said.contains(closedChinese), said.constData());
        QVERIFY(!session.windowExists(plain));
        QVERIFY(!session.windowExists(chinese));
        QVERIFY(session.windowExists(own));
        QVERIFY(session.ownDeleteRequests().isEmpty());
        if (withManager) {
            const QSet<quint32> asked(session.closeRequests().cbegin(),
                                      session.closeRequests().cend());
            QCOMPARE(asked, (QSet<quint32>{plain, chinese, stubborn}));
            QCOMPARE(session.clientList(), (QList<quint32>{own, stubborn}));
        } else {
            QVERIFY(session.closeRequests().isEmpty());
            QVERIFY(session.windowExists(noProtocol));
        }

        const QString &file = folder.record;
        QVERIFY2(QFile::exists(file), qPrintable(log));
        QCOMPARE(recordValue(QStringLiteral("Main"), QStringLiteral("ShowMsg"), 10, file),
                 QStringLiteral("1"));
        QCOMPARE(recordValue(QStringLiteral("Main"), QStringLiteral("AppNumber"), 10, file),
                 QStringLiteral("2"));
        const QString first =
            recordValue(QStringLiteral("Main"), QStringLiteral("App0"), 100, file);
        const QString second =
            recordValue(QStringLiteral("Main"), QStringLiteral("App1"), 100, file);
        QVERIFY(!first.isEmpty() && !second.isEmpty());
        QVERIFY(first.compare(second, Qt::CaseInsensitive) != 0);
        const QSet<QString> titles{recordValue(first, QStringLiteral("Title"), 100, file),
                                   recordValue(second, QStringLiteral("Title"), 100, file)};
        QCOMPARE(titles, (QSet<QString>{QStringLiteral("Plain Editor"), kChineseTitle}));
        QCOMPARE(recordValue(first, QStringLiteral("FileNumber"), 10, file), QStringLiteral("0"));
        QCOMPARE(recordValue(second, QStringLiteral("FileNumber"), 10, file), QStringLiteral("0"));
        // What stayed open is recorded apart, for the list to mark.
        QStringList open;
        const int openNumber =
            recordValue(QStringLiteral("Main"), QStringLiteral("OpenNumber"), 10, file).toInt();
        for (int i = 0; i < openNumber; ++i)
            open << recordValue(
                recordValue(QStringLiteral("Main"), QStringLiteral("Open%1").arg(i), 100, file),
                QStringLiteral("Title"), 100, file);
        const QStringList openExpected =
            withManager
                ? QStringList{QStringLiteral("Unsaved Notes")}
                : QStringList{QStringLiteral("Unsaved Notes"), QStringLiteral("No Close Protocol")};
        QCOMPARE(open, openExpected);
    }

    void recordsNothingWithoutApplicationWindows_data()
    {
        QTest::addColumn<QString>("display"); // "" unset, "-" a display without a server
        QTest::addColumn<bool>("ownWindow");

        QTest::newRow("DISPLAY not set") << "" << false;
        QTest::newRow("DISPLAY names no server") << "-" << false;
        QTest::newRow("only the monitor's own window") << "server" << true;
        QTest::newRow("empty display") << "server" << false;
    }

    // An earlier record stays as it was, byte for byte, and the closer still ends with 0.
    void recordsNothingWithoutApplicationWindows()
    {
        QFETCH(QString, display);
        QFETCH(bool, ownWindow);

        CloserFolder folder(QString(), false);
        QVERIFY(folder.isValid());
        QVERIFY(writeFileBytes(folder.record, kStaleRecord));

        if (display == QLatin1String("-"))
            display = unusedDisplay();
        else if (display == QLatin1String("server"))
            display = m_server.display();
        std::unique_ptr<TestSession> session;
        quint32 own = 0;
        if (ownWindow) {
            session = std::make_unique<TestSession>(display);
            QVERIFY(session->isConnected());
            own = session->openOwnWindow("Kestrel");
        }

        QProcess closer;
        closer.setProcessEnvironment(environment(display));
        closer.start(folder.exe, {});
        QVERIFY(closer.waitForFinished(kRunLimitMs));
        const QString log = QString::fromLocal8Bit(closer.readAllStandardError());
        QCOMPARE(closer.exitStatus(), QProcess::NormalExit);
        QVERIFY2(closer.exitCode() == 0, qPrintable(log));
        QCOMPARE(readFileBytes(folder.record, kUnreadableFile), kStaleRecord);
        if (session) {
            session->pump();
            QVERIFY(session->windowExists(own));
            QVERIFY(session->ownDeleteRequests().isEmpty());
        }
    }

private:
    static QProcessEnvironment environment(const QString &display)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        if (display.isEmpty())
            env.remove(QStringLiteral("DISPLAY"));
        else
            env.insert(QStringLiteral("DISPLAY"), display);
        return env;
    }

    // A display number with no server socket.
    static QString unusedDisplay()
    {
        int n = 4711;
        while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) ||
               QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            ++n;
        return QStringLiteral(":%1").arg(n);
    }

    static QList<quint32> readyWindows(QProcess &client)
    {
        QList<quint32> windows;
        while (!client.canReadLine()) {
            if (!client.waitForReadyRead(kStartLimitMs))
                return windows;
        }
        const QList<QByteArray> words = client.readLine().trimmed().split(' ');
        if (words.value(0) != "ready")
            return windows;
        for (qsizetype i = 1; i < words.size(); ++i)
            windows.append(words[i].toUInt());
        return windows;
    }

    // Runs the closer as a child of this process while our session answers the X traffic, told
    // the program folder as the monitor tells it when one is given. True when it ended with 0;
    // *log gets what it printed.
    bool runCloser(const QString &exe, const QString &programFolder, TestSession &session,
                   QString *log, QByteArray *output)
    {
        QProcess closer;
        QProcessEnvironment env = environment(m_server.display());
        env.insert(QStringLiteral("KESTREL_CLOSER_WAIT_MS"), QString::number(kMonitorWaitMs));
        if (!programFolder.isEmpty())
            env.insert(QStringLiteral("KESTREL_PROGRAM_FOLDER"), programFolder);
        closer.setProcessEnvironment(env);
        closer.start(exe, {});
        if (!closer.waitForStarted(kStartLimitMs)) {
            *log = QStringLiteral("exit.exe did not start: ") + closer.errorString();
            return false;
        }
        QElapsedTimer guard;
        guard.start();
        while (closer.state() != QProcess::NotRunning && guard.elapsed() < kRunLimitMs) {
            session.pump();
            closer.waitForFinished(20);
        }
        session.pump();
        *log = QString::fromLocal8Bit(closer.readAllStandardError());
        *output = closer.readAllStandardOutput();
        if (closer.state() != QProcess::NotRunning) {
            log->prepend(QStringLiteral("exit.exe did not end: "));
            return false;
        }
        if (closer.exitStatus() != QProcess::NormalExit || closer.exitCode() != 0) {
            log->prepend(QStringLiteral("exit.exe failed (%1): ").arg(closer.exitCode()));
            return false;
        }
        return true;
    }

    XvfbServer m_server;
};

QTEST_GUILESS_MAIN(TestExitProcess)
#include "test_exit_process.moc"
