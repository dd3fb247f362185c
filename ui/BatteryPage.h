#pragma once

#include "history/BatteryConfig.h"
#include "history/BatteryRecords.h"

#include <QDate>

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QChart;
class QChartView;
class QDateTimeAxis;
class QLabel;
class QLineSeries;
class QScatterSeries;
class QTableWidget;
class QValueAxis;

// The History window's Battery page: the transfers to battery (how long each lasted) and the
// self-tests (how far the battery voltage dropped, by result) over the window's span, and a
// table of counts over everything the file holds. Reads the file afresh at each reload.
class BatteryPage : public QWidget
{
    Q_OBJECT
public:
    explicit BatteryPage(const QString &databasePath, QWidget *parent = nullptr);

    // The battery's install date and life, and the typed battery time, for the notes above.
    void setFacts(const BatteryConfig &config, int typedSeconds);
    // The records of [from, to), seconds since the epoch, and the notes as of `today`.
    void reload(qint64 from, qint64 to, const QDate &today);
    // The notes: the battery's age and due date, the measured time against the typed one.
    QString notes() const;
    bool warns() const { return m_warns; }
    void retranslate();

    const std::vector<TransferRecord> &transfers() const { return m_transfers; }
    const std::vector<SelfTestRecord> &selfTests() const { return m_tests; }
    const BatteryRecords::Totals &totals() const { return m_totals; }
    QLineSeries *dischargeSeries() const { return m_discharges; }
    QScatterSeries *testSeries(SelfTestRecord::Result result) const
    {
        return m_testSeries[std::size_t(result)];
    }
    // The table's text at `row`, `column`.
    QString cell(int row, int column) const;

private:
    void showTotals();
    void showNotes();

    QString m_path;
    BatteryConfig m_config;
    std::optional<int> m_typed;
    std::optional<int> m_measured;
    QDate m_today;
    bool m_warns = false;
    QLabel *m_notes = nullptr;
    qint64 m_from = 0;
    qint64 m_to = 0;
    std::vector<TransferRecord> m_transfers;
    std::vector<SelfTestRecord> m_tests;
    BatteryRecords::Totals m_totals;
    QChart *m_chart = nullptr;
    QChartView *m_view = nullptr;
    QDateTimeAxis *m_x = nullptr;
    QValueAxis *m_minutes = nullptr;
    QValueAxis *m_drop = nullptr;
    QLineSeries *m_discharges = nullptr;
    // Per result of SelfTestRecord::Result.
    std::vector<QScatterSeries *> m_testSeries;
    QTableWidget *m_table = nullptr;
};
