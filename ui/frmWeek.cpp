/*
 * Describes the weekly schedule editor as data and leaves the rest to the ScheduleEditor base:
 * design() fills one ScheduleEditorDesign and the constructor hands it on.
 */
#include "ui/frmWeek.h"

namespace {

ScheduleEditorDesign design()
{
    using Field = ScheduleEditorDesign::Field;
    ScheduleEditorDesign d;
    d.kind = ScheduleKind::Weekly;
    d.formName = QStringLiteral("frmWeek");
    d.chineseTitle = QStringLiteral("一周设定");
    d.englishTitle = QStringLiteral("WEEK Setting");
    // Both row lists run Monday to Sunday; keep them in the same order, so that a row names the
    // same day in either language.
    d.chineseRows = {QStringLiteral("星期一"), QStringLiteral("星期二"), QStringLiteral("星期三"),
                     QStringLiteral("星期四"), QStringLiteral("星期五"), QStringLiteral("星期六"),
                     QStringLiteral("星期日")};
    d.englishRows = {QStringLiteral("Mon"),   QStringLiteral("Tues"), QStringLiteral("Wed"),
                     QStringLiteral("Thurs"), QStringLiteral("Fri"),  QStringLiteral("Sat"),
                     QStringLiteral("Sun")};
    d.checkWidth = 1200;
    d.headings = {{QStringLiteral("星  期"), QStringLiteral("WEEK"), 180, 1200},
                  {QStringLiteral("开启UPS"), QStringLiteral("StartUp"), 1500, 1200},
                  {QStringLiteral("关闭UPS"), QStringLiteral("ShutDown"), 2820, 1200}};
    // Left edge and width repeat those of the headings at 1500 and 2820, so change the two
    // together.
    d.columns = {{1500, 1200, Field::On}, {2820, 1200, Field::Off}};
    return d;
}

} // namespace

frmWeek::frmWeek(QWidget *owner) : ScheduleEditor(design(), owner) {}
