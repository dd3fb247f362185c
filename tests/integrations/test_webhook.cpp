// The webhook and its queue against an HTTP listener of the test's own on loopback.
#include "common/Module1.h"
#include "common/ProgramFolder.h"
#include "integrations/OutboxQueue.h"
#include "integrations/WebhookPoster.h"
#include "platform/PlatformFile.h"
#include "support/FileBytes.h"

#include "support/FakeClock.h"
#include "support/HttpListener.h"
#include "support/LogLines.h"
#include "support/TempProgramFolder.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace std::chrono_literals;
using Kind = MonitorEvent::Kind;

namespace {

// The clocks in these tests start here, and an event without a time of its own gets it. It is UTC,
// so the time posted as JSON is the same text on any machine, whatever its time zone.
const QDateTime kNoon(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);

// Builds an event by hand, as a monitor would report it. The fields are filled before writeTexts()
// is called, so that a text that quotes one, such as "shuts down in 300 s", finds it set.
MonitorEvent eventOf(Kind kind, const QDateTime &at = kNoon)
{
    MonitorEvent event;
    event.kind = kind;
    event.at = at;
    event.upsName = QStringLiteral("kestrel");
    event.readings[UpsReading::BatteryCharge] = 64.0f;
    if (kind == Kind::CountdownStarted)
        event.secondsLeft = 300;
    event.writeTexts();
    return event;
}

// A port nothing listens on: the server that is down.
quint16 closedPort()
{
    // Given no port, listen() lets the system pick a free one. The probe is destroyed on return
    // and closes it, so connections there are refused until a test listens on that same number
    // itself.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

WebhookPoster::Config configFor(const QString &url, const QString &topic = QString())
{
    WebhookPoster::Config config;
    config.url = QUrl(url);
    config.topic = topic;
    return config;
}

// The "event" field of each request in the order of arrival, so one comparison checks both which
// events came and their sequence.
QStringList postedEvents(const QList<HttpListener::Request> &requests)
{
    QStringList events;
    for (const HttpListener::Request &r : requests)
        events << r.json().value(QStringLiteral("event")).toString();
    return events;
}

// A poster and its queue on a listener that is up.
struct PosterOnListener
{
    // Members are initialised in the order of their declaration, not of this list. The order below
    // therefore matters: the listener is up before its url() goes into the poster's configuration.
    explicit PosterOnListener(const QString &topic = QString())
        : listening(listener.listen()),
          queue(folder.filePath(QStringLiteral("outbox.queue")), clock),
          poster(configFor(listener.url(), topic), queue, clock)
    {
    }

    TempProgramFolder folder;
    FakeClock clock{kNoon};
    HttpListener listener;
    // The result of listen() is kept because a constructor cannot use QVERIFY usefully; each test
    // checks it first.
    bool listening;
    OutboxQueue queue;
    // Declared last and so destroyed first: the queue, the clock and the listener are still there
    // while the poster goes away.
    WebhookPoster poster;
};

} // namespace

class WebhookTest : public QObject
{
    Q_OBJECT
private slots:
    // Runs before each test and each data row. The language is a global of the program, and the
    // titles and messages compared here are the English ones, which need offset 0.
    void init() { module1().LanguageOffset = 0; }
    void anEventIsPostedAsJson();
    void theQueueFlushesInOrderWhenTheServerComesBack();
    void theSameEventWithinAMinuteIsPostedOnce();
    void anAnswerDecidesWhetherThePostIsTriedAgain_data();
    void anAnswerDecidesWhetherThePostIsTriedAgain();
    void theQueueKeepsItsMessagesForADay_data();
    void theQueueKeepsItsMessagesForADay();
    void aFullQueueDropsTheOldest();
    void anUnreadableQueueIsKeptAside();
    void theSectionIsRead_data();
    void theSectionIsRead();
};

void WebhookTest::anEventIsPostedAsJson()
{
    PosterOnListener f(QStringLiteral("ups-alerts"));
    QVERIFY(f.listening);
    // The request goes out from the event loop, so nothing can be checked right after this call;
    // the QTRY macros below run the loop while they wait.
    f.poster.post(eventOf(Kind::CountdownStarted));
    QTRY_COMPARE_WITH_TIMEOUT(f.listener.requests.size(), 1, 10000);
    const HttpListener::Request &r = f.listener.requests[0];
    QVERIFY2(r.head.startsWith("POST /hook HTTP/1.1\r\n"), r.head.constData());
    QVERIFY2(r.head.toLower().contains("\r\ncontent-type: application/json"), r.head.constData());
    // ntfy's JSON publishing (topic, title, message, priority 1..5, tags) and Gotify's
    // (title, message, priority), with the event's own fields beside them.
    const QJsonObject json = r.json();
    QCOMPARE(json.value(QStringLiteral("topic")).toString(), QStringLiteral("ups-alerts"));
    QCOMPARE(json.value(QStringLiteral("title")).toString(), QStringLiteral("Shutdown countdown"));
    QCOMPARE(json.value(QStringLiteral("message")).toString(),
             QStringLiteral("The computer shuts down in 300 s unless mains power returns."));
    QCOMPARE(json.value(QStringLiteral("priority")).toInt(), 4);
    QCOMPARE(json.value(QStringLiteral("tags")).toArray(),
             QJsonArray{QStringLiteral("countdown-started")});
    QCOMPARE(json.value(QStringLiteral("notifytype")).toString(), QStringLiteral("COUNTDOWN"));
    // The event's own fields start about here: "ups" is upsName from eventOf(), and "time_left"
    // further down is its secondsLeft.
    QCOMPARE(json.value(QStringLiteral("ups")).toString(), QStringLiteral("kestrel"));
    QCOMPARE(json.value(QStringLiteral("time")).toString(), QStringLiteral("2024-03-01T12:00:00Z"));
    QCOMPARE(json.value(QStringLiteral("time_left")).toInt(), 300);
    // The whole object is compared, so a reading that was never set must not be sent either. The
    // float 64.0f arrives as the plain number 64.
    QCOMPARE(json.value(QStringLiteral("readings")).toObject(),
             (QJsonObject{{QStringLiteral("battery_charge"), 64}}));
    // The listener has the request before the poster has the answer, so the message may still be
    // queued at this point and its removal is waited for.
    QTRY_COMPARE(f.queue.size(), 0);
}

void WebhookTest::theQueueFlushesInOrderWhenTheServerComesBack()
{
    TempProgramFolder folder;
    FakeClock clock(kNoon);
    // Collects across both lives of the program below, so that the first and the last line of the
    // whole outage can be checked.
    LogLines log;
    const quint16 port = closedPort();
    const QString url = QStringLiteral("http://127.0.0.1:%1/hook").arg(port);
    const QString path = folder.filePath(QStringLiteral("outbox.queue"));
    {
        // The outage's first messages, while the server is down, and then the program ends.
        OutboxQueue queue(path, clock);
        WebhookPoster poster(configFor(url), queue, clock);
        // Delays of milliseconds keep the retries within the time the test waits.
        poster.setRetryDelays(20ms, 50ms);
        poster.post(eventOf(Kind::OnBattery));
        // Waits until the first attempt has failed, so that the next two events are posted while a
        // retry is already pending.
        QTRY_VERIFY_WITH_TIMEOUT(poster.retryPending(), 10000);
        poster.post(eventOf(Kind::CountdownStarted));
        poster.post(eventOf(Kind::LowBattery));
        // A message stays in the queue when its post fails: the one that was tried and the two
        // behind it make 3.
        QCOMPARE(queue.waiting(WebhookPoster::Destination), 3);
    }
    // One line stands for the outage: the messages posted while a retry is pending add none.
    QCOMPARE(log.lines.size(), 1);
    QVERIFY2(log.lines[0].startsWith(QStringLiteral("Webhook http://127.0.0.1:%1/hook not "
                                                    "reached (")
                                         .arg(port)),
             qPrintable(log.lines[0]));

    // Started again, it still cannot reach the server; then the server comes back.
    OutboxQueue queue(path, clock);
    // This queue is a new object on the same path, so the three messages can only have come from
    // the file.
    QCOMPARE(queue.waiting(WebhookPoster::Destination), 3);
    WebhookPoster poster(configFor(url), queue, clock);
    poster.setRetryDelays(20ms, 50ms);
    // Goes in behind the three from the file, which is why it must arrive last.
    poster.post(eventOf(Kind::ShutdownBegun));
    QTRY_VERIFY_WITH_TIMEOUT(poster.retryPending(), 10000);
    HttpListener listener;
    // The listener takes the very port the poster has been trying, so the pending retry reaches it
    // without a new post().
    QVERIFY(listener.listen(port));
    // Three messages from before the restart and one after it.
    QTRY_COMPARE_WITH_TIMEOUT(listener.requests.size(), 4, 10000);
    QCOMPARE(postedEvents(listener.requests),
             (QStringList{QStringLiteral("on-battery"), QStringLiteral("countdown-started"),
                          QStringLiteral("low-battery"), QStringLiteral("shutdown-begun")}));
    QTRY_COMPARE(queue.size(), 0);
    // Opens the file once more: delivered messages must be gone from the disk too, or the next
    // start would send them again.
    QCOMPARE(OutboxQueue(path, clock).size(), 0);
    QVERIFY2(log.lines.last().startsWith(QStringLiteral("Webhook http://127.0.0.1:%1/hook reached "
                                                        "again")
                                             .arg(port)),
             qPrintable(log.lines.join(u'\n')));
}

void WebhookTest::theSameEventWithinAMinuteIsPostedOnce()
{
    PosterOnListener f;
    QVERIFY(f.listening);
    // Mains flapping: failed, back, failed again within the minute, and again a minute after
    // the first.
    const QList<std::pair<int, Kind>> events{
        {0, Kind::OnBattery},  {10, Kind::MainsBack}, {30, Kind::OnBattery}, {59, Kind::OnBattery},
        {60, Kind::OnBattery}, {65, Kind::MainsBack}, {71, Kind::MainsBack}};
    // The kinds are timed apart, from the last one posted. OnBattery goes out at 0 s; 30 and 59
    // are within the minute, and 60 is just outside it. MainsBack goes out at 10 s; 65 is 55 s
    // later and is held back, 71 is 61 s later and goes out. Seven events give four posts.
    for (const auto &[second, kind] : events) {
        // The clock moves first, and the event takes its time from it, so the poster's now and the
        // event's time agree.
        f.clock.set(kNoon.addSecs(second));
        f.poster.post(eventOf(kind, f.clock.now()));
    }
    QTRY_COMPARE_WITH_TIMEOUT(f.listener.requests.size(), 4, 10000);
    QTest::qWait(100); // nothing more comes
    QStringList posted;
    // The time is text such as "2024-03-01T12:01:11Z"; five characters from position 14 are its
    // minutes and seconds, "01:11".
    for (const HttpListener::Request &r : f.listener.requests)
        posted << r.json().value(QStringLiteral("event")).toString() + u'@' +
                      r.json().value(QStringLiteral("time")).toString().mid(14, 5);
    QCOMPARE(posted,
             (QStringList{QStringLiteral("on-battery@00:00"), QStringLiteral("mains-back@00:10"),
                          QStringLiteral("on-battery@01:00"), QStringLiteral("mains-back@01:11")}));
}

void WebhookTest::anAnswerDecidesWhetherThePostIsTriedAgain_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("posted"); // what the server took, in order
    QTest::addColumn<QString>("logged");
    const QStringList both{QStringLiteral("on-battery"), QStringLiteral("low-battery")};
    QTest::newRow("a server error: tried again")
        << 503 << both << QStringLiteral("not reached (HTTP 503)");
    // 429 is a 4xx status like the 400 below, yet it counts as temporary: the message stays and is
    // sent again.
    QTest::newRow("too many requests: tried again")
        << 429 << both << QStringLiteral("not reached (HTTP 429)");
    // Trying the same bad message again would hold up those behind it, so it leaves the queue
    // without being delivered.
    QTest::newRow("a bad request: dropped, the next goes on")
        << 400 << QStringList{QStringLiteral("low-battery")}
        << QStringLiteral("refused a message (HTTP 400 Answer): it is dropped");
}

