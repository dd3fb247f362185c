/*
 * Carries the choices of a settings form into the shared record, sets the language offset to
 * match, then writes the file. Both saves change memory first and write last, so a failed write
 * leaves the new values in force and only fills writeError. save() takes the whole form once the
 * phone number has passed its check, while saveLanguage() touches the language alone. The record
 * and the offset are references held in m_targets, so their owner must outlive this object.
 */
#include "config/SettingsSave.h"

#include "config/SettingsFile.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdint>
#include <utility>

SettingsSave::SettingsSave(SettingsTargets targets, QString iniPath, int16_t loadedUpsPort)
    : m_targets(targets), m_iniPath(std::move(iniPath)), m_loadedUpsPort(loadedUpsPort)
{
}

int16_t SettingsSave::boxNumber(const QString &text)
{
    int32_t value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            continue;
        // Capping at each digit keeps the next step within 32 bits: 99999 ends as 32767. Signs and
        // points are skipped, so -5 gives 5 and 1.5 gives 15.
        value = std::min<int32_t>(value * 10 + (c.unicode() - u'0'), INT16_MAX);
    }
    return static_cast<int16_t>(value);
}

SettingsSave::Result SettingsSave::save(const SettingsForm &form)
{
    using R = SettingsRecord;
    Result result;
    // Checked before the first step, so a refused number leaves everything as it was.
    if (!isStorablePhoneNumber(form.txtPhone))
        return result;
    result.saved = true;

    SettingsRecord &settings = m_targets.Settings;
    if (form.upsOption >= 0 && form.upsOption <= 4)
        settings[R::UpsPort] = static_cast<int16_t>(form.upsOption);
    // Boxes 0..5 fill items 1..6, BattLifeMin to WarnPeriodSec, so this relies on the enum's
    // order.
    for (int i = 1; i <= 6; ++i)
        settings.items[i] = boxNumber(form.txt[i - 1]);
    // A list that shows no item (a hand-edited index) keeps the record's value.
    if (form.cob != SettingsForm::NoSelection)
        settings[R::UpsOffDelay] = static_cast<int16_t>(form.cob);
    if (form.modemOption >= 6 && form.modemOption <= 9)
        settings[R::ModemPort] = static_cast<int16_t>(10 - form.modemOption);
    // One decimal digit a box: the first and third checked give 101.
    settings[R::DialOptions] = static_cast<int16_t>(100 * int(form.check1[0]) +
                                                    10 * int(form.check1[1]) + int(form.check1[2]));
    settings.PhoneNumber = form.txtPhone;
    if (form.cobLanguege != SettingsForm::NoSelection)
        settings[R::Language] = static_cast<int16_t>(form.cobLanguege);
    takeLanguage();

    QString error;
    if (!writeSettingsFile(m_iniPath, settings, &error))
        result.writeError = error;

    // Compared with the port at load, not at the previous save, so saving the same new port twice
    // reports a change both times.
    result.upsPortChanged = settings[R::UpsPort] != m_loadedUpsPort;
    return result;
}

SettingsSave::Result SettingsSave::saveLanguage(int cobLanguege, const QString &serviceSettingsFile)
{
    Result result;
    int16_t &language = m_targets.Settings[SettingsRecord::Language];
    // The form shows a record's 5 as 1, so saving it untouched still goes on and stores 1.
    if (cobLanguege == SettingsForm::NoSelection || cobLanguege == language)
        return result;
    result.saved = true;
    language = static_cast<int16_t>(cobLanguege);
    takeLanguage();

    const QFileInfo own(m_iniPath);
    // canonicalFilePath() resolves links but is empty for a missing file; without exists(), two
    // missing files would count as the same one.
    if (own.exists() &&
        own.canonicalFilePath() == QFileInfo(serviceSettingsFile).canonicalFilePath())
        result.writeError = QStringLiteral("The program folder's Kestrel.ini is the service's "
                                           "own (%1): the language is not saved there.")
                                .arg(serviceSettingsFile);
    else
        writeSettingsLanguage(m_iniPath, language, &result.writeError);
    return result;
}

void SettingsSave::takeLanguage()
{
    // Only a form without a language choice keeps a hand-edited value; that one
    // gets the start-up rule rather than an offset past the string table.
    const int16_t language = m_targets.Settings[SettingsRecord::Language];
    // Language 5 gets 1000 here, not 5000.
    m_targets.LanguageOffset = (language == 0 || language == 1)
                                   ? static_cast<int16_t>(language * 1000)
                                   : languageOffsetAtStart(language);
}

QString SettingsSave::phoneRefusedText(int16_t languageOffset)
{
    if (languageOffset == 0) {
        return QStringLiteral("The emergency phone number cannot hold a double quote, a control "
                              "character (such as a tab or a line break) or a character outside "
                              "the Chinese (GBK) code page. Please correct it; nothing was saved.");
    }
    return QStringLiteral("紧急呼叫电话不能含有双引号、控制字符（如制表符或换行符）"
                          "或GBK编码以外的字符。请修改后再保存；本次未保存任何设置。");
}

QString SettingsSave::writeFailedText(int16_t languageOffset, const QString &reason)
{
    if (languageOffset == 0) {
        return QStringLiteral("The settings are in use until the program ends, but they could "
                              "not be written to Kestrel.ini.\n%1")
            .arg(reason);
    }
    return QStringLiteral("设置已生效至程序结束，但无法写入Kestrel.ini。\n%1").arg(reason);
}
