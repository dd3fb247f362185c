#pragma once

#include "history/BatteryConfig.h"
#include "history/HistoryRange.h"
#include "history/HistoryReader.h"
#include "history/PowerEventMarks.h"

#include <QByteArray>
#include <QList>
#include <QPointF>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class BatteryPage;
class Clock;
class QChart;
class QChartView;
class QComboBox;
class QDateTimeAxis;
class QLineSeries;
class QPushButton;
class QScatterSeries;
class QTabWidget;
class QValueAxis;

// The History window: charts of the six readings over the chosen span, the power
// events of the event log marked along the time axis, zoom by dragging (right click
// zooms out) and CSV export of the span shown; on a page of its own, the battery's
// transfers and self-tests over the same span. Reads the file afresh at each change
// of span; deletes itself when closed.
class frmHistory : public QWidget
{
    Q_OBJECT
public:
    // `writePending`, when given, runs before each reading of the file: the recorder's
    // replies still in memory are then shown too.
    frmHistory(const QString &databasePath, const QString &logPath, const Clock &clock,
               QWidget *owner = nullptr, std::function<void()> writePending = {});
    ~frmHistory() override;

    void setRange(HistoryRange range);
    HistoryRange range() const { return m_range; }
    void reload();

    const std::vector<HistoryPoint> &points() const { return m_points; }
    // The seconds each point stands for (0: the raw rows), about one pixel of the plot.
    int bucketSeconds() const { return m_bucketSeconds; }
    const std::vector<PowerEventMark> &marks() const { return m_marks; }
    // The first line of quantity `index` (0..5, the main window's order), the one its legend
    // names.
    QLineSeries *series(int index) const { return m_lines[std::size_t(index)].front(); }
    // The lines of quantity `index` drawn now, oldest first: through each point's least and
    // greatest value, broken where there were no readings for longer than three polls.
    QList<QList<QPointF>> lines(int index) const;
    // The visible time span, seconds since the epoch, [from, to).
    std::pair<qint64, qint64> visibleSpan() const;
    // What is shown, as CSV.
    QByteArray visibleCsv() const;
    bool exportCsv(const QString &path, QString *error);
    BatteryPage *batteryPage() const { return m_battery; }
    // The Battery page in front.
    void showBatteryPage();
    // What the Battery page says of the battery beside its records.
    void setBatteryFacts(const BatteryConfig &config, int typedSeconds);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Chart
    {
        QChartView *view = nullptr;
        QChart *chart = nullptr;
        QDateTimeAxis *x = nullptr;
        QValueAxis *y = nullptr;
        QScatterSeries *events = nullptr;
    };
    Chart makeChart(const char *name, const QString &title, std::initializer_list<int> quantities);
    QLineSeries *addLine(const Chart &chart, int quantity);
    void retranslate();
    void spanChanged(const QDateTime &from, const QDateTime &to);
    void resetZoom();
    void alignPlotAreas();
    void scheduleAlignment();
    void exportClicked();

    QString m_logPath;
    const Clock &m_clock;
    std::function<void()> m_writePending;
    std::unique_ptr<HistoryReader> m_reader;
    HistoryRange m_range = HistoryRange::Day;
    qint64 m_from = 0;
    qint64 m_to = 0;
    int m_bucketSeconds = 0;
    std::vector<HistoryPoint> m_points;
    std::vector<PowerEventMark> m_marks;
    // Each quantity's lines, as many as it has ever been broken into since the window opened.
    std::array<std::vector<QLineSeries *>, 6> m_lines{};
    std::array<std::size_t, 6> m_chartOf{};
    std::vector<Chart> m_charts;
    QTabWidget *m_pages = nullptr;
    BatteryPage *m_battery = nullptr;
    QComboBox *m_rangeBox = nullptr;
    QPushButton *m_reset = nullptr;
    QPushButton *m_export = nullptr;
    bool m_syncing = false;
    bool m_alignmentPending = false;
};
