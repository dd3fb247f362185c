#include "ui/frmHistory.h"

#include "common/Module1.h"
#include "common/StringTable.h"
#include "history/HistoryCsv.h"
#include "history/HistoryDatabase.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/RegularFile.h"
#include "ui/BatteryPage.h"
#include "ui/CenterForm.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QFile>
#include <QFileDialog>
#include <QGraphicsLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMessageBox>
#include <QPushButton>
#include <QScatterSeries>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include <cmath>
#include <limits>
#include <utility>

namespace {

// The window's own texts: designed in Chinese, English for the English interface.
QString tr2(const char *english, const char *chinese)
{
    return QString::fromUtf8(module1().LanguageOffset == 0 ? english : chinese);
}

// Captions of the readings in the string table, in the main window's order.
constexpr TextId kCaptionIds[6] = {TextId::CaptionInput, TextId::CaptionOutput,
                                   TextId::CaptionLoad,  TextId::CaptionBattLevel,
                                   TextId::CaptionFreq,  TextId::CaptionTemp};

const QColor kLineColours[6] = {QColor(0x1f, 0x77, 0xb4), QColor(0xff, 0x7f, 0x0e),
                                QColor(0x2c, 0xa0, 0x2c), QColor(0x94, 0x67, 0xbd),
                                QColor(0x8c, 0x56, 0x4b), QColor(0xd6, 0x27, 0x28)};
// The power-event marks: a colour of their own, apart from every line's.
const QColor kEventColour(0xe3, 0x77, 0xc2);
const QColor kEventBorder(0x7a, 0x1f, 0x5c);

// The replies come every 2 s: buckets of 2 s or less are the raw rows themselves.
constexpr qint64 kReplySeconds = 2;
// Longer than three polls without a reading (no monitor ran, the link was lost): the line breaks.
constexpr qint64 kGapSeconds = 3 * kReplySeconds;
// Until the charts are laid out, the plot is about this wide.
constexpr int kDefaultPlotPixels = 640;

// A bucket that covers about one pixel of the plot: whole seconds under a minute, whole
// minutes under an hour, else whole hours (which the hour summary serves).
int bucketForPixels(qint64 spanSeconds, int pixels, int floorSeconds)
{
    qint64 b = (spanSeconds + pixels - 1) / std::max(1, pixels);
    if (b <= kReplySeconds)
        b = 0;
    else if (b >= 3600)
        b = (b + 3599) / 3600 * 3600;
    else if (b >= 60)
        b = (b + 59) / 60 * 60;
    return int(std::max<qint64>(b, floorSeconds));
}

// The lines of one quantity through each bucket's least and greatest values, as the replies
// themselves would draw them at this resolution: a dip (a failure's 0 V) shows in any span.
// A line ends where the next reading is further than a bucket and three polls away.
QList<QList<QPointF>> envelope(const std::vector<HistoryPoint> &points, std::size_t q,
                               int bucketSeconds)
{
    QList<QList<QPointF>> lines;
    qint64 last = 0;
    for (const HistoryPoint &p : points) {
        const double lo = p.min[q];
        const double hi = p.max[q];
        if (std::isnan(lo) || std::isnan(hi))
            continue;
        if (lines.isEmpty() || p.time - last > bucketSeconds + kGapSeconds)
            lines.append(QList<QPointF>());
        last = p.time;
        QList<QPointF> &line = lines.back();
        const double x = double(p.time) * 1000.0;
        if (lo == hi) {
            line.append(QPointF(x, lo));
            continue;
        }
        // From the end nearer to where the line comes from.
        const bool fromLow = line.isEmpty() || line.back().y() <= (lo + hi) / 2;
        line.append(QPointF(x, fromLow ? lo : hi));
        line.append(QPointF(x, fromLow ? hi : lo));
    }
    return lines;
}

} // namespace

