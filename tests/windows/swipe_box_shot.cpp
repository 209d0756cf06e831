// Shows the Swipe test box over a session of twenty cards (two read without track 1)
// beside a stand-in for the dialog, and asks tests/windows/tarvik_window_test.sh for a
// picture of it with a "SHOT" line, as window_probe does.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

#include "app/win/swipe_test_box.h"
#include "logic/swipe_test_session.h"

namespace {

// Handles what comes for the windows for `ms` milliseconds, so that they are drawn.
void Pump(DWORD ms) {
    const DWORD end = GetTickCount() + ms;
    while (GetTickCount() < end) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(10);
    }
}

}  // namespace

int main() {
    tarvik::card::SwipeExpectation expect;
    expect.enabled = {{true, true, false}};
    expect.enterAfter = true;
    tarvik::SwipeTestSession session(expect);
    session.Start();
    const std::string track2 = ";4111111111111111=29121010000000000000?\r\n";
    auto at = tarvik::SwipeTestSession::Clock::now();
    for (int i = 0; i < 20; ++i) {
        const std::string swipe =
            (i % 10 == 4 ? "" : "%B4111111111111111^DOE/JOHN^2912101000000000000000000?") + track2;
        const std::size_t half = swipe.size() / 2;
        session.Feed(reinterpret_cast<const std::uint8_t*>(swipe.data()), half, at);
        session.Feed(reinterpret_cast<const std::uint8_t*>(swipe.data()) + half,
                     swipe.size() - half, at + std::chrono::milliseconds(31));
        session.EndSwipe();
        at += std::chrono::seconds(2);
    }

    HWND owner = CreateWindowExW(0, L"Static", L"", WS_POPUP | WS_VISIBLE, 20, 20, 200, 300,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    tarvik::win::SwipeTestBox box(GetModuleHandleW(nullptr), session);
    box.Open(owner);
    if (box.Handle() == nullptr) {
        std::fprintf(stderr, "the Swipe test box did not open\n");
        return 1;
    }
    Pump(800);
    RECT r;
    GetWindowRect(box.Handle(), &r);
    std::printf("SHOT swipe-test %ldx%ld+%ld+%ld\n", r.right - r.left, r.bottom - r.top, r.left,
                r.top);
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
    box.Destroy();
    DestroyWindow(owner);
    return 0;
}
