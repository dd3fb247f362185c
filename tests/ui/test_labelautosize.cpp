// A label that sizes itself must always have the size its text needs, whether that size
// was measured or remembered from a text of the same shape.
#include "ui/LabelAutoSize.h"
#include "ui/MainFont.h"

#include <QLabel>
#include <QTest>

class TestLabelAutoSize : public QObject
{
    Q_OBJECT

private slots:
    // The rows mix texts that differ only in their digits, where a remembered size may serve, with
    // steps where it may not: 9:59:59 to 10:00:00 gains a character, and an empty text comes
    // between two clocks.
    void sizeFollowsEveryText_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("a clock over the hour") << QStringList{
            QStringLiteral("9:59:58"), QStringLiteral("9:59:59"), QStringLiteral("10:00:00"),
            QStringLiteral("10:00:01"), QStringLiteral("0:00:00")};
        QTest::newRow("words and numbers in turn") << QStringList{
            QStringLiteral("Normal"), QStringLiteral("Fail"), QStringLiteral("1 min"),
            QStringLiteral("2 min"), QStringLiteral("Normal")};
        QTest::newRow("empty and back") << QStringList{
            QStringLiteral("12:00:00"), QStringLiteral(""), QStringLiteral("12:00:01")};
    }
    void sizeFollowsEveryText()
    {
        QFETCH(QStringList, texts);
        const QFont font = fontOfSize(9);

        QLabel label;
        label.setTextFormat(Qt::PlainText);
        label.setFont(font);
        LabelAutoSize autoSize(&label);
        // The yardstick: Qt measures this label anew for each text, with the same font and format,
        // so any difference comes from LabelAutoSize.
        QLabel fresh;
        fresh.setTextFormat(Qt::PlainText);
        fresh.setFont(font);
        for (const QString &text : texts) {
            label.setText(text);
            autoSize.fit();
            fresh.setText(text);
            fresh.adjustSize();
            QCOMPARE(label.size(), fresh.size());
        }
    }

    // The two texts differ in one digit only, so a size remembered by shape alone would be used
    // again and the label would stay as small as at 9 points.
    void aNewFontIsMeasuredAfresh()
    {
        QLabel label;
        label.setTextFormat(Qt::PlainText);
        label.setFont(fontOfSize(9));
        LabelAutoSize autoSize(&label);
        label.setText(QStringLiteral("12:00:00"));
        autoSize.fit();
        const QSize small = label.size();

        // The font changes before the text, and fit() runs only after both.
        label.setFont(fontOfSize(18));
        label.setText(QStringLiteral("12:00:01"));
        autoSize.fit();
        QVERIFY(label.width() > small.width());
        QVERIFY(label.height() > small.height());
    }
};

QTEST_MAIN(TestLabelAutoSize)
#include "test_labelautosize.moc"