frmHistory::frmHistory(const QString &databasePath, const QString &logPath, const Clock &clock,
                       QWidget *owner, std::function<void()> writePending)
    : QWidget(owner, Qt::Window), m_logPath(logPath), m_clock(clock),
      m_writePending(std::move(writePending)),
      m_reader(std::make_unique<HistoryReader>(databasePath))
{
    setObjectName(QStringLiteral("frmHistory"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(900, 820);

    auto *top = new QHBoxLayout;
    m_rangeBox = new QComboBox(this);
    m_rangeBox->setObjectName(QStringLiteral("cboRange"));
    for (int i = 0; i < 5; ++i)
        m_rangeBox->addItem(QString());
    m_reset = new QPushButton(this);
    m_reset->setObjectName(QStringLiteral("cmdResetZoom"));
    m_export = new QPushButton(this);
    m_export->setObjectName(QStringLiteral("cmdExport"));
    top->addWidget(m_rangeBox);
    top->addStretch();
    top->addWidget(m_reset);
    top->addWidget(m_export);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("tabPages"));
    auto *readings = new QWidget(m_pages);
    readings->setObjectName(QStringLiteral("pageReadings"));
    auto *charts = new QVBoxLayout(readings);
    charts->setContentsMargins(0, 0, 0, 0);
    m_pages->addTab(readings, QString());
    m_battery = new BatteryPage(databasePath, m_pages);
    m_pages->addTab(m_battery, QString());
    layout->addWidget(m_pages, 1);
    m_charts.push_back(makeChart("chtVoltage", QStringLiteral("V"), {0, 1}));
    m_charts.push_back(makeChart("chtPercent", QStringLiteral("%"), {2, 3}));
    m_charts.push_back(makeChart("chtTemperature", QStringLiteral("°C"), {5}));
    m_charts.push_back(makeChart("chtFrequency", QStringLiteral("Hz"), {4}));
    for (const Chart &c : m_charts)
        charts->addWidget(c.view, 1);
    retranslate();

    m_rangeBox->setCurrentIndex(int(m_range));
    connect(m_rangeBox, &QComboBox::currentIndexChanged, this,
            [this](int index) { setRange(HistoryRange(index)); });
    connect(m_reset, &QPushButton::clicked, this, &frmHistory::resetZoom);
    connect(m_export, &QPushButton::clicked, this, &frmHistory::exportClicked);
    reload();
    CenterForm(this);
}

frmHistory::~frmHistory() = default;

frmHistory::Chart frmHistory::makeChart(const char *name, const QString &unit,
                                        std::initializer_list<int> quantities)
{
    Chart c;
    c.chart = new QChart;
    c.chart->setMargins(QMargins(4, 4, 4, 4));
    c.chart->legend()->setAlignment(Qt::AlignRight);
    c.x = new QDateTimeAxis;
    c.y = new QValueAxis;
    c.y->setTitleText(unit);
    c.chart->addAxis(c.x, Qt::AlignBottom);
    c.chart->addAxis(c.y, Qt::AlignLeft);
    // The first line of each quantity, the one its legend names, is made with the chart.
    for (int q : quantities) {
        m_chartOf[std::size_t(q)] = m_charts.size();
        addLine(c, q);
    }
    c.events = new QScatterSeries;
    c.events->setObjectName(QStringLiteral("events"));
    c.events->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    c.events->setMarkerSize(9);
    c.events->setColor(kEventColour);
    c.events->setBorderColor(kEventBorder);
    c.chart->addSeries(c.events);
    c.events->attachAxis(c.x);
    c.events->attachAxis(c.y);

    c.view = new QChartView(c.chart, this);
    c.view->setObjectName(QLatin1String(name));
    c.view->setRenderHint(QPainter::Antialiasing);
    // Drag to zoom into a span; a right click zooms out again.
    c.view->setRubberBand(QChartView::HorizontalRubberBand);
    c.view->installEventFilter(this);
    connect(c.x, &QDateTimeAxis::rangeChanged, this, &frmHistory::spanChanged);
    return c;
}

QLineSeries *frmHistory::addLine(const Chart &c, int quantity)
{
    std::vector<QLineSeries *> &lines = m_lines[std::size_t(quantity)];
    auto *s = new QLineSeries;
    s->setObjectName(HistoryDatabase::column(quantity));
    s->setPen(QPen(kLineColours[quantity], 1.5));
    if (!lines.empty())
        s->setName(lines.front()->name());
    c.chart->addSeries(s);
    s->attachAxis(c.x);
    s->attachAxis(c.y);
    // One entry per quantity in the legend, however often its line breaks.
    if (!lines.empty()) {
        for (QLegendMarker *marker : c.chart->legend()->markers(s))
            marker->setVisible(false);
    }
    lines.push_back(s);
    return s;
}

QList<QList<QPointF>> frmHistory::lines(int index) const
{
    QList<QList<QPointF>> out;
    for (QLineSeries *s : m_lines[std::size_t(index)]) {
        if (s->count() > 0)
            out.append(s->points());
    }
    return out;
}

void frmHistory::retranslate()
{
    setWindowTitle(tr2("History", "历史曲线"));
    const char *const ranges[5][2] = {{"Last hour", "最近一小时"},
                                      {"Last day", "最近一天"},
                                      {"Last week", "最近一周"},
                                      {"Last month", "最近一个月"},
                                      {"Last year", "最近一年"}};
    for (int i = 0; i < 5; ++i)
        m_rangeBox->setItemText(i, tr2(ranges[i][0], ranges[i][1]));
    m_reset->setText(tr2("&Reset zoom", "复原(&R)"));
    m_export->setText(tr2("&Export CSV...", "导出CSV(&E)..."));
    for (int q = 0; q < 6; ++q) {
        for (QLineSeries *s : m_lines[std::size_t(q)])
            s->setName(LoadText(kCaptionIds[q]));
    }
    for (const Chart &c : m_charts)
        c.events->setName(tr2("Power events", "电源事件"));
    m_pages->setTabText(0, tr2("Readings", "读数"));
    m_pages->setTabText(1, tr2("Battery", "电池"));
    m_battery->retranslate();
}

void frmHistory::setBatteryFacts(const BatteryConfig &config, int typedSeconds)
{
    m_battery->setFacts(config, typedSeconds);
    m_battery->reload(m_from, m_to, m_clock.now().date());
}

void frmHistory::showBatteryPage()
{
    m_pages->setCurrentWidget(m_battery);
}

void frmHistory::setRange(HistoryRange range)
{
    m_range = range;
    if (m_rangeBox->currentIndex() != int(range))
        m_rangeBox->setCurrentIndex(int(range)); // comes back here through the signal
    else
        reload();
}

void frmHistory::reload()
{
    if (m_writePending)
        m_writePending();
    const HistorySpan span = historySpan(m_range);
    m_to = m_clock.now().toSecsSinceEpoch() + 1;
    m_from = m_to - span.seconds;
    const int plotPixels = int(m_charts.front().chart->plotArea().width());
    m_bucketSeconds = bucketForPixels(
        span.seconds, plotPixels >= 100 ? plotPixels : kDefaultPlotPixels, span.bucketSeconds);
    m_points = m_reader->load(m_from, m_to, m_bucketSeconds);
    QByteArray log;
    RegularFile::read(m_logPath, &log);
    m_marks = powerEventMarks(log, m_from, m_to);

    for (std::size_t q = 0; q < m_lines.size(); ++q) {
        const QList<QList<QPointF>> runs = envelope(m_points, q, m_bucketSeconds);
        while (m_lines[q].size() < std::size_t(runs.size()))
            addLine(m_charts[m_chartOf[q]], int(q));
        for (std::size_t i = 0; i < m_lines[q].size(); ++i) {
            const QList<QPointF> run =
                i < std::size_t(runs.size()) ? runs[qsizetype(i)] : QList<QPointF>();
            // A line of one point draws nothing: a reading alone (the first of a new history) is
            // a dot.
            m_lines[q][i]->setPointsVisible(run.size() == 1);
            m_lines[q][i]->replace(run);
        }
    }
    for (Chart &c : m_charts) {
        double lo = std::numeric_limits<double>::infinity();
        double hi = -lo;
        for (QAbstractSeries *s : c.chart->series()) {
            auto *line = qobject_cast<QLineSeries *>(s);
            if (!line || qobject_cast<QScatterSeries *>(s))
                continue;
            for (const QPointF &pt : line->points()) {
                lo = std::min(lo, pt.y());
                hi = std::max(hi, pt.y());
            }
        }
        if (lo > hi) {
            lo = 0;
            hi = 1;
        } else if (hi - lo < 1) {
            lo -= 0.5;
            hi += 0.5;
        }
        c.y->setRange(lo, hi);
        c.y->applyNiceNumbers();
        QList<QPointF> events;
        for (const PowerEventMark &m : m_marks)
            events.append(QPointF(double(m.time) * 1000.0, c.y->min()));
        c.events->replace(events);
    }
    m_battery->reload(m_from, m_to, m_clock.now().date());
    resetZoom();
    // The value labels may have changed width with the range.
    scheduleAlignment();
}

void frmHistory::alignPlotAreas()
{
    // The axes' labels and the legends differ in width from chart to chart, so each lays
    // its plot out elsewhere: all four take the narrowest common place, one time axis.
    if (m_charts.empty())
        return;
    const auto layOut = [](QChart *chart) {
        if (QGraphicsLayout *layout = chart->layout()) {
            layout->invalidate();
            layout->activate();
        }
    };
    for (Chart &c : m_charts) {
        c.chart->setPlotArea(QRectF());
        layOut(c.chart);
    }
    qreal left = -std::numeric_limits<qreal>::infinity();
    qreal right = std::numeric_limits<qreal>::infinity();
    for (const Chart &c : m_charts) {
        left = std::max(left, c.chart->plotArea().left());
        right = std::min(right, c.chart->plotArea().right());
    }
    if (right <= left)
        return;
    for (Chart &c : m_charts) {
        const QRectF area = c.chart->plotArea();
        c.chart->setPlotArea(QRectF(left, area.top(), right - left, area.height()));
        // Now, not at the next pass of the event loop: what is drawn meanwhile is aligned.
        layOut(c.chart);
    }
    // A plot of another width wants points of another size: read them again.
    const HistorySpan span = historySpan(m_range);
    if (bucketForPixels(span.seconds, int(right - left), span.bucketSeconds) != m_bucketSeconds)
        reload();
}

bool frmHistory::eventFilter(QObject *watched, QEvent *event)
{
    // A chart view's new size reaches its chart in the view's own handler: align after it.
    if (event->type() == QEvent::Resize)
        scheduleAlignment();
    return QWidget::eventFilter(watched, event);
}

void frmHistory::scheduleAlignment()
{
    if (m_alignmentPending)
        return;
    m_alignmentPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_alignmentPending = false;
            alignPlotAreas();
        },
        Qt::QueuedConnection);
}

