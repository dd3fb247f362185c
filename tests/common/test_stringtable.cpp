/*
 * Checks text lookup at two levels: LoadText adds the process-wide LanguageOffset to an id, and
 * stringTableEntry takes the finished number. Offset 0 gives English and 1000 gives Chinese, so id
 * 26 is looked up as 26 or 1026. The offset is state shared through module1(), so each test starts
 * from 0 and sets what it needs before calling LoadText. A number without a text must give an
 * empty string.
 */
#include "common/Module1.h"
#include "common/StringTable.h"

#include <QtTest>

#include <cstdint>

class TestStringTable : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this before each data row as well as before each test function, so an offset
    // set by one row cannot reach the next.
    void init() { module1().LanguageOffset = 0; }
    void cleanupTestCase() { module1().LanguageOffset = 0; }

    void loadText_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("expected");

        QTest::newRow("first English") << 0 << 1 << "Modem can't use appointed COM port.";
        QTest::newRow("first Chinese, ASCII '!' kept")
            << 1000 << 1 << QString::fromUtf8("调制解调器COM口无效!请先设置串行口");
        QTest::newRow("normal English") << 0 << 26 << "Normal";
        QTest::newRow("normal Chinese has a blank") << 1000 << 26 << QString::fromUtf8("正 常");
        QTest::newRow("fail Chinese has a blank") << 1000 << 24 << QString::fromUtf8("失 效");
        QTest::newRow("full-width colon and mixed ASCII")
            << 1000 << 12 << QString::fromUtf8("UPS安装在：COM");
        QTest::newRow("full-width punctuation")
            << 1000 << 23
            << QString::fromUtf8("警告：负载太大，有可能损坏UPS及同一电网上的其它负载！");
        QTest::newRow("ASCII punctuation in a long Chinese text")
            << 1000 << 35
            << QString::fromUtf8("警告:市电中断.启动发电机前请先将UPS及设备从电网中去除,"
                                 "启动发电机1分钟后再开机工作.");
        QTest::newRow("no-user row keeps its own Chinese")
            << 1000 << 72 << QString::fromUtf8("失 效");
        QTest::newRow("no-user row English") << 0 << 87 << "Batt. Level";
        QTest::newRow("same text in both languages") << 1000 << 76 << "UPS:";
        QTest::newRow("voltage caption English") << 0 << 103 << "(V)";
        QTest::newRow("voltage caption Chinese") << 1000 << 103 << QString::fromUtf8("电压(V)");
        QTest::newRow("tooltip English") << 0 << 112 << "Dbl_Click To Switch Interface";
        QTest::newRow("tooltip Chinese")
            << 1000 << 112 << QString::fromUtf8("双击鼠标可以切换界面");
        QTest::newRow("inner blanks Chinese") << 1000 << 90 << QString::fromUtf8("机    型:");
        QTest::newRow("menu access key English") << 0 << 55 << "Sche&Dule";
        QTest::newRow("last English") << 0 << 121 << "Even Day";
        QTest::newRow("last Chinese") << 1000 << 121 << QString::fromUtf8("日历史记录分析");
        QTest::newRow("gap 43 English") << 0 << 43 << QString();
        QTest::newRow("gap 50 Chinese") << 1000 << 50 << QString();
        // Ids run from 1 to 121, so 0 and 122 are the first numbers outside on either side.
        QTest::newRow("id 0") << 0 << 0 << QString();
        QTest::newRow("past the end") << 0 << 122 << QString();
        // -1000 + 1026 = 26, the English entry: only the sum counts, not the sign of the offset.
        QTest::newRow("negative offset") << -1000 << 1026 << "Normal";
        // 32000 + 34562 = 66562 wraps to 1026 in 16 bits.
        QTest::newRow("16-bit sum wraps") << 32000 << 34562 << QString::fromUtf8("正 常");
    }

    void loadText()
    {
        QFETCH(int, offset);
        QFETCH(int, id);
        QFETCH(QString, expected);
        module1().LanguageOffset = static_cast<int16_t>(offset);
        // Rows without a name too (gaps, past the end, wrapped sums): the only cast.
        QCOMPARE(LoadText(static_cast<TextId>(id)), expected);
    }

    void notCached()
    {
        // init has just set the offset to 0. A lookup that kept its first answer would fail at the
        // Chinese comparison, and the last one shows that switching back works too.
        QCOMPARE(LoadText(TextId::NoConn), QStringLiteral("No conn"));
        module1().LanguageOffset = 1000;
        QCOMPARE(LoadText(TextId::NoConn), QString::fromUtf8("未连接"));
        module1().LanguageOffset = 0;
        QCOMPARE(LoadText(TextId::NoConn), QStringLiteral("No conn"));
    }

    void everyIdPresentInBothLanguages()
    {
        for (int id = 1; id <= 121; ++id) {
            // Ids 43 to 50 have no text in either language; the check demands that they are empty
            // and the rest are not, so a text added there needs this range changed.
            const bool gap = id >= 43 && id <= 50;
            for (int lang : {0, 1000}) {
                const QString text = stringTableEntry(id + lang);
                QVERIFY2(text.isEmpty() == gap, qPrintable(QString::number(id + lang)));
                QVERIFY2(text == text.trimmed(), qPrintable(QString::number(id + lang)));
            }
        }
        // The edges of the Chinese range, 0 + 1000 and 122 + 1000, and a number below both ranges.
        QVERIFY(stringTableEntry(1000).isEmpty());
        QVERIFY(stringTableEntry(1122).isEmpty());
        QVERIFY(stringTableEntry(-1).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestStringTable)
#include "test_stringtable.moc"
