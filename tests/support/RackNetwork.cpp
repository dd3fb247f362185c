#include "RackNetwork.h"
#include "UpsmonProcess.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <sched.h>

namespace {

QString &reason()
{
    static QString text = QStringLiteral("RackNetwork::enter() was not called");
    return text;
}

const QString kBridge = QStringLiteral("rack0");

// Runs ip with these lines on its standard input (-batch -); empty, or what it said.
QString ipBatch(const QByteArray &lines)
{
    QProcess ip;
    ip.setProcessChannelMode(QProcess::MergedChannels);
    ip.start(QStringLiteral("ip"), {QStringLiteral("-batch"), QStringLiteral("-")});
    if (!ip.waitForStarted(5000))
        return QStringLiteral("ip (Debian package iproute2) cannot be started");
    ip.write(lines);
    ip.closeWriteChannel();
    if (!ip.waitForFinished(60000) || ip.exitCode() != 0)
        return QStringLiteral("ip failed: %1").arg(QString::fromLocal8Bit(ip.readAll()).trimmed());
    return {};
}

// The host's side of its veth: the bridge holds it, ready before upsmon connects. What each
// host runs first, inside its own namespaces: it says when it is there, takes its address,
// gets its own /run/nut, says so, and waits for the word to start.
const char *const kHostScript = R"(echo ready
read address || exit 1
ip link set lo up && ip addr add "$address" dev eth0 && ip link set eth0 up || exit 1
if [ -d /run/nut ]; then mount -t tmpfs rack /run/nut; else mount -t tmpfs rack /run && mkdir /run/nut; fi || exit 1
echo configured
read go || exit 1
exec "$@"
)";

} // namespace

QString RackNetwork::enter()
{
    const auto fail = [](const QString &why) { return reason() = why; };
    if (QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
        return fail(QStringLiteral("ip or unshare is missing (Debian packages iproute2, "
                                   "util-linux)"));
    if (::unshare(CLONE_NEWNET) != 0)
        return fail(QStringLiteral("no network namespace can be made here (%1); it needs root "
                                   "or CAP_SYS_ADMIN")
                        .arg(QString::fromLocal8Bit(std::strerror(errno))));
    // A bridge takes the lowest address of its ports unless it has one of its own: when the
    // host holding it went down, the others' neighbour entries would name an address no longer
    // there, and their requests would go nowhere until those entries were found stale.
    const QString problem =
        ipBatch("link set lo up\n"
                "link add " +
                kBridge.toLatin1() +
                " address 02:00:0a:4d:00:01 type bridge\n"
                "addr add " +
                serverAddress().toString().toLatin1() + "/16 dev " + kBridge.toLatin1() +
                "\nlink set " + kBridge.toLatin1() + " up\n");
    return fail(problem);
}

QString RackNetwork::unavailable()
{
    return reason();
}

QHostAddress RackNetwork::serverAddress()
{
    return QHostAddress(QStringLiteral("10.77.0.1"));
}

QHostAddress RackNetwork::hostAddress(int index)
{
    const int n = index + 2;
    return QHostAddress(QStringLiteral("10.77.%1.%2").arg(n / 250).arg(n % 250 + 2));
}

RackHosts::RackHosts() = default;

RackHosts::~RackHosts() = default;

QString RackHosts::prepare(const QString &upsmon, const QStringList &folders)
{
    if (!RackNetwork::unavailable().isEmpty())
        return RackNetwork::unavailable();
    for (const QString &folder : folders) {
        m_hosts.push_back(std::make_unique<UpsmonProcess>(folder));
        m_hosts.back()->startIn(
            {QStringLiteral("unshare"), QStringLiteral("--net"), QStringLiteral("--mount"),
             QStringLiteral("--propagation"), QStringLiteral("private"), QStringLiteral("sh"),
             QStringLiteral("-c"), QString::fromLatin1(kHostScript), QStringLiteral("rack-host")},
            upsmon);
    }
    const auto allSaid = [this](const QByteArray &word) {
        return QTest::qWaitFor(
            [this, &word] {
                return std::all_of(m_hosts.cbegin(), m_hosts.cend(), [&word](const auto &h) {
                    return h->output().contains(word) || !h->running();
                });
            },
            60000);
    };
    if (!allSaid("ready\n") || ended() > 0)
        return QStringLiteral("a host's namespaces could not be made");
    QByteArray links;
    for (std::size_t i = 0; i < m_hosts.size(); ++i) {
        const QByteArray name = "rk" + QByteArray::number(qulonglong(i));
        links += "link add " + name + " type veth peer name eth0 netns " +
                 QByteArray::number(m_hosts[i]->pid()) + "\nlink set " + name + " master " +
                 kBridge.toLatin1() + " up\n";
    }
    if (const QString problem = ipBatch(links); !problem.isEmpty())
        return problem;
    for (std::size_t i = 0; i < m_hosts.size(); ++i)
        m_hosts[i]->say(RackNetwork::hostAddress(int(i)).toString().toLatin1() + "/16\n");
    QByteArray first;
    if (!allSaid("configured\n") || ended(&first) > 0)
        return QStringLiteral("a host could not be set up: %1").arg(QString::fromLocal8Bit(first));
    return {};
}

void RackHosts::go()
{
    for (const auto &h : m_hosts)
        h->say("go\n");
}

int RackHosts::ended(QByteArray *firstOutput)
{
    int n = 0;
    for (const auto &h : m_hosts) {
        if (h->running())
            continue;
        if (n++ == 0 && firstOutput)
            *firstOutput = h->output();
    }
    return n;
}