void WebhookTest::anAnswerDecidesWhetherThePostIsTriedAgain()
{
    QFETCH(int, status);
    QFETCH(QStringList, posted);
    QFETCH(QString, logged);
    LogLines log;
    PosterOnListener f;
    QVERIFY(f.listening);
    f.listener.answers = {status};
    f.poster.setRetryDelays(20ms, 50ms);
    f.poster.post(eventOf(Kind::OnBattery));
    f.poster.post(eventOf(Kind::LowBattery));
    // The queue empties in either case, by delivery or by dropping. After 503 the requests are
    // on-battery, on-battery, low-battery; after 400 they are on-battery, low-battery. Without the
    // first request, what is left is the "posted" column.
    QTRY_COMPARE_WITH_TIMEOUT(f.queue.size(), 0, 10000);
    // The first answer is the test's; the server takes what it is sent after it.
    QCOMPARE(postedEvents(f.listener.requests.mid(1)), posted);
    QVERIFY2(!log.lines.isEmpty() && log.lines[0].contains(logged),
             qPrintable(log.lines.join(u'\n')));
}

void WebhookTest::theQueueKeepsItsMessagesForADay_data()
{
    QTest::addColumn<int>("ageSeconds");
    QTest::addColumn<bool>("kept");
    QTest::newRow("an hour") << 3600 << true;
    // This row and the next stand one second to either side of the limit, at 86399 s and 86401 s.
    QTest::newRow("a day less a second") << 24 * 3600 - 1 << true;
    QTest::newRow("a day and a second") << 24 * 3600 + 1 << false;
}

