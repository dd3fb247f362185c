// mainshot OUTDIR: writes main-{bars,meters}-{en,zh}.png with sample readings.
// Run with QT_QPA_PLATFORM=offscreen.
#include "common/Module1.h"
#include "common/StringTable.h"
#include "mainmodel/MainCaptions.h"
#include "mainmodel/MainControls.h"
#include "mainmodel/MainState.h"
#include "ui/frmMain.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTextStream>

#include "mainmodel/MainControlNames.h"
#include <cstdio>

namespace C = MainControl;

namespace {

// One sample value in its two forms: the text for the label and the whole number for the needle,
// so "231.5" goes with 231.
struct Reading
{
    const char *text;
    int16_t needle;
};

// Input, output, load, battery, frequency, temperature.
constexpr Reading kSample[] = {{"231.5", 231}, {"220.1", 220}, {"45", 45},
                               {"80", 80},     {"50.0", 50},   {"32.0", 32}};

// Takes both pictures of one language from a single window and state, first with the bars and then
// with the meters. The controls must be defined before captions and values are put into them.
bool shoot(const QString &dir, const char *language, int16_t offset)
{
    module1().LanguageOffset = offset;
    MainState state;
    defineMainControls(state.controls);
    state.needles.recordRestingGeometry();
    ApplyMainCaptions(state);

    frmMain window(state);
    ControlModel &c = state.controls;
    // The index ties three things together: row i of kSample, label i and needle i. For i = 0 the
    // label reads 231.5 and needle 0 is set to 231, so reordering the samples would put values
    // under the wrong captions.
    for (int i = 0; i < 6; ++i) {
        c.setText(C::Label2[i], QLatin1String(kSample[i].text));
        state.needles.SetNeedle(i, kSample[i].needle);
    }
    c.setText(C::lblAc, LoadText(TextId::Normal));
    c.setText(C::lblBatt, LoadText(TextId::Normal));
    c.setText(C::lblBattIn, LoadText(TextId::OnLine));
    c.setText(C::lblUps, LoadText(TextId::Normal));
    c.setText(C::lblConnect, LoadText(TextId::Conn));
    c.setColour(C::lblConnect, ColourBlue);
    const char *info[] = {"16", "KESTREL 1K", "2.3", "220.0", "1000VA", "36.0"};
    for (int i = 0; i < 6; ++i)
        c.setText(C::Label7[i], QLatin1String(info[i]));
    // Two warnings are shown at once although the status labels above say normal: the picture is a
    // sample of what the window can display, not a consistent state of a UPS.
    c.setText(C::lblAlert[2], LoadText(TextId::WarningOverload));
    c.setVisible(C::lblAlert[2], true);
    c.setText(C::lblAlert[1], LoadText(TextId::WarningAcFail));
    c.setVisible(C::lblAlert[1], true);
    // The number carries its own spaces because it stands between two separately loaded texts.
    c.setText(C::Label13, LoadText(TextId::SystemWillShutdownAfter) + QStringLiteral(" 120 ") +
                              LoadText(TextId::Seconds));
    c.setText(C::Label14, LoadText(TextId::UpsInstalledOnCom) + QStringLiteral("1"));
    c.setText(C::Label15, QStringLiteral("2002-01-24 9:05:07"));

    window.show();
    QApplication::processEvents();
    bool ok =
        window.grab().save(dir + QStringLiteral("/main-bars-%1.png").arg(QLatin1String(language)));
    // Hiding this one control is all that separates the second picture from the first; the
    // readings stay as they were.
    c.setVisible(C::picAPC, false);
    QApplication::processEvents();
    // The grab comes before "&& ok", so the second picture is still attempted when the first could
    // not be saved, and either failure makes the result false.
    ok = window.grab().save(dir +
                            QStringLiteral("/main-meters-%1.png").arg(QLatin1String(language))) &&
         ok;
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: mainshot OUTDIR\n", stderr);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    // A failure in English ends the run before the Chinese pictures are tried.
    if (!QDir().mkpath(dir) || !shoot(dir, "en", 0) || !shoot(dir, "zh", 1000)) {
        std::fputs("mainshot: could not write the pictures\n", stderr);
        return 1;
    }
    return 0;
}
