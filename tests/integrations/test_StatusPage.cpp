// The status page: the language a browser asks for or the switch chose, what the main window
// shows in it, and nothing a UPS sends can become markup.
#include "ExampleState.h"
#include "integrations/StatusPage.h"

#include <QTest>

#include <functional>

using Language = StatusPage::Language;

namespace {

using Change = std::function<void(IntegrationState &)>;

} // namespace

// Both types are used as test data columns. The declarations specialize a Qt template, so they
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(StatusPage::Language)

class StatusPageTest : public QObject
{
    Q_OBJECT
private slots:
    void choose_data();
    void choose();
    void shows_data();
    void shows();
};

// The first column is the page's own switch, the second the Accept-Language header of the browser;
// the switch is tried first.
void StatusPageTest::choose_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QByteArray>("acceptLanguage");
    QTest::addColumn<Language>("language");

    QTest::newRow("nothing said") << QString() << QByteArray() << Language::English;
    // A tag without a weight counts as 1, so zh-CN comes before en at 0.8.
    QTest::newRow("a Chinese browser")
        << QString() << QByteArray("zh-CN,zh;q=0.9,en;q=0.8") << Language::Chinese;
    QTest::newRow("Taiwan's tag") << QString() << QByteArray("zh-TW") << Language::Chinese;
    QTest::newRow("English first")
        << QString() << QByteArray("en-GB,en;q=0.9,zh;q=0.8") << Language::English;
    // English stands first but has 0.3 against 0.7. The space after the comma must not spoil the
    // second tag.
    QTest::newRow("weights, not order")
        << QString() << QByteArray("en;q=0.3, zh;q=0.7") << Language::Chinese;
    // French weighs most but has no page, so it is passed over and Chinese at 0.5 is the best that
    // is left.
    QTest::newRow("a language the page lacks, then Chinese")
        << QString() << QByteArray("fr-FR,fr;q=0.9,zh;q=0.5") << Language::Chinese;
    // A weight of 0 means not acceptable, so zh must not win merely by being the only known
    // language in the list.
    QTest::newRow("Chinese refused") << QString() << QByteArray("zh;q=0, fr") << Language::English;
    // zha is a language of its own. The tag has to be compared up to its hyphen or end, not by its
    // first two letters.
    QTest::newRow("zh as a prefix of another tag")
        << QString() << QByteArray("zha") << Language::English;
    QTest::newRow("the switch to Chinese")
        << QStringLiteral("zh") << QByteArray("en") << Language::Chinese;
    QTest::newRow("the switch to English")
        << QStringLiteral("en") << QByteArray("zh-CN") << Language::English;
    // An unknown value counts as no choice at all: the header decides, and the page does not
    // simply go to English.
    QTest::newRow("an unknown switch falls back")
        << QStringLiteral("de") << QByteArray("zh-CN") << Language::Chinese;
}

void StatusPageTest::choose()
{
    QFETCH(QString, lang);
    QFETCH(QByteArray, acceptLanguage);
    QFETCH(Language, language);
    QCOMPARE(StatusPage::choose(lang, acceptLanguage), language);
}

