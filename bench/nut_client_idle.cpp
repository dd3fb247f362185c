// What following a NUT server costs at idle: one client polls a UPS's variables every 2 s, as
// the monitor's Timer1 does, for a stretch of wall time, and prints its own CPU time, its
// voluntary context switches (wake-ups) and its peak memory.
//   build/bin/nut_client_idle own|libnutclient UPS@HOST:PORT USER PASSWORD [SECONDS]
// "own" is the monitor's NutSource on the event loop; "libnutclient" is NUT's C++ client
// (built only when libnutclient-dev is installed), whose calls block until answered.
#include "upslink/NutSource.h"
#include "upslink/UpsSourceConfig.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <sys/resource.h>

#ifdef KESTREL_WITH_LIBNUTCLIENT
#include <nutclient.h>
#endif

namespace {

constexpr std::chrono::milliseconds kPoll{2000};

// The start-up (connection, login, libraries loaded) is left out of the figures.
constexpr std::chrono::seconds kWarmUp{10};

double cpuMs(const rusage &u)
{
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

rusage g_warm{};

void report(const char *client, int seconds, int answered)
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const double ms = cpuMs(u) - cpuMs(g_warm);
    std::printf("%s: %d s after a %lld s warm-up, %d polls answered in all, CPU %.1f ms "
                "(%.3f %%), %ld voluntary context switches, peak RSS %ld KiB\n",
                client, seconds, qint64(kWarmUp.count()), answered, ms, ms / (seconds * 10.0),
                u.ru_nvcsw - g_warm.ru_nvcsw, u.ru_maxrss);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    UpsSourceConfig config;
    if (args.size() < 5 || !UpsSourceConfig::parseMonitor(args[2], &config)) {
        std::fprintf(stderr, "usage: nut_client_idle own|libnutclient UPS@HOST:PORT USER "
                             "PASSWORD [SECONDS]\n");
        return 2;
    }
    config.user = args[3];
    config.password = args[4];
    const int seconds = args.size() > 5 ? args[5].toInt() : 60;
    int answered = 0;
    QTimer poll;
    poll.setInterval(kPoll);
    QTimer::singleShot(kWarmUp, &app, [] { getrusage(RUSAGE_SELF, &g_warm); });
    QTimer::singleShot(kWarmUp + std::chrono::seconds(seconds), &app, &QCoreApplication::quit);

    if (args[1] == QLatin1String("own")) {
        NutSource source(config);
        source.setLogging(false);
        QObject::connect(&source, &NutSource::readingArrived, &app,
                         [&answered](const UpsReading &r) {
                             if (r.kind == UpsReading::Kind::Status)
                                 ++answered;
                         });
        QObject::connect(&poll, &QTimer::timeout, &app,
                         [&source] { source.send(UpsCommand::of(UpsCommand::Kind::StatusQuery)); });
        source.setPortOpen(true);
        poll.start();
        app.exec();
        report("own client (QSslSocket)", seconds, answered);
        return 0;
    }
#ifdef KESTREL_WITH_LIBNUTCLIENT
    if (args[1] == QLatin1String("libnutclient")) {
        try {
            nut::TcpClient client(config.host.toStdString(), config.port);
            client.authenticate(config.user.toStdString(), config.password.toStdString());
            client.deviceLogin(config.upsName.toStdString());
            QObject::connect(&poll, &QTimer::timeout, &app, [&] {
                if (!client.getDeviceVariableValues(config.upsName.toStdString()).empty())
                    ++answered;
            });
            poll.start();
            app.exec();
        } catch (const nut::NutException &e) {
            std::fprintf(stderr, "libnutclient: %s\n", e.what());
            return 1;
        }
        report("libnutclient", seconds, answered);
        return 0;
    }
#endif
    std::fprintf(stderr, "nut_client_idle: unknown client %s\n", argv[1]);
    return 2;
}
