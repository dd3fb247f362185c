/*
 * Describes the special-day schedule in a ScheduleEditorDesign and passes it to the ScheduleEditor
 * base, adding no behaviour of its own.
 */
#include "ui/frmSpecial.h"

namespace {

ScheduleEditorDesign design()
{
    using Field = ScheduleEditorDesign::Field;
    ScheduleEditorDesign d;
    d.kind = ScheduleKind::Special;
    d.formName = QStringLiteral("frmSpecial");
    d.chineseTitle = QStringLiteral("特别日设定");
    d.englishTitle = QStringLiteral("Special Setting");
    d.useEventDateRows();
    d.checkWidth = 1500;
    // The date column is the wider one.
    d.headings = {{QStringLiteral("日  期"), QStringLiteral("Date"), 1800, 1500},
                  {QStringLiteral("开启UPS"), QStringLiteral("StartUp"), 3420, 1100},
                  {QStringLiteral("关闭UPS"), QStringLiteral("ShutDown"), 4640, 1100}};
    // Left edges and widths repeat those of the headings in the same order, so both lists must
    // change together.
    d.columns = {{1800, 1500, Field::Date}, {3420, 1100, Field::On}, {4640, 1100, Field::Off}};
    return d;
}

} // namespace

frmSpecial::frmSpecial(QWidget *owner) : ScheduleEditor(design(), owner) {}
