#pragma once

#include <array>

// The string table's ids, each named for its English text. The numbers are the table's
// own: the English text of an id is row N, the Chinese row N + 1000.
enum class TextId : int
{
    ModemPortUnusable = 1,      // "Modem can't use appointed COM port."
    LineBusy = 2,               // "Busy"
    DialSucceededHangingUp = 3, // "Succeed" (Chinese: dialled, hanging up soon)
    HangUp = 4,
    VoidPhoneNumber = 5,
    NoDialTone = 6,
    CannotDial = 7,
    DiallingTimes = 8,
    DialSucceeded = 9, // "Succeed" (Chinese: dialled)
    GiveUpDialing = 10,
    ProgramStart = 11,
    UpsInstalledOnCom = 12,
    NoComPortUsable = 13,
    Warning = 14,
    ComPortInvalid = 15,
    AppointedComPortInvalid = 16,
    PortInvalid = 17,
    ProgramEnd = 18,
    InstallBrowser = 19,
    SureToShutdown = 20,
    SavingFilesAndExiting = 21,
    ShutdownByMenu = 22,
    WarningOverload = 23,
    Fail = 24,
    AcFail = 25,
    Normal = 26,
    Ready = 27,
    Low = 28,
    BattLow = 29,
    ByPass = 30,
    OnLine = 31,
    Conn = 32,
    NoConn = 33,
    WarningByPass = 34,
    WarningAcFail = 35,
    SystemWillShutdownAfter = 36,
    Seconds = 37,
    SystemShutdown = 38,
    TimeToStartUps = 39,
    TimeToShutdownUps = 40,
    Copyright = 41,
    SureToClearLog = 42,

    MenuSystem = 51,
    MenuConfigure = 52,
    MenuToggleBeep = 53,
    MenuExit = 54,
    MenuSchedule = 55,
    MenuWeeklySetting = 56,
    MenuSpecialSetting = 57,
    MenuSelfTestToLowSetting = 58,
    MenuControl = 59,
    MenuSelfTest10Seconds = 60,
    MenuSelfTestTillBattLow = 61,
    MenuCancelSelfTest = 62,
    MenuShutDown = 63,
    MenuAbout = 64,
    MenuWebPage = 65,
    MenuAboutItem = 66, // "&About..."

    // The state frame's captions: 68, 69, 71, 72, 74, 75, 77, 78 and 80 are shown by no code.
    CaptionAc = 67,
    CaptionAcNormal = 68,
    CaptionAcFail = 69,
    CaptionBatt = 70,
    CaptionBattNormal = 71,
    CaptionBattLow = 72,
    CaptionBattConn = 73,
    CaptionBattOnLine = 74,
    CaptionBattByPass = 75,
    CaptionUps = 76,
    CaptionUpsNormal = 77,
    CaptionUpsFail = 78,
    CaptionConn = 79,
    CaptionConnConn = 80,
    CaptionNoConn = 81,
    // The readings' captions.
    CaptionInput = 82,
    CaptionOutput = 83,
    CaptionLoad = 84,
    CaptionFreq = 85,
    CaptionTemp = 86,
    CaptionBattLevel = 87,

    UpsInformation = 88,
    BattNum = 89,
    UpsModel = 90,
    Version = 91,
    RatingVolt = 92,
    RatingPower = 93,
    BattVolt = 94,
    MenuAnalysis = 95,
    MenuLogFile = 96,
    MenuShutdownInfo = 97,

    // The meter view's face captions.
    MeterLoadPercent = 98,
    MeterBattPercent = 99,
    MeterFreq = 100,
    MeterTemp = 101,
    MeterInput = 102,
    MeterVolts = 103, // "(V)"
    MeterOutput = 104,

    MenuMailToUs = 105,

    // The bar view's row captions.
    BarInput = 106,
    BarOutput = 107,
    BarLoad = 108,
    BarBatt = 109,
    BarTemp = 110,
    BarFreq = 111,

    DoubleClickToSwitch = 112,
    MenuEventDay = 113,

    // The day's history window.
    LegendScheduleDown = 114,
    LegendAcFail = 115,
    LegendBattLow = 116,
    DateCaption = 117,
    Prev = 118,
    Next = 119,
    Cancel = 120,
    EventDayTitle = 121, // "Even Day"
};
