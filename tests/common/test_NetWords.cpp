#include "common/NetWords.h"

#include <QTest>

class NetWordsTest : public QObject
{
    Q_OBJECT
private slots:
    void split_data();
    void split();
    void quoted_data();
    void quoted();
    void quotedReadsBack_data();
    void quotedReadsBack();
};

void NetWordsTest::split_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("words");

    QTest::newRow("plain") << QByteArray("GET VAR ups ups.load") << true
                           << QStringList{QStringLiteral("GET"), QStringLiteral("VAR"),
                                          QStringLiteral("ups"), QStringLiteral("ups.load")};
    QTest::newRow("runs of blanks and tabs")
        << QByteArray("  LIST \t UPS  ") << true
        << QStringList{QStringLiteral("LIST"), QStringLiteral("UPS")};
    QTest::newRow("quoted blank") << QByteArray("PASSWORD \"two words\"") << true
                                  << QStringList{QStringLiteral("PASSWORD"),
                                                 QStringLiteral("two words")};
    QTest::newRow("escaped quote and backslash")
        << QByteArray(R"(PASSWORD "a\"b\\c")") << true
        << QStringList{QStringLiteral("PASSWORD"), QStringLiteral(R"(a"b\c)")};
    QTest::newRow("backslash outside quotes")
        << QByteArray(R"(PASSWORD a\ b)") << true
        << QStringList{QStringLiteral("PASSWORD"), QStringLiteral("a b")};
    QTest::newRow("empty quoted word")
        << QByteArray("USERNAME \"\"") << true
        << QStringList{QStringLiteral("USERNAME"), QStringLiteral("")};
    QTest::newRow("quotes inside a word")
        << QByteArray("ab\"c d\"e") << true << QStringList{QStringLiteral("abc de")};
    QTest::newRow("UTF-8") << QByteArray("USERNAME \xe7\x94\xa8") << true
                           << QStringList{QStringLiteral("USERNAME"),
                                          QString::fromUtf8("\xe7\x94\xa8")};
    QTest::newRow("empty line") << QByteArray("") << true << QStringList{};
    QTest::newRow("open quote") << QByteArray("PASSWORD \"abc") << false << QStringList{};
    QTest::newRow("trailing backslash") << QByteArray("PASSWORD abc\\") << false << QStringList{};
    QTest::newRow("escaped closing quote leaves it open")
        << QByteArray(R"("abc\")") << false << QStringList{};
}

void NetWordsTest::split()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, ok);
    QFETCH(QStringList, words);
    const auto parsed = NetWords::split(line);
    QCOMPARE(parsed.has_value(), ok);
    if (ok)
        QCOMPARE(*parsed, words);
}

void NetWordsTest::quoted_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("plain") << "OL" << QByteArray("\"OL\"");
    QTest::newRow("blank") << "OB LB" << QByteArray("\"OB LB\"");
    QTest::newRow("quote") << "a\"b" << QByteArray(R"("a\"b")");
    QTest::newRow("backslash") << "C:\\ups" << QByteArray(R"("C:\\ups")");
    QTest::newRow("empty") << "" << QByteArray("\"\"");
    QTest::newRow("UTF-8") << QString::fromUtf8("\xe7\x94\xa8") << QByteArray("\"\xe7\x94\xa8\"");
}

void NetWordsTest::quoted()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(NetWords::quoted(text), bytes);
}

void NetWordsTest::quotedReadsBack_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("quotes and backslashes") << R"(\"x\\"y\)";
    QTest::newRow("tabs and blanks") << " a\tb ";
    QTest::newRow("lone backslash") << "\\";
}

void NetWordsTest::quotedReadsBack()
{
    QFETCH(QString, text);
    const auto parsed = NetWords::split("SET " + NetWords::quoted(text));
    QVERIFY(parsed);
    QCOMPARE(*parsed, (QStringList{QStringLiteral("SET"), text}));
}

QTEST_GUILESS_MAIN(NetWordsTest)
#include "test_NetWords.moc"
