#pragma once

// Control identifiers of the main dialog and the dialog's timers.
namespace tarvik {

enum ControlId : int {
    IDC_DATA_DISPLAY = 1017,
    IDC_BUZZER_ON = 1022,
    IDC_BUZZER_OFF = 1023,
    IDC_FORMAT_ISO = 1024,
    IDC_FORMAT_AAMVA = 1025,
    IDC_FORMAT_CADMV = 1026,
    IDC_TRACK1_ENABLE = 1028,
    IDC_TRACK2_ENABLE = 1029,
    IDC_TRACK3_ENABLE = 1030,
    IDC_T1_PREFIX = 1031,
    IDC_T1_SUFFIX = 1032,
    IDC_T2_PREFIX = 1033,
    IDC_T2_SUFFIX = 1034,
    IDC_T3_PREFIX = 1035,
    IDC_T3_SUFFIX = 1036,
    IDC_AFFIX_SETUP = 1037,
    IDC_NOTIFY_TEXT = 1038,
    IDC_COM_SWITCH = 1039,
    IDC_USB_SWITCH = 1040,
    IDC_CLOSE = 1041,
    IDC_CLEAR = 1042,
    IDC_RESET = 1043,
    IDC_CLOSE_GROUP = 1044,
    IDC_T1_ENTER = 1047,
    IDC_NOTIFY_GROUP = 1048,
    IDC_SWIPE_ENTER = 1049,
    IDC_BUZZ_TIME_OFF = 1052,
    IDC_BUZZ_TIME = 1053,
    IDC_BUZZ_TIME_SETUP = 1054,
    IDC_TYPE_PLUS = 1055,
    IDC_TYPE_HASH = 1056,
    IDC_ALARM = 1057,
    IDC_T2_ENTER = 1059,
    IDC_T3_ENTER = 1060,
};

enum TimerId : int {
    TIMER_COM_PROBE = 1,
    TIMER_HEARTBEAT = 2,
    TIMER_REQUERY = 3,
    TIMER_USB_RETRY = 4,
    TIMER_USB_HANDSHAKE = 5,
    // While card text or an undecided frame waits: ends them once the line is quiet.
    TIMER_CARD_TEXT = 6,
};

constexpr int kComProbePeriodMs = 250;
constexpr int kUsbRetryPeriodMs = 500;
constexpr int kUsbHandshakePeriodMs = 500;
// Card text goes out within two of these periods after the line went quiet.
constexpr int kCardTextTickMs = 50;

}  // namespace tarvik