void StatusPageTest::shows_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<Language>("language");
    QTest::addColumn<bool>("commands");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");

    const Change same([](IntegrationState &) {});
    // 220 is shown without a decimal and 219.5 with one; the cell tags around them keep a number
    // elsewhere on the page from matching. No form may appear, as the commands are off.
    QTest::newRow("on mains in English")
        << same << Language::English << false
        << QStringList{QStringLiteral("<html lang=\"en\">"),
                       QStringLiteral("AC:"),
                       QStringLiteral("<td class=\"num\">220</td>"),
                       QStringLiteral("<td class=\"num\">219.5</td>"),
                       QStringLiteral("UPS Install on:Com1"),
                       QStringLiteral("KS-1000"),
                       QStringLiteral("1000W"),
                       QStringLiteral("<meta http-equiv=\"refresh\" content=\"5\">")}
        << QStringList{QStringLiteral("class=\"bad\""), QStringLiteral("class=\"alert\""),
                       QStringLiteral("<form")};
    // The missing AC: shows that no English label is left over. The 117 seconds come from the
    // countdown of onBatteryCounting().
    QTest::newRow("on battery in Chinese")
        << Change([](IntegrationState &s) { s = onBatteryCounting(); }) << Language::Chinese
        << false
        << QStringList{QStringLiteral("<html lang=\"zh\">"),
                       QStringLiteral("市电:"),
                       QStringLiteral("<span class=\"bad\">失 效</span>"),
                       QStringLiteral("<span class=\"bad\">欠 压</span>"),
                       QStringLiteral("警告：系统将在 117 秒后关闭！"),
                       QStringLiteral("警告:市电中断"),
                       QStringLiteral("UPS安装在：COM1")}
        << QStringList{QStringLiteral("AC:")};
    // The state still holds 220, so the page itself must leave it out and put a dash in the cell.
    // The angle brackets limit the check to the text of an element.
    QTest::newRow("a lost link shows no values, as the window")
        << Change([](IntegrationState &s) {
               s.link = LinkState::Link::Lost;
               s.ups.linkUp = false;
           })
        << Language::English << false
        << QStringList{QStringLiteral("<span class=\"bad\">No conn</span>"),
                       QStringLiteral("<td class=\"num\">\u2014</td>")}
        << QStringList{QStringLiteral(">220<"), QStringLiteral(">Normal<")};
    QTest::newRow("a followed NUT server")
        << Change([](IntegrationState &s) {
               s.source = {LinkSource::Kind::NutServer, 0, QStringLiteral("myups@nas.local")};
           })
        << Language::English << false
        << QStringList{QStringLiteral("UPS Install on:myups@nas.local")} << QStringList();
    // The form's address carries the language, so that it is not lost when a command is sent. The
    // text (& would be the keyboard mnemonic of a Qt menu label, which has no place on a web page.
    QTest::newRow("the commands in the page's language")
        << same << Language::Chinese << true
        << QStringList{QStringLiteral("action=\"/api/v1/command/beeper.toggle?lang=zh\""),
                       QStringLiteral("<button>UPS自我测试10秒钟</button>"),
                       QStringLiteral("<button>取消UPS自我测试</button>")}
        << QStringList{QStringLiteral("(&")};
    // Besides the escaping this covers the place marks of QString::arg(). If the page were filled
    // one value after another, a model that contains %1 could have a later value put into it; the
    // marks must come out as they went in.
    QTest::newRow("what the UPS sends is text, never markup or a place to fill")
        << Change([](IntegrationState &s) {
               s.ups.information.model = QStringLiteral("<script>alert(1)</script>%1");
               s.ups.information.version = QStringLiteral("%9&%10");
               s.upsName = QStringLiteral("a\"b");
           })
        << Language::English << false
        << QStringList{QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt;%1"),
                       QStringLiteral("%9&amp;%10"), QStringLiteral("a&quot;b")}
        << QStringList{QStringLiteral("<script")};
}

void StatusPageTest::shows()
{
    QFETCH(Change, change);
    QFETCH(Language, language);
    QFETCH(bool, commands);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    // Rows that change nothing, or just one field, rest on the mains state; a row may also replace
    // it entirely.
    IntegrationState state = onMains();
    change(state);
    const QString page = QString::fromUtf8(StatusPage::html(state, language, commands));
    for (const QString &text : present)
        QVERIFY2(page.contains(text), qPrintable(text + QStringLiteral(" missing in\n") + page));
    for (const QString &text : absent)
        QVERIFY2(!page.contains(text), qPrintable(text + QStringLiteral(" shown in\n") + page));
}

QTEST_GUILESS_MAIN(StatusPageTest)
#include "test_StatusPage.moc"
