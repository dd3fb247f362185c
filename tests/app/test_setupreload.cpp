// Saving the settings dialog with another UPS port reloads the main window on it
// without ending the run: the coordinator's reload behind the dialog's request.
#include "support/FakeClock.h"
#include "support/FakeMessageBoxes.h"
#include "support/PtyPair.h"
#include "support/TempProgramFolder.h"

#include "app/MainController.h"
#include "app/SingleInstance.h"
#include "common/Module1.h"
#include "mainmodel/MainControlNames.h"
#include "mainmodel/MainState.h"
#include "platform/CommControl.h"
#include "platform/PlatformConfig.h"
#include "support/FakeCloserRunner.h"
#include "support/FakePowerOff.h"
#include "ui/frmSetup.h"

#include <QAbstractButton>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

namespace C = MainControl;

class TestSetupReload : public QObject
{
    Q_OBJECT
private slots:
    void portChangeReloadsTheMainWindow();
};

void TestSetupReload::portChangeReloadsTheMainWindow()
{
    module1() = Module1{};
    TempProgramFolder folder;
    {
        QFile f(folder.filePath("Kestrel.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("1,10,0,3,0,2,30,0,2,0,\"\",0\r\n");
    }
    PtyPair com1;
    PtyPair com3;
    PlatformConfig config;
    config.setDevicePath(1, com1.slavePath());
    config.setDevicePath(2, folder.filePath("missing-2"));
    config.setDevicePath(3, com3.slavePath());
    config.setDevicePath(4, folder.filePath("missing-4"));
    FakeMessageBoxes boxes;
    FakeClock clock{QDateTime(QDate(2002, 1, 24), QTime(9, 5, 7))};
    MainState state;
    CommControl ups(config);
    CommControl modem(config);
    SingleInstance instance(folder.filePath("."));
    FakeCloserRunner closer;
    FakePowerOff powerOff;
    MainController controller(state, ups, modem, instance, {closer, powerOff});
    QSignalSpy ended(&controller, &MainController::runEnded);
    QVERIFY(controller.Form_Load());
    controller.Form_Activate();
    QCOMPARE(ups.CommPort(), 1);

    clock.advanceSeconds(60);
    QPointer<QWidget> dialog =
        frmSetup::factory(state, &controller, &MainController::reloadWindow)(nullptr);
    dialog->show();
    QTest::mouseClick(dialog->findChild<QAbstractButton *>("OptCom(3)"), Qt::LeftButton);
    QTest::mouseClick(dialog->findChild<QAbstractButton *>("cmdSave"), Qt::LeftButton);

    QVERIFY(!dialog || !dialog->isVisible());
    QCOMPARE(readFileBytes(folder.filePath("System.log")),
             QByteArray("\"\n2002-01-24 9:05:07 Program start\"\r\n"
                        "\"\n2002-01-24 9:06:07 Program end\"\r\n"
                        "\"\n2002-01-24 9:06:07 Program start\"\r\n"));
    QCOMPARE(ups.CommPort(), 3);
    QVERIFY(ups.PortOpen());
    QCOMPARE(state.controls.text(C::Label14), QStringLiteral("UPS Install on:Com3"));
    QVERIFY(controller.upsLink().timerEnabled());
    QVERIFY(!controller.runEnding());
    QCOMPARE(ended.size(), 0);
    // The old line is free again: another program can take COM1.
    CommControl other(config);
    other.setCommPort(1);
    QVERIFY(other.setPortOpen(true));

    // The reopened line is listened to.
    com3.write("(220.0 000.0 219.5 045 50.0 2.25 25.0 00000000\r");
    QTRY_COMPARE(state.controls.text(C::Label2[0]), QStringLiteral("220"));
    controller.closeWindow();
    module1() = Module1{};
}

QTEST_MAIN(TestSetupReload)
#include "test_setupreload.moc"
