#pragma once

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "link/hid_link.h"
#include "link/serial_link.h"
#include "logic/control_ids.h"
#include "logic/controls.h"
#include "logic/tarvik_dlg.h"

namespace tarvik::test {

using Bytes = std::vector<std::uint8_t>;

// One log shared by the fakes, for checks on the order of calls across them.
using CallLog = std::vector<std::string>;

// The window as the dialog logic sees it, kept in memory.
class FakeControls : public Controls {
  public:
    struct Control {
        std::string text;
        bool enabled = true;
        bool checked = false;
        std::vector<std::string> items;  // kept sorted, as the track lists sort
        int selection = -1;
        int limit = -1;
    };
    struct Box {
        std::string text;
        std::string title;
    };

    explicit FakeControls(CallLog& log) : m_log(log) {}

    void SetText(int id, const std::string& text) override {
        controls[id].text = text;
        if (onSetText) {
            onSetText(id, text);
        }
    }
    void AppendText(int id, const std::string& text) override { controls[id].text += text; }
    std::string GetText(int id) const override { return Get(id).text; }
    void Enable(int id, bool enabled) override { controls[id].enabled = enabled; }
    bool IsEnabled(int id) const override { return Get(id).enabled; }
    void SetCheck(int id, bool checked) override { controls[id].checked = checked; }
    bool GetCheck(int id) const override { return Get(id).checked; }
    void AddItem(int id, const std::string& text) override {
        auto& items = controls[id].items;
        items.insert(std::upper_bound(items.begin(), items.end(), text), text);
    }
    void SelectItem(int id, int index) override {
        Control& c = controls[id];
        c.selection = index >= 0 && index < static_cast<int>(c.items.size()) ? index : -1;
    }
    int GetSelection(int id) const override { return Get(id).selection; }
    void LimitText(int id, int maxChars) override { controls[id].limit = maxChars; }
    void MessageBox(const std::string& text, const std::string& title) override {
        boxes.push_back({text, title});
        m_log.push_back("box");
    }
    void StartTimer(int timerId, int periodMs) override { timers[timerId] = periodMs; }
    void StopTimer(int timerId) override {
        timers.erase(timerId);
        m_log.push_back("stop timer " + std::to_string(timerId));
    }
    void Trace(const std::string& line) override { traces.push_back(line); }
    void Pause(int ms) override {
        pauses.push_back(ms);
        m_log.push_back("pause " + std::to_string(ms));
    }
    void EndDialog() override {
        ended = true;
        m_log.push_back("end dialog");
    }

    bool Running(int timerId) const { return timers.count(timerId) != 0; }
    const Control& Get(int id) const {
        static const Control kFresh;
        auto it = controls.find(id);
        return it == controls.end() ? kFresh : it->second;
    }

    // Runs after each SetText: stands for what the window's event loop may run meanwhile.
    std::function<void(int id, const std::string& text)> onSetText;
    std::map<int, Control> controls;
    std::vector<Box> boxes;
    std::map<int, int> timers;  // running timers and their periods
    std::vector<std::string> traces;
    std::vector<int> pauses;
    bool ended = false;

  private:
    CallLog& m_log;
};

class FakeSerial : public SerialLink {
  public:
    explicit FakeSerial(CallLog& log) : m_log(log) {}

    bool Open(const std::string& path) override {
        opens.push_back(path);
        isOpen = answering.count(path) != 0;
        const auto why = refused.find(path);
        openError = isOpen ? 0 : why != refused.end() ? why->second : ENOENT;
        return isOpen;
    }
    int OpenError() const override { return openError; }
    void StartMonitor() override { ++monitorStarts; }
    void Write(const std::uint8_t* data, std::size_t size) override {
        writes.emplace_back(data, data + size);
        m_log.push_back("serial write");
    }
    void Close() override {
        // The real port keeps the UI thread's messages flowing while it waits for
        // its monitor thread.
        if (whileClosing) {
            auto during = std::move(whileClosing);
            whileClosing = nullptr;
            during();
        }
        isOpen = false;
        ++closes;
        m_log.push_back("serial close");
    }

