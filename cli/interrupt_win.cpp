#include <windows.h>

#include "cli/interrupt.h"

namespace tarvik::cli {
namespace {

std::atomic<bool>* g_stop = nullptr;

// Runs on a thread the system starts for the event.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        g_stop->store(true);
        return TRUE;
    }
    return FALSE;  // closing the console window or logging off ends the program
}

}  // namespace

void StopOnInterrupt(std::atomic<bool>& stop) {
    g_stop = &stop;
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

}  // namespace tarvik::cli
