#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class CTarvikDlg;
class CardDetails;
class CardDetailsWindow;
class HidBackend;
class HidReaderLink;
class PortLister;
class QtControls;
class SerialPort;
class TarvikWindow;
namespace sim {
class PtyReader;
class SimHidBackend;
}  // namespace sim

struct ProgramOptions {
    // Probe exactly these serial devices; empty: the system's list.
    std::vector<std::string> ports;
    // Start the built-in simulated reader: its pseudo-terminal becomes the probe
    // list and its HID interface replaces hidapi.
    bool simulate = false;
    // The reader's text encoding (an iconv name); empty: the locale's.
    std::string encoding;
};

// The whole program: the window, the dialog logic, the links and, on request, a
// simulated reader, wired together in the message map's order.
class TarvikProgram {
  public:
    explicit TarvikProgram(const ProgramOptions& options);
    ~TarvikProgram();
    TarvikProgram(const TarvikProgram&) = delete;
    TarvikProgram& operator=(const TarvikProgram&) = delete;

    // False when the simulated reader could not be started; error() says why.
    bool ok() const { return m_error.isEmpty(); }
    const QString& error() const { return m_error; }

    // The dialog's initialisation: fills and limits the controls, starts the HID
    // threads and the device watch. Opens no link.
    void initDialog();
    // initDialog, then shows the window and runs it modally until it ends.
    int exec();

    TarvikWindow& window() { return *m_window; }
    QtControls& controls() { return *m_controls; }
    CTarvikDlg& dialog() { return *m_dlg; }
    // The "Card details" window (F6 and the context menu); hidden until asked for.
    CardDetailsWindow& cardDetailsWindow() { return *m_cardWindow; }
    // The simulated reader's pieces; nullptr without --simulate.
    sim::PtyReader* simulatedPort() { return m_simPort.get(); }
    sim::SimHidBackend* simulatedHid() { return m_simHid; }
    // With the simulated reader: swipes a test card on whichever link is connected.
    // Returns false when no simulated link is connected.
    bool swipeTestCard();

  private:
    void wire();
    void addCardDetails();
    // Runs f on the UI thread and returns when it has run; the caller's data stays
    // valid meanwhile.
    void handOver(const std::function<void()>& f);
    // A link's failed call, in an "Application Error" box; from any thread.
    void showApplicationError(const std::string& text);
    void shutDown();

    QString m_error;
    std::atomic<bool> m_ending{false};
    bool m_initialised = false;

    std::unique_ptr<sim::PtyReader> m_simPort;
    sim::SimHidBackend* m_simHid = nullptr;  // owned by m_hidBackend when simulating

    std::unique_ptr<TarvikWindow> m_window;
    std::unique_ptr<QtControls> m_controls;
    std::unique_ptr<PortLister> m_ports;
    std::unique_ptr<HidBackend> m_hidBackend;
    std::unique_ptr<SerialPort> m_serial;
    std::unique_ptr<HidReaderLink> m_hid;
    // Outlives the dialog logic that reports to it.
    std::unique_ptr<CardDetails> m_cardDetails;
    CardDetailsWindow* m_cardWindow = nullptr;  // owned by m_window
    std::unique_ptr<CTarvikDlg> m_dlg;
};

}  // namespace tarvik