void WebhookTest::theQueueKeepsItsMessagesForADay()
{
    QFETCH(int, ageSeconds);
    QFETCH(bool, kept);
    TempProgramFolder folder;
    FakeClock clock(kNoon);
    LogLines log;
    const QString path = folder.filePath(QStringLiteral("outbox.queue"));
    {
        OutboxQueue queue(path, clock);
        // The destination is not the webhook's: the age limit belongs to the queue, whoever its
        // messages are for.
        QVERIFY(queue.enqueue(QStringLiteral("mqtt:kestrel/state"), QString(), "{}"));
    }
    // Time passes while no queue is open, so the age must be worked out from what the file holds
    // when the next queue opens it.
    clock.advanceSeconds(ageSeconds);
    OutboxQueue queue(path, clock);
    const std::optional<OutboxQueue::Message> next =
        queue.next(QStringLiteral("mqtt:kestrel/state"));
    // An expired message is not handed out at all: next() gives an empty optional, and the loss is
    // logged in one line.
    QCOMPARE(next.has_value(), kept);
    if (kept)
        QCOMPARE(next->payload, QByteArray("{}"));
    else
        QVERIFY2(log.lines.size() == 1 && log.lines[0].contains(QStringLiteral("dropped unsent")),
                 qPrintable(log.lines.join(u'\n')));
}

