/*
 * Charts the battery transfers and self-tests of a time span, and shows notes and a table of
 * counts beneath the same language switch. The constructor builds the chart, table and label once
 * with empty contents; reload then reads the records into members, redraws the series and fits the
 * axes to them. showTotals and showNotes turn those members into text, so retranslate can repeat
 * them in the other language without reading the database again. setFacts only stores its values,
 * so it has to come before the reload that should show them.
 */
#include "ui/BatteryPage.h"

#include "common/Module1.h"
#include "history/BatteryRecorder.h"
#include "history/BatteryReminder.h"
#include "history/BatteryRuntime.h"
#include "history/HistoryDatabase.h"
#include "history/SqliteDb.h"

#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QHeaderView>
#include <QLabel>
#include <QLegend>
#include <QLineSeries>
#include <QScatterSeries>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>

namespace {

// Read afresh at each call, so a changed LanguageOffset shows up as soon as the texts are set
// again.
bool english()
{
    return module1().LanguageOffset == 0;
}

// Picks one of two UTF-8 literals. Both must hold the same %1, %2 markers, since callers apply
// arg() to whichever comes back.
QString tr2(const char *inEnglish, const char *chinese)
{
    return QString::fromUtf8(english() ? inEnglish : chinese);
}

const QColor kDischargeColour(0x1f, 0x77, 0xb4);
// Passed, warning, failed, interrupted.
const QColor kTestColours[] = {QColor(0x2c, 0xa0, 0x2c), QColor(0xff, 0x7f, 0x0e),
                               QColor(0xd6, 0x27, 0x28), QColor(0x7f, 0x7f, 0x7f)};
// Sizes the colours, the scatter series, their names and the buckets in reload. All four are
// indexed by the numeric value of SelfTestRecord::Result, so a new result needs an entry in each.
constexpr int kResults = 4;

// Hours are neither padded nor wrapped into days: 3725 gives "1:02:05" and 90000 gives "25:00:00".
QString duration(qint64 seconds)
{
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Takes seconds since the epoch and shows them in local time.
QString when(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd H:mm"));
}

// Row numbers of the count table. The captions in retranslate follow the same order, and RowCount
// must stay last because it sizes both.
enum Row
{
    Transfers,
    TimeOnBattery,
    LastTransfer,
    LastReason,
    LastEnd,
    SelfTests,
    LastSelfTest,
    RowCount
};

} // namespace

BatteryPage::BatteryPage(const QString &databasePath, QWidget *parent)
    : QWidget(parent), m_path(databasePath)
{
    setObjectName(QStringLiteral("pageBattery"));
    // Created without a parent: the QChartView made below takes ownership of the chart, and the
    // chart owns the axes and series added to it.
    m_chart = new QChart;
    m_chart->setMargins(QMargins(4, 4, 4, 4));
    m_chart->legend()->setAlignment(Qt::AlignBottom);
    m_x = new QDateTimeAxis;
    m_minutes = new QValueAxis;
    m_drop = new QValueAxis;
    // Axes and series have to belong to the chart before attachAxis can link them. Both kinds of
    // series share the time axis, but minutes are read on the left and volts on the right.
    m_chart->addAxis(m_x, Qt::AlignBottom);
    m_chart->addAxis(m_minutes, Qt::AlignLeft);
    m_chart->addAxis(m_drop, Qt::AlignRight);

    // Each transfer as a block as long as it lasted, as high as its minutes on battery.
    m_discharges = new QLineSeries;
    m_discharges->setObjectName(QStringLiteral("discharges"));
    m_discharges->setPen(QPen(kDischargeColour, 2));
    m_chart->addSeries(m_discharges);
    m_discharges->attachAxis(m_x);
    m_discharges->attachAxis(m_minutes);
    for (int r = 0; r < kResults; ++r) {
        auto *s = new QScatterSeries;
        s->setObjectName(QStringLiteral("tests%1").arg(r));
        s->setMarkerShape(QScatterSeries::MarkerShapeCircle);
        s->setMarkerSize(10);
        s->setColor(kTestColours[r]);
        s->setBorderColor(kTestColours[r].darker());
        m_chart->addSeries(s);
        s->attachAxis(m_x);
        s->attachAxis(m_drop);
        m_testSeries.push_back(s);
    }
    m_view = new QChartView(m_chart, this);
    m_view->setObjectName(QStringLiteral("chtBattery"));
    m_view->setRenderHint(QPainter::Antialiasing);

    m_table = new QTableWidget(RowCount, 2, this);
    m_table->setObjectName(QStringLiteral("tblBatteryCounts"));
    m_table->horizontalHeader()->hide();
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setFocusPolicy(Qt::NoFocus);
    // Every cell gets its item here, so the later item(row, column)->setText calls never meet a
    // null pointer.
    for (int row = 0; row < RowCount; ++row)
        for (int column = 0; column < 2; ++column)
            m_table->setItem(row, column, new QTableWidgetItem);
    // Tall enough for all the rows plus the frame.
    m_table->setFixedHeight(m_table->verticalHeader()->defaultSectionSize() * RowCount +
                            2 * m_table->frameWidth() + 2);

    m_notes = new QLabel(this);
    m_notes->setObjectName(QStringLiteral("lblBatteryNotes"));
    m_notes->setTextFormat(Qt::PlainText);
    m_notes->setWordWrap(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_notes);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_table);
    // Must come last: it writes into the series, axes and table items created above. No date is
    // set yet, so it leaves the notes empty.
    retranslate();
}

