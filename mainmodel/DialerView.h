#pragma once

#include "common/TextId.h"

#include <QObject>

#include <optional>

class ControlModel;
class Dialer;

// The dialer's steps in the status line, which it shares with others: the last writer wins.
class DialerView : public QObject
{
    Q_OBJECT
public:
    DialerView(ControlModel &controls, const Dialer &dialer, QObject *parent = nullptr);

private:
    void showStatus(TextId text, std::optional<int> attempt);
    void show(const QString &text);

    ControlModel &m_controls;
};