    std::set<std::string> answering;     // paths that open
    std::map<std::string, int> refused;  // paths that do not, and the errno they give
    std::function<void()> whileClosing;  // what the next Close dispatches
    std::vector<std::string> opens;
    std::vector<Bytes> writes;
    int monitorStarts = 0;
    int closes = 0;
    bool isOpen = false;
    int openError = 0;

  private:
    CallLog& m_log;
};

class FakePorts : public PortLister {
  public:
    int ListComPorts(ComPortList& list) override {
        for (std::size_t i = 0; i < names.size() && i < list.size(); ++i) {
            list[i] = names[i];
        }
        return count;
    }

    std::vector<std::string> names;
    int count = 0;
};

class FakeHid : public HidLink {
  public:
    explicit FakeHid(CallLog& log) : m_log(log) {}

    bool FindAndOpenReader() override {
        ++searches;
        ++generation;  // the old link is closed first
        bool found = foundByDefault;
        if (!script.empty()) {
            found = script.front();
            script.pop_front();
        }
        open = found && openRefusal == 0;
        openError = found ? openRefusal : 0;
        if (found) {
            storedPath = readerPath;
            openedAt = sequence;
        }
        return true;
    }
    bool IsOpen() const override { return open; }
    unsigned LinkGeneration() const override { return generation; }
    bool WriteHidReport(const std::uint8_t* report) override {
        if (!open || refuseWrites > 0) {
            refuseWrites = std::max(0, refuseWrites - 1);
            return false;
        }
        std::array<std::uint8_t, kHidReportSize> r;
        std::copy(report, report + kHidReportSize, r.begin());
        reports.push_back(r);
        m_log.push_back("hid report");
        return true;
    }
    void CloseHidLink() override {
        open = false;
        ++generation;
        ++closes;
        m_log.push_back("hid close");
    }
    int OpenError() const override { return openError; }
    std::uint64_t OpenedAtSequence() const override { return openedAt; }
    bool HidPathMatches(const std::string& path) const override {
        return !storedPath.empty() && path.size() == storedPath.size() &&
               std::equal(path.begin(), path.end(), storedPath.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) ==
                          std::tolower(static_cast<unsigned char>(b));
               });
    }

    // Payload of report i (without the report ID), first n bytes.
    Bytes Payload(std::size_t i, std::size_t n) const {
        return Bytes(reports.at(i).begin() + 1, reports.at(i).begin() + 1 + n);
    }

    std::deque<bool> script;  // outcomes of the next searches
    bool foundByDefault = false;
    std::string readerPath = "/dev/hidraw3";
    std::string storedPath;
    int refuseWrites = 0;  // writes refused as if one were still in flight
    int openRefusal = 0;   // errno of a found reader that cannot be opened
    int openError = 0;
    std::uint64_t sequence = 0;  // the system's device event sequence now
    std::uint64_t openedAt = 0;
    std::vector<std::array<std::uint8_t, kHidReportSize>> reports;
    int searches = 0;
    int closes = 0;
    bool open = false;
    unsigned generation = 0;

  private:
    CallLog& m_log;
};

// A dialog over in-memory controls and fake links, with the window's template captions,
// initialised as at start.
struct FreshDialog {
    CallLog log;
    FakeControls ui{log};
    FakeSerial serial{log};
    FakePorts ports;
    FakeHid hid{log};
    CTarvikDlg dlg{ui, serial, ports, hid};

    FreshDialog() {
        ui.SetText(IDC_COM_SWITCH, "ON");
        ui.SetText(IDC_USB_SWITCH, "ON");
        ui.SetText(IDC_NOTIFY_TEXT, "Please connect device . . .");
        dlg.InitDialog();
    }
};

}  // namespace tarvik::test