void WebhookTest::aFullQueueDropsTheOldest()
{
    TempProgramFolder folder;
    FakeClock clock(kNoon);
    LogLines log;
    const QString path = folder.filePath(QStringLiteral("outbox.queue"));
    // At most three messages and 1000 bytes of payload.
    OutboxQueue queue(path, clock, OutboxQueue::Limits{3, 1000});
    // The fourth enqueue() still succeeds; "one" makes room for it, and "two" becomes the next to
    // send.
    for (const char *payload : {"one", "two", "three", "four"})
        QVERIFY(queue.enqueue(QStringLiteral("webhook"), QString(), payload));
    QCOMPARE(queue.size(), 3);
    QCOMPARE(queue.next(QStringLiteral("webhook"))->payload, QByteArray("two"));
    QCOMPARE(log.lines.size(), 1);
    QVERIFY2(log.lines[0].startsWith(QStringLiteral("1 of the oldest message(s) for the network "
                                                    "dropped unsent")),
             qPrintable(log.lines[0]));
    // Bytes count too: one payload of the whole limit leaves room for nothing else.
    QVERIFY(queue.enqueue(QStringLiteral("webhook"), QString(), QByteArray(1000, 'x')));
    // The three waiting payloads hold 3 + 5 + 4 = 12 bytes, and with 1000 more the limit is passed
    // until the last of them is gone. A payload of exactly 1000 bytes still fits.
    QCOMPARE(queue.size(), 1);
    // Read back through a second queue, which shows that the file holds the large payload whole.
    QCOMPARE(OutboxQueue(path, clock).next(QStringLiteral("webhook"))->payload.size(), 1000);
}

