/*
 * Checks that the texts Qt itself puts on standard buttons follow LanguageOffset once
 * ApplyMainCaptions() has run. Each row applies one or more offsets in turn, then builds message
 * boxes without showing them and reads their buttons.
 */
#include "common/Module1.h"
#include "mainmodel/MainCaptions.h"
#include "mainmodel/MainState.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>

// Qt's own texts follow the interface's language with the main window's captions.
class TestQtStandardTexts : public QObject
{
    Q_OBJECT

private slots:
    // Resetting the offset is not enough: the captions are applied again so that Qt's texts,
    // shared by the whole process, return to English too.
    void cleanup()
    {
        module1().LanguageOffset = 0;
        MainState main;
        ApplyMainCaptions(main);
    }
    void standardButtonsFollowTheLanguage_data();
    void standardButtonsFollowTheLanguage();
};

void TestQtStandardTexts::standardButtonsFollowTheLanguage_data()
{
    QTest::addColumn<QList<int>>("offsets");  // applied in turn; the last one counts
    QTest::addColumn<QStringList>("buttons"); // OK, Yes, No
    const QStringList english = {QStringLiteral("OK"), QStringLiteral("&Yes"),
                                 QStringLiteral("&No")};
    const QStringList chinese = {QStringLiteral("确定"), QStringLiteral("是(&Y)"),
                                 QStringLiteral("否(&N)")};
    QTest::newRow("english") << QList<int>{0} << english;
    QTest::newRow("chinese") << QList<int>{1000} << chinese;
    // Applying the same language twice must neither drop nor toggle it.
    QTest::newRow("chinese saved again") << QList<int>{1000, 1000} << chinese;
    QTest::newRow("back to english") << QList<int>{1000, 0} << english;
    QTest::newRow("english, then chinese") << QList<int>{0, 1000} << chinese;
}

void TestQtStandardTexts::standardButtonsFollowTheLanguage()
{
    QFETCH(QList<int>, offsets);
    QFETCH(QStringList, buttons);
    MainState main;
    for (int offset : offsets) {
        module1().LanguageOffset = int16_t(offset);
        ApplyMainCaptions(main);
    }
    // The boxes are built after the last offset is applied, because a button gets its text when it
    // is created.
    QMessageBox ok(QMessageBox::Warning, QStringLiteral("t"), QStringLiteral("x"), QMessageBox::Ok);
    QMessageBox question(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("x"),
                         QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(ok.button(QMessageBox::Ok)->text(), buttons[0]);
    QCOMPARE(question.button(QMessageBox::Yes)->text(), buttons[1]);
    QCOMPARE(question.button(QMessageBox::No)->text(), buttons[2]);
}

QTEST_MAIN(TestQtStandardTexts)
#include "test_qtstandardtexts.moc"
