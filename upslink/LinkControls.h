#pragma once

#include "mainmodel/ControlModel.h"

#include <QString>

#include <array>

// Names of the main window's controls that the UPS link writes, built once: the
// decoder runs every two seconds and should not format names each time.
namespace LinkControls {

inline const QString Connect = QStringLiteral("lblConnect");
inline const QString Ac = QStringLiteral("lblAc");
inline const QString Batt = QStringLiteral("lblBatt");
inline const QString BattIn = QStringLiteral("lblBattIn");
inline const QString Ups = QStringLiteral("lblUps");
inline const QString StatusLine = QStringLiteral("Label13");
inline const QString PortLine = QStringLiteral("Label14");
inline const QString RxMirror = QStringLiteral("Text3");

template <std::size_t N> std::array<QString, N> arrayNames(const char *array, int first)
{
    std::array<QString, N> names;
    for (std::size_t i = 0; i < N; ++i)
        names[i] = arrayName(array, first + int(i));
    return names;
}

inline const std::array<QString, 6> Value = arrayNames<6>("Label2", 0);
inline const std::array<QString, 6> Information = arrayNames<6>("Label7", 0);
inline const QString AlertLine1 = QStringLiteral("lblAlert(1)");
inline const QString AlertLine2 = QStringLiteral("lblAlert(2)");

} // namespace LinkControls