void WebhookTest::anUnreadableQueueIsKeptAside()
{
    TempProgramFolder folder;
    FakeClock clock(kNoon);
    const QString path = folder.filePath(QStringLiteral("outbox.queue"));
    {
        OutboxQueue queue(path, clock);
        // The two messages differ in payload, so that the one that survives the damage below can
        // be told apart.
        QVERIFY(queue.enqueue(QStringLiteral("webhook"), QStringLiteral("a"), "first"));
        QVERIFY(queue.enqueue(QStringLiteral("webhook"), QStringLiteral("b"), "second"));
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray good = file.readAll();
    file.close();
    const QList<QByteArray> lines = good.split('\n');
    // Each of the three lines ends in a newline, so the split gives a fourth, empty piece after
    // the last one.
    QCOMPARE(lines.size(), 4); // the header, two messages, the end

    LogLines log;
    // A line cut short loses that message alone.
    QVERIFY(QFile::remove(path));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The header and the second message are written back as they were; the first message keeps ten
    // characters of its line.
    file.write(lines[0] + '\n' + lines[1].left(10) + '\n' + lines[2] + '\n');
    file.close();
    {
        OutboxQueue queue(path, clock);
        // Reading goes on past the damaged line instead of giving up on the file, so "second" is
        // still there to send.
        QCOMPARE(queue.size(), 1);
        QCOMPARE(queue.next(QStringLiteral("webhook"))->payload, QByteArray("second"));
        QCOMPARE(log.lines.size(), 1);
        QVERIFY2(log.lines[0].contains(QStringLiteral("had 1 damaged line(s)")),
                 qPrintable(log.lines[0]));
    }
    // Something else at its name is kept aside, and the queue starts empty.
    QVERIFY(QFile::remove(path));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The first line is not the queue's header, so here the file as a whole is refused, not line
    // by line.
    file.write("<html>not a queue</html>\n");
    file.close();
    OutboxQueue queue(path, clock);
    QCOMPARE(queue.size(), 0);
    QVERIFY(QFile::exists(path + QStringLiteral(".unreadable")));
    // The log still holds the line about the damaged message, so this one is the second.
    QVERIFY2(log.lines.size() == 2 && log.lines[1].contains(QStringLiteral("(not a queue file)")),
             qPrintable(log.lines.join(u'\n')));
    // With the foreign file moved away the name is free again, and the new queue can be written
    // and read back.
    QVERIFY(queue.enqueue(QStringLiteral("webhook"), QString(), "new"));
    QCOMPARE(OutboxQueue(path, clock).size(), 1);
}

void WebhookTest::theSectionIsRead_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QString>("url"); // empty: no webhook
    QTest::addColumn<QString>("problem");
    // The section's heading is still written for this row, with nothing under it: that means no
    // webhook, and is no problem to report.
    QTest::newRow("none") << QByteArray() << QString() << QString();
    QTest::newRow("ntfy's root and a topic")
        << QByteArray("Url=https://ntfy.example.net\r\nTopic=ups\r\n")
        << QStringLiteral("https://ntfy.example.net") << QString();
    // The query is part of the address and must come through unchanged, since it carries the
    // token.
    QTest::newRow("Gotify with its token")
        << QByteArray("Url=http://gotify.lan/message?token=Axyz\r\n")
        << QStringLiteral("http://gotify.lan/message?token=Axyz") << QString();
    QTest::newRow("no http address, and its token stays out of the log")
        << QByteArray("Url=ftp://files.lan/hook?token=secret\r\n") << QString()
        << QStringLiteral("Url=ftp://files.lan/hook is not an http:// or https:// address");
    // The scheme is right but there is nobody to connect to, so it is refused with the same words
    // as a wrong scheme.
    QTest::newRow("no host") << QByteArray("Url=http://\r\n") << QString()
                             << QStringLiteral("is not an http:// or https:// address");
}

void WebhookTest::theSectionIsRead()
{
    QFETCH(QByteArray, section);
    QFETCH(QString, url);
    QFETCH(QString, problem);
    TempProgramFolder folder;
    // The section comes after another one, so its keys must be found under their own heading.
    QVERIFY(writeFileBytes(folder.filePath(QStringLiteral("platform.ini")),
                           "[Ports]\r\nCOM1=/dev/null\r\n[Webhook]\r\n" + section));
    const WebhookPoster::Config config =
        WebhookPoster::Config::from(PlatformFile::find(programFolder()));
    // A refused address leaves the webhook off, just as a missing one does; the difference shows
    // in config.problem alone.
    QCOMPARE(config.enabled(), !url.isEmpty());
    if (!url.isEmpty())
        QCOMPARE(config.url.toString(), url);
    QCOMPARE(config.topic, section.contains("Topic=") ? QStringLiteral("ups") : QString());
    if (problem.isEmpty())
        QCOMPARE(config.problem, QString());
    else
        QVERIFY2(config.problem.contains(problem) && !config.problem.contains(u"secret"),
                 qPrintable(config.problem));
}

// Sockets and timers need an event loop but no display, so a core application is enough.
QTEST_GUILESS_MAIN(WebhookTest)
#include "test_webhook.moc"
