#pragma once

#include <QString>

// Fixed texts of the About box and the splash screen. They are the windows' own
// design texts, not string-table entries, so they do not follow LoadText.
namespace AboutTexts {

inline QString productCapitals()
{
    return QStringLiteral("KESTREL MONITOR");
}

// The platform the program runs on, as the splash shows it in capitals and the About box
// before the version.
inline QString platformName()
{
    return QStringLiteral("For Linux");
}

inline QString platformLine()
{
    return platformName().toUpper();
}

// "Ver 3.0.0": the version that --version prints.
QString versionText(const QString &version);

inline QString copyrightEnglish()
{
    return QStringLiteral("Copyright (C) 2026 The Kestrel Monitor developers");
}

inline QString copyrightChinese()
{
    return QStringLiteral("版权所有 (C) 2026 Kestrel Monitor 开发者");
}

// The splash screen breaks the notice in two.
inline QString copyrightFirstLine()
{
    return QStringLiteral("Copyright (C) 2026");
}

inline QString copyrightSecondLine()
{
    return QStringLiteral("The Kestrel Monitor developers");
}

inline QString legalWarningEnglish()
{
    return QStringLiteral("Warning: this program is provided as is, without any warranty. It "
                          "cannot promise to save your work at every power failure.");
}

inline QString legalWarningChinese()
{
    return QStringLiteral(
        "警告：本程序按原样提供，不附带任何担保，不能保证在每次停电时都保住您的工作。");
}

inline QString contactEnglish()
{
    return QStringLiteral("Contact: see the README file that comes with the program.");
}

inline QString contactChinese()
{
    return QStringLiteral("联系方式：见程序附带的 README 文件。");
}

} // namespace AboutTexts
