#pragma once

#include "common/UpsReading.h"

#include <QObject>

class MainState;

// Draws each decoded reading on the main window: a status reply's six value texts with
// their needles and the overload line, in the order in which the bar view expects the texts
// to change; an information reply's six texts.
class ReadingView : public QObject
{
    Q_OBJECT
public:
    explicit ReadingView(MainState &state, QObject *parent = nullptr);

    void show(const UpsReading &reading);

private:
    void showStatus(const UpsReading &reading);
    void showInformation(const UpsInformation &information);
    void showValue(int index, const QString &text);

    MainState &m_state;
};
