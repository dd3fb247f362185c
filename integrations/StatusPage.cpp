/*
 * Builds the status page as one string of HTML, in English or Chinese. choose() settles the
 * language from the query word or the browser's header, and html() then assembles the state frame,
 * alerts, readings, information table, source and command buttons as separate fragments before
 * setting them into the page template. Text is escaped while its fragment is built, because the
 * template inserts fragments as they are. The page has no script: it refreshes itself by a meta
 * tag and sends commands through plain forms.
 */
#include "integrations/StatusPage.h"

#include "common/StringTable.h"
#include "integrations/ShortestText.h"

#include <QList>
#include <QRegularExpression>

#include <algorithm>

namespace {

using Language = StatusPage::Language;

// Binds the page's language once, so that the code below names only the text it wants.
class Texts
{
public:
    explicit Texts(Language language) : m_language(language) {}

    QString operator()(TextId id) const
    {
        return m_language == Language::Chinese ? chineseText(id) : englishText(id);
    }
    // A menu item without its accelerator: "&UPS Selftest 10 sec.", "取消UPS自我测试(&C)".
    QString menu(TextId id) const
    {
        // At a parenthesis the whole "(&C)" goes, letter included; elsewhere only the "&" does, so
        // "&UPS Selftest" keeps its U. It is static so that the pattern is compiled once.
        static const QRegularExpression accelerator(QStringLiteral("\\(&.\\)|&"));
        return (*this)(id).remove(accelerator);
    }
    // For words that have no TextId. The English is read as UTF-8 and the Chinese as UTF-16, and
    // both have to end in a null.
    QString pick(const char *english, const char16_t *chinese) const
    {
        return m_language == Language::Chinese ? QString::fromUtf16(chinese)
                                               : QString::fromUtf8(english);
    }

private:
    Language m_language;
};

QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// One cell of the state frame, red when failed as in the window.
QString stateCell(const QString &caption, const QString &value, bool failed)
{
    // Escapes caption and value itself, so callers pass plain text; text escaped beforehand would
    // show its entities.
    return QStringLiteral("<div class=\"cell\"><span class=\"cap\">%1</span> "
                          "<span class=\"%2\">%3</span></div>")
        .arg(escaped(caption), failed ? QStringLiteral("bad") : QStringLiteral("good"),
             escaped(value));
}

} // namespace

// An exact "zh" or "en" in `lang` overrides the header. Anything else, an empty string included,
// leaves the choice to the header, and English is the answer when that names neither language.
StatusPage::Language StatusPage::choose(const QString &lang, const QByteArray &acceptLanguage)
{
    if (lang == QLatin1String("zh"))
        return Language::Chinese;
    if (lang == QLatin1String("en"))
        return Language::English;
    // "zh-CN,zh;q=0.9,en;q=0.8": the highest weight of the two languages wins, the earlier on a
    // tie; q=0 refuses a language.
    double best = 0;
    Language chosen = Language::English;
    // For "fr,zh;q=0.5,en;q=0.4", fr is passed over, zh raises the best weight to 0.5 and en does
    // not exceed it, so the page is Chinese.
    for (const QByteArray &entry : acceptLanguage.split(',')) {
        const QList<QByteArray> parts = entry.split(';');
        const QByteArray tag = parts[0].trimmed().toLower();
        // An entry without a q parameter has full weight.
        double weight = 1;
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QByteArray p = parts[i].trimmed();
            if (p.startsWith("q=")) {
                bool ok = false;
                // A weight that does not parse counts as 0, which can never exceed the best so
                // far, so the entry is ignored.
                weight = p.mid(2).toDouble(&ok);
                if (!ok)
                    weight = 0;
            }
        }
        // The hyphen is part of the test so that a longer tag that merely begins with the same
        // letters does not match. The wildcard "*" counts as English.
        const bool chinese = tag == "zh" || tag.startsWith("zh-");
        const bool english = tag == "en" || tag.startsWith("en-") || tag == "*";
        if ((chinese || english) && weight > best) {
            best = weight;
            chosen = chinese ? Language::Chinese : Language::English;
        }
    }
    return chosen;
}

// These are the words choose() accepts as `lang`, so the language carried in a form's address
// leads back to the same page language.
QByteArray StatusPage::languageTag(Language language)
{
    return language == Language::Chinese ? QByteArrayLiteral("zh") : QByteArrayLiteral("en");
}

