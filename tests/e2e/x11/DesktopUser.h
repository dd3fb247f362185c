#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QThread>

#include <chrono>

// A user at the keyboard: xdotool, whose keys and text go through the X server's test
// extension to the focused window, as a real keyboard's do.
class DesktopUser
{
public:
    explicit DesktopUser(const QString &display) : m_display(display) {}

    // The visible window of `pid` with this title, once the manager has mapped it; 0 when
    // none comes in time.
    quint64 waitForWindow(qint64 pid, const QString &title,
                          std::chrono::milliseconds timeout = std::chrono::seconds(20)) const
    {
        QDeadlineTimer deadline(timeout);
        for (;;) {
            if (const quint64 id = window(pid, title))
                return id;
            if (deadline.hasExpired())
                return 0;
            QThread::msleep(50);
        }
    }

    bool waitForWindowGone(qint64 pid, const QString &title,
                           std::chrono::milliseconds timeout = std::chrono::seconds(20)) const
    {
        QDeadlineTimer deadline(timeout);
        while (window(pid, title) != 0) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(50);
        }
        return true;
    }

    // Brings the window to the front with the keyboard focus, as a click on it would.
    bool activate(quint64 window) const
    {
        return run(
            {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window)});
    }

    bool press(const QStringList &keys) const
    {
        return run(
            QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("30")} +
            keys);
    }

    bool type(const QString &text) const { return run({QStringLiteral("type"), text}); }

    // Opens the settings dialog through the main window's menu, with the keys a user
    // presses: Alt+S for "&System", then C for "&Configure". The dialog's id, or 0.
    quint64 openSettings(qint64 pid) const
    {
        const quint64 main = waitForWindow(pid, QStringLiteral("Kestrel Monitor"));
        if (main == 0 || !activate(main) || !press({QStringLiteral("alt+s"), QStringLiteral("c")}))
            return 0;
        const quint64 dialog = waitForWindow(pid, QStringLiteral("Configure"));
        return dialog != 0 && activate(dialog) ? dialog : 0;
    }

private:
    quint64 window(qint64 pid, const QString &title) const
    {
        QByteArray out;
        // Only mapped windows: Qt also makes an unmapped client-leader window.
        if (!run({QStringLiteral("search"), QStringLiteral("--all"),
                  QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid),
                  QStringLiteral("--name"),
                  QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')},
                 &out))
            return 0;
        return out.split('\n').value(0).trimmed().toULongLong();
    }

    bool run(const QStringList &args, QByteArray *out = nullptr) const
    {
        QProcess xdotool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        xdotool.setProcessEnvironment(env);
        xdotool.start(QStringLiteral(KESTREL_XDOTOOL), args);
        if (!xdotool.waitForFinished(10000))
            return false;
        if (out)
            *out = xdotool.readAllStandardOutput();
        return xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
    }

    QString m_display;
};
