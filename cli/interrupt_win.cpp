#include <windows.h>

#include "cli/interrupt.h"

namespace tarvik::cli {
namespace {

std::atomic<bool>* g_stop = nullptr;
StopBell* g_bell = nullptr;

// Runs on a thread the system starts for the event, so it may ring the bell itself.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        g_bell->SetStatus(kExitInterrupted);
        g_stop->store(true);
        g_bell->Ring();
        return TRUE;
    }
    return FALSE;  // closing the console window or logging off ends the program
}

}  // namespace

StopBell& StopOnInterrupt(std::atomic<bool>& stop) {
    g_stop = &stop;
    // Never destroyed: the event may come while the program is ending.
    g_bell = new StopBell();
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    return *g_bell;
}

}  // namespace tarvik::cli
