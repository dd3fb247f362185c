/*
 * Describes the self-test schedule in a ScheduleEditorDesign and passes it to the ScheduleEditor
 * base, adding no behaviour of its own.
 */
#include "ui/frmSelfTest.h"

namespace {

ScheduleEditorDesign design()
{
    using Field = ScheduleEditorDesign::Field;
    ScheduleEditorDesign d;
    d.kind = ScheduleKind::SelfTest;
    d.formName = QStringLiteral("frmSelfTest");
    d.chineseTitle = QStringLiteral("UPS自测至低电量设定");
    d.englishTitle = QStringLiteral("SelfTestToLow Setting");
    d.useEventDateRows();
    d.checkWidth = 1500;
    // Each heading shares its left edge and width with its column below, so both lists must change
    // together.
    d.headings = {{QStringLiteral("日  期"), QStringLiteral("Date"), 1800, 1500},
                  {QStringLiteral("UPS自测时间"), QStringLiteral("SelfTest Time"), 3420, 1500}};
    // No shutdown boxes: txtTime(7..13) do not exist here.
    d.columns = {{1800, 1500, Field::Date}, {3420, 1500, Field::On}};
    return d;
}

} // namespace

frmSelfTest::frmSelfTest(QWidget *owner) : ScheduleEditor(design(), owner) {}
