// The control model: only defined controls exist, per-control text signals fire on real
// changes only, and definition order is kept (the status query prints in it).
#include "mainmodel/ControlModel.h"
#include "mainmodel/MainControlNames.h"
#include "mainmodel/MainState.h"

#include <QtTest>

namespace C = MainControl;

class TestControlModel : public QObject
{
    Q_OBJECT
private slots:
    void writingAnUndefinedNameChangesNothing();
    void textSignalsFireForTheirOwnControlOnRealChanges();
    void definitionOrderIsKept();
    void resetToDesignRestoresEveryControl();
};

void TestControlModel::writingAnUndefinedNameChangesNothing()
{
#ifndef QT_NO_DEBUG
    QSKIP("A debug build stops at such a write by assertion; the release behaviour is tested here");
#endif
    ControlModel model;
    model.define(C::lblAc, ControlState{});
    // Differs from lblAc in the case of one letter, so names must be compared case-sensitively.
    const ControlName misspelt("lblAC");
    // Announced before the write, since the warning comes during it. The test also fails if the
    // warning never comes.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("undefined control lblAC")));
    model.setText(misspelt, QStringLiteral("Fail"));
    QVERIFY(!model.contains(misspelt));
    // The failed write must neither add a control nor fall through to the similar one.
    QCOMPARE(model.names(), QList<ControlName>{C::lblAc});
    QVERIFY(model.text(C::lblAc).isEmpty());
}

void TestControlModel::textSignalsFireForTheirOwnControlOnRealChanges()
{
    MainState state;
    QStringList fired;
    // The lambda copies the pointer, which points at the name in the namespace and so stays valid
    // after the loop.
    for (const ControlName *name : {&C::lblAc, &C::lblConnect})
        connect(state.controls.textSignal(*name), &ControlTextSignal::textChanged, this,
                [&fired, name] { fired << name->toString(); });

    state.controls.setText(C::lblAc, QStringLiteral("Fail"));
    state.controls.setText(C::lblAc, QStringLiteral("Fail"));  // no change
    state.controls.setColour(C::lblAc, ColourRed);             // not a text
    state.controls.setText(C::lblBatt, QStringLiteral("Low")); // not subscribed
    state.controls.setText(C::lblConnect, QStringLiteral("Conn"));
    // Five writes give two signals: the first "Fail" and "Conn". A signal shared between controls
    // would also have reported lblBatt.
    QCOMPARE(fired, (QStringList{QStringLiteral("lblAc"), QStringLiteral("lblConnect")}));
}

void TestControlModel::definitionOrderIsKept()
{
    ControlModel model;
    // Neither sorted nor grouped, so a model that sorted its names would fail the comparison.
    const QList<ControlName> order{C::Label15, C::lblAc, C::Label2[3], C::frmMain};
    for (const ControlName &name : order)
        model.define(name, ControlState{});
    ControlState again;
    again.text = QStringLiteral("again");
    model.define(C::lblAc, again); // redefining keeps its place
    QCOMPARE(model.names(), order);
}

void TestControlModel::resetToDesignRestoresEveryControl()
{
    MainState state;
    // Taken before anything is changed, so the design itself is the measure and no values are
    // repeated here.
    QHash<QString, ControlState> design;
    for (const ControlName &name : state.controls.names())
        design.insert(name.toString(), state.controls.state(name));

    state.controls.setText(C::lblConnect, QStringLiteral("Conn"));
    state.controls.setColour(C::lblConnect, ColourBlue);
    // Text, colour and visibility are each changed somewhere, so a reset that forgot one of them
    // would show.
    state.controls.setVisible(C::lblAlert[2], true);
    state.controls.setText(C::Label2[0], QStringLiteral("220"));
    state.needles.recordRestingGeometry();
    state.needles.SetNeedle(0, 230);

    state.resetToDesign();
    // Goes through the whole model, so controls that changed only as a result of these writes are
    // compared as well.
    for (const ControlName &name : state.controls.names())
        QCOMPARE(state.controls.state(name), design.value(name.toString()));
    // The needle stood at 230; its value after a reset is 200, not 0.
    QCOMPARE(state.needles.value(0), int16_t(200));
    // The bar copy still follows the values after a reset.
    state.controls.setText(C::Label2[0], QStringLiteral("221"));
    // Only Label2[0] was written: lblApcAc gets its text through the link between them, which the
    // reset must not cut.
    QCOMPARE(state.controls.text(C::lblApcAc), QStringLiteral("221"));
}

QTEST_GUILESS_MAIN(TestControlModel)
#include "test_controlmodel.moc"