// Does not refresh the notes; they take up these values at the next reload or retranslate. Until
// the first call m_typed is empty and the notes leave out the typed time.
void BatteryPage::setFacts(const BatteryConfig &config, int typedSeconds)
{
    m_config = config;
    m_typed = typedSeconds;
}

void BatteryPage::reload(qint64 from, qint64 to, const QDate &today)
{
    m_from = from;
    m_to = to;
    m_today = today;
    // Asked for by path, without the span, so the measured time does not depend on the range being
    // shown.
    m_measured = BatteryRecorder::measuredFullSeconds(m_path);
    SqliteDb db;
    QString error;
    if (HistoryDatabase::open(db, m_path, &error)) {
        m_transfers = BatteryRecords::transfers(db, from, to);
        m_tests = BatteryRecords::selfTests(db, from, to);
        m_totals = BatteryRecords::totals(db);
    } else {
        // If the file can't be opened, the page goes empty instead of keeping the records of the
        // previous span.
        m_transfers.clear();
        m_tests.clear();
        m_totals = {};
    }

    QList<QPointF> blocks;
    // Starting at 1 keeps the axis from collapsing when there are no transfers or only very short
    // ones.
    double longest = 1;
    for (const TransferRecord &t : m_transfers) {
        const double minutes = double(t.seconds()) / 60.0;
        longest = std::max(longest, minutes);
        // QDateTimeAxis counts in milliseconds, hence the factor 1000. The end is at least one
        // second after the start, so a transfer of no length still has a width.
        const double start = double(t.start) * 1000.0;
        const double end = double(std::max(t.end, t.start + 1)) * 1000.0;
        // Four corners per transfer: up, across and down. With start 1000, end 1090 and seconds()
        // of 90 they are (1000000, 0), (1000000, 1.5), (1090000, 1.5) and (1090000, 0). Beginning
        // and ending at 0 keeps the line that joins two blocks on the baseline.
        blocks << QPointF(start, 0) << QPointF(start, minutes) << QPointF(end, minutes)
               << QPointF(end, 0);
    }
    m_discharges->replace(blocks);
    m_minutes->setRange(0, longest * 1.1);
    m_minutes->applyNiceNumbers();

    std::vector<QList<QPointF>> tests(kResults);
    // The smallest top of the volt scale before the margin: with no drop above 0.05 the range is 0
    // to 0.06, then rounded by applyNiceNumbers.
    double largest = 0.05;
    for (const SelfTestRecord &t : m_tests) {
        // A test without a known drop, or whose drop is negative, is drawn at 0 so that it still
        // appears on the chart.
        const double drop = std::max(0.0, t.drop().value_or(0));
        largest = std::max(largest, drop);
        tests[std::size_t(t.result)].append(QPointF(double(t.start) * 1000.0, drop));
    }
    // Replaces all the series, including those with no tests, which clears the points of the
    // previous span.
    for (int r = 0; r < kResults; ++r)
        m_testSeries[std::size_t(r)]->replace(tests[std::size_t(r)]);
    m_drop->setRange(0, largest * 1.2);
    m_drop->applyNiceNumbers();

    const QDateTime a = QDateTime::fromSecsSinceEpoch(from);
    const QDateTime b = QDateTime::fromSecsSinceEpoch(to);
    m_x->setRange(a, b);
    // `to` is exclusive, so one second is taken off before comparing dates: a span from midnight
    // to the next midnight counts as one day and shows times only.
    m_x->setFormat(a.date() == b.addSecs(-1).date() ? QStringLiteral("H:mm")
                                                    : QStringLiteral("MM-dd H:mm"));
    showTotals();
    showNotes();
}

