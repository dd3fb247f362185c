// What a Prometheus scrape of /metrics costs: the text made from the state, and a whole scrape
// over a loopback connection kept alive (the request written, the server's answer read whole),
// with the state changed before each so that every scrape makes its text afresh. After the
// benchmarks, the heap in use is compared between 1,000 and 20,000 more scrapes: a scrape
// that kept anything would show there.
//   build-rel/bin/bench_http_scrape [--print] [benchmark options]
#include "integrations/ExampleState.h"
#include "integrations/HttpStatusServer.h"
#include "integrations/PrometheusMetrics.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTcpSocket>

#include <cstdio>
#include <cstring>
#include <malloc.h>

namespace {

// The state of the n-th reply: the input voltage moves, as on a real line.
IntegrationState stateAt(int n)
{
    IntegrationState s = onMains();
    s.ups.values[UpsReading::InputVoltage] = 215.0f + float(n % 10);
    return s;
}

class Scraper
{
public:
    Scraper() : m_server(config())
    {
        QString error;
        if (!m_server.start(&error))
            std::fprintf(stderr, "%s\n", qPrintable(error));
        m_socket.connectToHost(QHostAddress::LocalHost, m_server.ports().value(0));
        m_socket.waitForConnected(5000);
    }

    // One scrape; the body's size, 0 when it failed.
    qsizetype scrape(int n)
    {
        m_server.setState(stateAt(n));
        m_socket.write("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        m_answer.resize(0);
        for (;;) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            m_answer += m_socket.readAll();
            const qsizetype end = m_answer.indexOf("\r\n\r\n");
            if (end < 0)
                continue;
            const qsizetype at = m_answer.indexOf("Content-Length: ");
            if (at < 0 || at > end)
                return 0;
            const qsizetype length =
                m_answer.mid(at + 16, m_answer.indexOf('\r', at) - at - 16).toLongLong();
            if (m_answer.size() >= end + 4 + length)
                return length;
            if (m_socket.state() != QAbstractSocket::ConnectedState)
                return 0;
        }
    }
    QByteArray body() const { return m_answer.mid(m_answer.indexOf("\r\n\r\n") + 4); }

private:
    static HttpConfig config()
    {
        HttpConfig c;
        c.listen = {{QHostAddress(QHostAddress::LocalHost), 0}};
        return c;
    }

    HttpStatusServer m_server;
    QTcpSocket m_socket;
    QByteArray m_answer;
};

void BM_RenderMetrics(benchmark::State &state)
{
    QByteArray out;
    int n = 0;
    for (auto _ : state) {
        PrometheusMetrics::render(stateAt(n++), out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(std::to_string(out.size()) + " bytes");
}
BENCHMARK(BM_RenderMetrics);

void BM_ScrapeOverLoopback(benchmark::State &state)
{
    Scraper scraper;
    int n = 0;
    for (auto _ : state) {
        if (scraper.scrape(n++) == 0) {
            state.SkipWithError("the scrape failed");
            break;
        }
    }
}
BENCHMARK(BM_ScrapeOverLoopback)->Unit(benchmark::kMicrosecond);

size_t heapInUse()
{
    malloc_trim(0);
    return mallinfo2().uordblks;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--print") == 0) {
        Scraper scraper;
        scraper.scrape(0);
        std::fwrite(scraper.body().constData(), 1, size_t(scraper.body().size()), stdout);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    Scraper scraper;
    int n = 0;
    for (; n < 1000; ++n)
        scraper.scrape(n);
    const size_t after1000 = heapInUse();
    for (; n < 21000; ++n)
        scraper.scrape(n);
    const size_t after21000 = heapInUse();
    std::printf("heap in use after 1,000 scrapes: %zu bytes; after 20,000 more: %zu bytes "
                "(%+lld)\n",
                after1000, after21000,
                static_cast<long long>(after21000) - static_cast<long long>(after1000));
    return 0;
}