void frmHistory::resetZoom()
{
    for (Chart &c : m_charts)
        c.chart->zoomReset();
    const QDateTime from = QDateTime::fromSecsSinceEpoch(m_from);
    const QDateTime to = QDateTime::fromSecsSinceEpoch(m_to);
    spanChanged(from, to);
}

void frmHistory::spanChanged(const QDateTime &from, const QDateTime &to)
{
    // Zooming one chart zooms them all; setting the others raises this again.
    if (m_syncing)
        return;
    m_syncing = true;
    // The date wherever the span reaches into another day: "18:34" at both ends of a day
    // says nothing.
    const bool oneDay = from.date() == to.addSecs(-1).date();
    const QString format = oneDay ? QStringLiteral("H:mm") : QStringLiteral("MM-dd H:mm");
    for (Chart &c : m_charts) {
        c.x->setRange(from, to);
        c.x->setFormat(format);
    }
    m_syncing = false;
}

std::pair<qint64, qint64> frmHistory::visibleSpan() const
{
    if (m_charts.empty())
        return {m_from, m_to};
    const QDateTimeAxis *x = m_charts.front().x;
    return {x->min().toSecsSinceEpoch(), x->max().toSecsSinceEpoch() + 1};
}

QByteArray frmHistory::visibleCsv() const
{
    const auto [from, to] = visibleSpan();
    return historyCsv(m_points, from, to);
}

bool frmHistory::exportCsv(const QString &path, QString *error)
{
    return replaceFileAtomically(path, visibleCsv(), error);
}

void frmHistory::exportClicked()
{
    const QString path = QFileDialog::getSaveFileName(this, tr2("Export CSV", "导出CSV"),
                                                      QStringLiteral("history.csv"),
                                                      tr2("CSV files (*.csv)", "CSV文件 (*.csv)"));
    if (path.isEmpty())
        return;
    QString error;
    if (!exportCsv(path, &error))
        QMessageBox::warning(
            this, LoadText(TextId::Warning),
            tr2("The file could not be written: %1", "无法写入文件：%1").arg(error));
}