void BatteryPage::retranslate()
{
    m_discharges->setName(tr2("Time on battery (min)", "电池供电时间（分钟）"));
    m_minutes->setTitleText(tr2("min", "分钟"));
    m_drop->setTitleText(tr2("Self-test voltage drop (V)", "自检电压降（伏）"));
    // Short: the legend has one line for the five.
    const char *const results[kResults][2] = {{"Test passed", "自检通过"},
                                              {"Test: large drop", "自检：电压降偏大"},
                                              {"Test failed", "自检失败"},
                                              {"Test interrupted", "自检中断"}};
    for (int r = 0; r < kResults; ++r)
        m_testSeries[std::size_t(r)]->setName(tr2(results[r][0], results[r][1]));
    const char *const captions[RowCount][2] = {{"Transfers to battery", "转电池供电次数"},
                                               {"Total time on battery", "电池供电总时间"},
                                               {"Last transfer", "最近一次转电池供电"},
                                               {"Its reason", "原因"},
                                               {"Its end", "结束"},
                                               {"Self-tests (failed)", "自检次数（失败）"},
                                               {"Last self-test", "最近一次自检"}};
    for (int row = 0; row < RowCount; ++row)
        m_table->item(row, 0)->setText(tr2(captions[row][0], captions[row][1]));
    showTotals();
    // m_today is valid only once reload has been given a valid date; before that there is no day
    // to reckon the battery's age from.
    if (m_today.isValid())
        showNotes();
}

void BatteryPage::showTotals()
{
    const bool e = english();
    const BatteryRecords::Totals &t = m_totals;
    const QString none = tr2("none", "无");
    m_table->item(Transfers, 1)->setText(QString::number(t.transfers));
    m_table->item(TimeOnBattery, 1)->setText(duration(t.secondsOnBattery));
    // The three rows about the last transfer are filled or set to "none" together, so no text of
    // an earlier state remains.
    if (t.last) {
        m_table->item(LastTransfer, 1)
            ->setText(
                QStringLiteral("%1, %2").arg(when(t.last->start), duration(t.last->seconds())));
        m_table->item(LastReason, 1)->setText(BatteryRecords::causeText(t.last->cause, e));
        m_table->item(LastEnd, 1)->setText(BatteryRecords::endText(t.last->ended, e));
    } else {
        for (int row : {LastTransfer, LastReason, LastEnd})
            m_table->item(row, 1)->setText(none);
    }
    m_table->item(SelfTests, 1)
        ->setText(QStringLiteral("%1 (%2)").arg(t.selfTests).arg(t.failedSelfTests));
    if (t.lastSelfTest)
        m_table->item(LastSelfTest, 1)
            ->setText(QStringLiteral("%1, %2").arg(
                when(t.lastSelfTest->start),
                BatteryRecords::resultText(t.lastSelfTest->result, e)));
    else
        m_table->item(LastSelfTest, 1)->setText(none);
}

// Builds one line on the battery's age and one on its measured life. m_warns is worked out anew
// each time, and either line can set it.
void BatteryPage::showNotes()
{
    // Splits seconds for display: 754 becomes "12 min 34 s".
    const auto minutes = [](int seconds) {
        return tr2("%1 min %2 s", "%1分%2秒").arg(seconds / 60).arg(seconds % 60);
    };
    QStringList lines;
    m_warns = false;
    if (!m_config.installed) {
        lines << tr2("Install date: not set (the settings dialog's Battery group)",
                     "安装日期：未设定（见系统设置的电池一栏）");
    } else if (m_config.due(m_today)) {
        lines << batteryDueText(m_config, m_today);
        m_warns = true;
    } else {
        // Reached only with an install date set and the battery not yet due. dueDate() is
        // dereferenced unchecked, so it must hold a value whenever `installed` does.
        lines << tr2("Installed on %1, %2 ago; replacement due on %3",
                     "安装于%1，已使用%2；应于%3更换")
                     .arg(m_config.installed->toString(Qt::ISODate),
                          batteryAgeText(m_config.ageMonths(m_today).value_or(0), english()),
                          m_config.dueDate()->toString(Qt::ISODate));
    }
    if (!m_measured) {
        lines << tr2("Measured battery life: not yet (after two outages of 2 min or more)",
                     "实测电池可用时间：尚无（需两次2分钟以上的停电）");
    } else {
        QString line =
            tr2("Measured battery life: %1 at the last load", "实测电池可用时间：%1（按最近负载）")
                .arg(minutes(*m_measured));
        // Tests whether a typed time was ever given, not whether it is above zero. The comparison
        // needs the measured time as well, so it is made only in this branch.
        if (m_typed) {
            line += tr2("; Expect Batt. Life: %1", "；设定值：%1").arg(minutes(*m_typed));
            if (typedRuntimeTooLong(*m_typed, *m_measured)) {
                line += tr2(", more than 20 % above the measured one", "，比实测值长20%以上");
                m_warns = true;
            }
        }
        lines << line;
    }
    m_notes->setText(lines.join(u'\n'));
    // One warning turns the whole label red; the empty style sheet removes the colour again when
    // nothing warns.
    m_notes->setStyleSheet(m_warns ? QStringLiteral("color: #c00000") : QString());
}

QString BatteryPage::notes() const
{
    return m_notes->text();
}

// A row or column outside the table gives an empty string, as item() returns null there.
QString BatteryPage::cell(int row, int column) const
{
    const QTableWidgetItem *item = m_table->item(row, column);
    return item ? item->text() : QString();
}
