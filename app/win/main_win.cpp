// The window program on Windows: the command line, then dialog 102 until it ends.
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
// clang-format on

#include <string>
#include <vector>

#include "app/program_options.h"
#include "app/win/dialog_template.h"
#include "app/win/win_program.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    using tarvik::ProgramCommandLine;
    using tarvik::win::Utf8;
    using tarvik::win::Wide;

    std::vector<std::string> arguments;
    int argc = 0;
    if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc)) {
        for (int i = 0; i < argc; ++i) {
            arguments.push_back(Utf8(argv[i]));
        }
        LocalFree(argv);
    }
    // A window program has no terminal: help, version and mistakes go to a box.
    const ProgramCommandLine cl = tarvik::ParseProgramArguments(arguments);
    const std::wstring title = Wide(tarvik::kProgramName);
    switch (cl.action) {
        case ProgramCommandLine::Action::Help:
            // The box's font is proportional: no columns to go ragged.
            MessageBoxW(nullptr, Wide(tarvik::OneOptionPerLine(cl.text)).c_str(), title.c_str(),
                        MB_OK | MB_ICONINFORMATION);
            return 0;
        case ProgramCommandLine::Action::Version:
            MessageBoxW(nullptr, Wide(cl.text).c_str(), title.c_str(), MB_OK | MB_ICONINFORMATION);
            return 0;
        case ProgramCommandLine::Action::Error:
            MessageBoxW(nullptr, Wide(cl.text).c_str(), title.c_str(), MB_OK | MB_ICONERROR);
            return 2;
        case ProgramCommandLine::Action::Run:
            break;
    }

    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);

    tarvik::win::WinProgramOptions options;
    options.ports = cl.ports;
    options.simulate = cl.simulate;
    options.encoding = cl.encoding;
    tarvik::win::WinProgram program(instance, options);
    if (!program.Error().empty()) {
        MessageBoxW(nullptr, Wide(program.Error()).c_str(), title.c_str(), MB_OK | MB_ICONERROR);
        return 1;
    }
    return program.Run() == -1 ? 1 : 0;
}
