#pragma once

#include <QByteArray>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>

// What a program the test runs (curl, promtool, chromium) gave, while the test's event loop
// serves it.
struct ToolRun
{
    bool finished = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

inline ToolRun runTool(const QString &program, const QStringList &arguments,
                       const QByteArray &input = QByteArray(), int timeoutMs = 30000)
{
    QProcess p;
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&p, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    // A guard against a tool that hangs; the loop ends as soon as the tool does.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    p.start(program, arguments);
    if (!input.isNull()) {
        p.write(input);
        p.closeWriteChannel();
    }
    loop.exec();
    ToolRun run;
    run.finished = p.state() == QProcess::NotRunning && p.exitStatus() == QProcess::NormalExit;
    if (!run.finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    run.exitCode = p.exitCode();
    run.out = p.readAllStandardOutput();
    run.err = p.readAllStandardError();
    return run;
}

// An HTTP answer as curl saw it: the status code, the headers (names in lower case) and the
// body.
struct HttpAnswer
{
    int status = 0;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QByteArray error;

    QByteArray header(const QByteArray &name) const
    {
        for (const auto &[key, value] : headers)
            if (key == name)
                return value;
        return QByteArray();
    }
};

inline QString curlProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("curl"));
}

// curl `url` with `extra` arguments (-X POST, -H ..., -u ...).
inline HttpAnswer curl(const QString &url, const QStringList &extra = {})
{
    HttpAnswer answer;
    const ToolRun run =
        runTool(curlProgram(), QStringList{QStringLiteral("-sS"), QStringLiteral("-i"),
                                           QStringLiteral("--max-time"), QStringLiteral("20")} +
                                   extra + QStringList{url});
    if (!run.finished || run.exitCode != 0) {
        answer.error = "curl failed: " + run.err;
        return answer;
    }
    const qsizetype end = run.out.indexOf("\r\n\r\n");
    const QList<QByteArray> lines = run.out.left(end).split('\n');
    answer.status = lines.value(0).split(' ').value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            answer.headers.append(
                {lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed()});
    }
    answer.body = end < 0 ? QByteArray() : run.out.mid(end + 4);
    return answer;
}
