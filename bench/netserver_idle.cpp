// The network server's idle cost: ten clients poll the status every second, as monitoring
// clients do, and the server process's CPU time is measured over a stretch of wall time.
// The clients run in a child process, so only the server is measured.
//   build/bin/netserver_idle [seconds]
#include "netserver/NetworkUpsServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr int kClients = 10;

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

int runClients(QCoreApplication &app, quint16 port)
{
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < kClients; ++i) {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost(QHostAddress::LocalHost, port);
        QObject::connect(s.get(), &QTcpSocket::readyRead, s.get(), [p = s.get()] { p->readAll(); });
        QObject::connect(s.get(), &QTcpSocket::disconnected, &app, &QCoreApplication::quit);
        clients.push_back(std::move(s));
    }
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&clients] {
        for (auto &s : clients)
            s->write("GET VAR kestrel ups.status\n");
    });
    poll.start(1000);
    return app.exec();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("--clients"))
        return runClients(app, quint16(args[2].toUInt()));
    const int seconds = args.size() > 1 ? args[1].toInt() : 60;

    NetworkServerConfig config;
    config.listen = {{QHostAddress(QHostAddress::LocalHost), 0}};
    NetworkUpsServer server(config);
    if (!server.start())
        return 1;
    UpsSnapshot s;
    s.linkUp = true;
    s.values[UpsReading::InputVoltage] = 220.0F;
    server.update(s);

    QProcess clients;
    clients.setProcessChannelMode(QProcess::ForwardedChannels);
    clients.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--clients"), QString::number(server.listening()[0].port)});

    double cpuStart = 0;
    QElapsedTimer wall;
    // Measured once all clients are connected and polling.
    QTimer::singleShot(3000, &app, [&] {
        cpuStart = processCpuSeconds();
        wall.start();
        std::printf("measuring %d s with %d connections\n", seconds, server.connectionCount());
        QTimer::singleShot(seconds * 1000, &app, [&] {
            const double cpu = processCpuSeconds() - cpuStart;
            const double elapsed = double(wall.elapsed()) / 1000;
            std::printf("server CPU %.4f s in %.1f s wall: %.4f %% of one core\n", cpu, elapsed,
                        100 * cpu / elapsed);
            clients.kill();
            clients.waitForFinished(3000);
            app.quit();
        });
    });
    return app.exec();
}