QByteArray StatusPage::html(const IntegrationState &state, Language language, bool commandsOffered)
{
    const Texts t(language);
    const UpsSnapshot &ups = state.ups;
    const PowerFlags &power = ups.power;
    const bool connected = state.link == LinkState::Link::Connected;
    const QString unknown = QStringLiteral("\u2014");

    QString frame;
    if (connected) {
        // In each of these cells one flag picks both the word and the colour, so the two cannot
        // disagree.
        frame += stateCell(t(TextId::CaptionAc),
                           t(power.mainsFailed ? TextId::Fail : TextId::Normal), power.mainsFailed);
        frame += stateCell(t(TextId::CaptionBatt),
                           t(power.batteryLow ? TextId::Low : TextId::Normal), power.batteryLow);
        frame += stateCell(t(TextId::CaptionBattConn),
                           t(power.bypass ? TextId::ByPass : TextId::OnLine), power.bypass);
        frame += stateCell(t(TextId::CaptionUps),
                           t(power.upsFailed ? TextId::Fail : TextId::Normal), power.upsFailed);
    } else {
        // As the window after a loss: the state is not shown, though it is held.
        for (TextId caption :
             {TextId::CaptionAc, TextId::CaptionBatt, TextId::CaptionBattConn, TextId::CaptionUps})
            frame += stateCell(t(caption), QString(), false);
    }
    // Red only when the link is lost. While still searching, the cell has the same "not connected"
    // text but keeps the normal colour.
    frame += stateCell(t(TextId::CaptionConn), connected ? t(TextId::Conn) : t(TextId::NoConn),
                       state.link == LinkState::Link::Lost);

    struct Row
    {
        TextId caption;
        UpsReading::Measurement measurement;
        const char *unit;
    };
    // The table's order is the order on the page. The units are decoded as UTF-8 below, which the
    // degree sign needs.
    static constexpr Row rows[] = {
        {TextId::BarInput, UpsReading::InputVoltage, "V"},
        {TextId::BarOutput, UpsReading::OutputVoltage, "V"},
        {TextId::BarLoad, UpsReading::Load, "%"},
        {TextId::BarBatt, UpsReading::BatteryCharge, "%"},
        {TextId::BarTemp, UpsReading::Temperature, "\u2103"},
        {TextId::BarFreq, UpsReading::InputFrequency, "Hz"},
    };
    QString readings;
    for (const Row &row : rows) {
        // Held readings are hidden unless connected, and a missing one shows the same dash. The
        // value goes in without escaping because shortestText() yields only a number's characters.
        const QString value = connected ? shortestText(ups.values[row.measurement]) : QString();
        readings += QStringLiteral("<tr><th>%1</th><td class=\"num\">%2</td><td>%3</td></tr>")
                        .arg(escaped(t(row.caption)), value.isEmpty() ? unknown : value,
                             QString::fromUtf8(row.unit));
    }

    const UpsInformation &info = ups.information;
    // Unlike the readings, the information stays on the page after the link is lost. The unit
    // follows only a known value, so a dash stands alone; it is decoded as Latin-1, so a unit
    // beyond that range would come out garbled here.
    const auto infoCell = [&](TextId caption, const QString &value, const char *unit) {
        return QStringLiteral("<tr><th>%1</th><td>%2</td></tr>")
            .arg(escaped(t(caption)),
                 value.isEmpty() ? unknown : escaped(value) + QString::fromLatin1(unit));
    };
    const QString information = infoCell(TextId::BattNum, info.batteryCount, "") +
                                infoCell(TextId::UpsModel, info.model, "") +
                                infoCell(TextId::Version, info.version, "") +
                                infoCell(TextId::RatingVolt, info.ratedVoltage, "V") +
                                infoCell(TextId::RatingPower, info.ratedPower, "W") +
                                infoCell(TextId::BattVolt, info.batteryVoltage, "V");

    QString alerts;
    // At most one of these two shows: with both flags set, bypass hides the mains alert. The
    // countdown and shutdown alerts are added independently of them.
    if (power.bypass)
        alerts +=
            QStringLiteral("<p class=\"alert\">%1</p>").arg(escaped(t(TextId::WarningByPass)));
    else if (power.mainsFailed)
        alerts +=
            QStringLiteral("<p class=\"alert\">%1</p>").arg(escaped(t(TextId::WarningAcFail)));
    // Tests whether a countdown exists, not its number, so 0 seconds is still shown.
    if (ups.countdownSeconds)
        alerts += QStringLiteral("<p class=\"alert\" id=\"countdown\">%1 %2 %3</p>")
                      .arg(escaped(t(TextId::SystemWillShutdownAfter)),
                           QString::number(*ups.countdownSeconds), escaped(t(TextId::Seconds)));
    if (shutdownBegun(state.shutdown))
        alerts +=
            QStringLiteral("<p class=\"alert\">%1</p>").arg(escaped(t(TextId::SystemShutdown)));

    QString where;
    switch (state.source.kind) {
    case LinkSource::Kind::SerialPort:
        where = t(TextId::UpsInstalledOnCom) + QString::number(state.source.comPort);
        break;
    case LinkSource::Kind::NutServer: {
        where = t(TextId::UpsInstalledOnCom);
        // The caption is worded for a port number to follow. A server's name follows instead, so a
        // trailing "com" in any case is cut: "on com" leads to "on " and then the name.
        if (where.endsWith(QLatin1String("com"), Qt::CaseInsensitive))
            where.chop(3);
        where += state.source.nutName;
        break;
    }
    case LinkSource::Kind::NoPortUsable:
        where = t(TextId::ComPortInvalid);
        break;
    case LinkSource::Kind::PortNotUsable:
        where = t(TextId::PortInvalid);
        break;
    // Leaves the text empty, so the footer's place for the source is blank.
    case LinkSource::Kind::NotOpened:
        break;
    }

    QString commands;
    if (commandsOffered) {
        const QByteArray lang = languageTag(language);
        // Each button is a form of its own because a command goes out as a POST, which a plain
        // link cannot send. The address carries the language, and the caption is the menu's text
        // without its accelerator.
        const auto button = [&](const char *command, TextId caption) {
            return QStringLiteral("<form method=\"post\" action=\"/api/v1/command/%1?lang=%2\">"
                                  "<button>%3</button></form>")
                .arg(QString::fromLatin1(command), QString::fromLatin1(lang),
                     escaped(t.menu(caption)));
        };
        commands = QStringLiteral("<div class=\"commands\">") +
                   button("test.battery.start.quick", TextId::MenuSelfTest10Seconds) +
                   button("test.battery.stop", TextId::MenuCancelSelfTest) +
                   button("beeper.toggle", TextId::MenuToggleBeep) + QStringLiteral("</div>");
    }

    // The places are numbered in the order of the arguments, with %3, the name, used twice; adding
    // one in the middle means renumbering those after it. Percent signs in the style rules are
    // followed by ";" or "}", never by a digit, so they are not taken for places.
    const QString page =
        QStringLiteral(
            "<!DOCTYPE html>\n<html lang=\"%1\"><head><meta charset=\"utf-8\">"
            "<meta http-equiv=\"refresh\" content=\"%2\">"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
            "<title>Kestrel Monitor \u2014 %3</title><style>"
            "body{font-family:sans-serif;margin:1em auto;max-width:40em;padding:0 1em;color:#222}"
            "h1{font-size:1.3em;margin:.2em 0}nav{float:right}nav a{margin-left:.6em}"
            ".frame{display:flex;flex-wrap:wrap;border:1px solid #999;margin:.6em 0}"
            ".cell{flex:1;padding:.4em .6em;border-right:1px solid #ccc;white-space:nowrap}"
            ".cap{font-size:.85em}.good{color:#00f;font-size:1.2em}.bad{color:#f00;"
            "font-size:1.2em}table{border-collapse:collapse;width:100%;margin:.6em 0}"
            "th{text-align:left;font-weight:normal;padding:.2em .6em;width:40%}"
            "td{padding:.2em .6em}td.num{color:#00f;font-size:1.2em;text-align:right;width:20%}"
            "h2{font-size:1em;margin:1em 0 .2em}.alert{color:#f00;font-weight:bold}"
            "footer{border-top:1px solid #999;margin-top:1em;padding-top:.3em;font-size:.9em;"
            "display:flex;justify-content:space-between}"
            ".commands form{display:inline;margin-right:.5em}</style></head><body>"
            "<nav><a href=\"?lang=en\">English</a><a href=\"?lang=zh\">\u4e2d\u6587</a></nav>"
            "<h1>Kestrel Monitor \u2014 %3</h1>"
            "<div class=\"frame\">%4</div>%5"
            "<table class=\"readings\">%6</table>"
            "<h2>%7</h2><table class=\"info\">%8</table>%9"
            "<footer><span id=\"port\">%10</span><span><a href=\"/api/v1/status\">JSON</a> "
            "<a href=\"/metrics\">%11</a></span></footer></body></html>\n")
            // One pass: a value that holds "%1" is not read as a place of its own.
            .arg(QString::fromLatin1(languageTag(language)), QString::number(RefreshSeconds),
                 escaped(state.upsName), frame, alerts, readings,
                 escaped(t(TextId::UpsInformation)), information, commands, escaped(where),
                 t.pick("Metrics", u"\u6307\u6807"));
    // Has to stay UTF-8, the charset the page declares in its head.
    return page.toUtf8();
}
