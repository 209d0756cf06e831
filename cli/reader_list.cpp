/*
 * Builds the list command's report. It gathers the serial ports (those named, or the system's
 * list, each device once) and the reader family's USB interfaces. It can ask every supported one
 * at once for its configuration. It then prints both lists as plain text or JSON, with each
 * probe's result beside its device. Results are keyed by a link prefix plus the path, so a serial
 * port and a USB node with the same path stay apart.
 */
#include "cli/reader_list.h"

#include <cstdio>
#include <map>
#include <ostream>

#include <nlohmann/json.hpp>

#include "cli/batch.h"
#include "cli/connect.h"
#include "cli/text_escape.h"
#include "link/reader_identity.h"

namespace tarvik::cli {

namespace {

using json = nlohmann::ordered_json;

std::string Version(std::uint16_t v) {
    char buf[8];
    // The upper byte is printed in hex and the lower byte as two hex digits: 0x0112 gives "1.12"
    // and 0x0205 gives "2.05".
    std::snprintf(buf, sizeof buf, "%x.%02x", v >> 8, v & 0xFF);
    return buf;
}

struct Found {
    std::vector<std::string> serial;
    std::vector<HidDeviceInfo> usb;
    std::map<std::string, ReaderResult> probed;  // by path
};

// Every serial port and every supported USB reader answers, or tells why not, at once.
void Probe(const Environment& env, const ListRequest& request, const TextCodec& terminal,
           const TextCodec& jsonText, Found& found) {
    std::vector<ReaderRef> readers;
    for (const std::string& path : found.serial) {
        // Each port here is marked named, so it stays in the results even when no reader answers
        // on it.
        readers.push_back({false, path, {}, true});
    }
    for (const HidDeviceInfo& d : found.usb) {
        if (IsReader(d)) {
            readers.push_back({true, d.path, d.serialNumber, true});
        }
    }
    EachOptions each;
    each.timeout = request.timeout;
    // The handshake waits no longer than kProbeTimeout, nor longer than the whole timeout when
    // that is shorter.
    each.handshakeTimeout = std::min(request.timeout, kProbeTimeout);
    each.command = [](CommandContext& ctx, std::size_t) { return Show(ctx); };
    for (ReaderResult& r : RunEach(env, readers, each, terminal, jsonText)) {
        found.probed[(r.reader.usb ? "u:" : "s:") + r.reader.path] = std::move(r);
    }
}

const ReaderResult* ProbedAs(const Found& found, bool usb, const std::string& path) {
    const auto it = found.probed.find((usb ? "u:" : "s:") + path);
    return it == found.probed.end() ? nullptr : &it->second;
}

void PrintJson(const Found& found, std::ostream& out, bool probe) {
    json j = {{"serial", json::array()}, {"usb", json::array()}};
    for (const std::string& p : found.serial) {
        j["serial"].push_back(ToJsonSafe(p));
    }
    for (const HidDeviceInfo& d : found.usb) {
        // An empty serial number becomes JSON null rather than an empty string.
        j["usb"].push_back({{"path", ToJsonSafe(d.path)},
                            {"version", Version(d.releaseNumber)},
                            {"supported", IsReader(d)},
                            {"serial_number",
                             d.serialNumber.empty() ? json() : json(ToJsonSafe(d.serialNumber))}});
    }
    if (probe) {
        j["probed"] = json::array();
        for (const std::string& p : found.serial) {
            if (const ReaderResult* r = ProbedAs(found, false, p)) {
                j["probed"].push_back(ResultJson(*r));
            }
        }
        for (const HidDeviceInfo& d : found.usb) {
            if (const ReaderResult* r = ProbedAs(found, true, d.path)) {
                j["probed"].push_back(ResultJson(*r));
            }
        }
    }
    // The replace handler puts a replacement character for any invalid UTF-8 instead of throwing
    // during the dump.
    out << SafeJson(j.dump(2, ' ', false, json::error_handler_t::replace)) << "\n";
}

std::string ProbeText(const ReaderResult* r) {
    return r == nullptr ? std::string() : "  " + ResultDetail(*r);
}

void PrintPlain(const Found& found, std::ostream& out) {
    out << "Serial ports:\n";
    for (const std::string& p : found.serial) {
        out << "  " << ToPrintable(p) << ProbeText(ProbedAs(found, false, p)) << "\n";
    }
    if (found.serial.empty()) {
        out << "  (none)\n";
    }
    out << "Tarvik readers on USB:\n";
    for (const HidDeviceInfo& d : found.usb) {
        out << "  " << ToPrintable(d.path) << "  version " << Version(d.releaseNumber);
        if (!d.serialNumber.empty()) {
            out << "  serial " << ToPrintable(d.serialNumber);
        }
        // Unsupported versions were never probed, so they show "(not supported)". A supported one
        // shows its probe result, or nothing when there was no probe.
        out << (IsReader(d) ? ProbeText(ProbedAs(found, true, d.path)) : "  (not supported)")
            << "\n";
    }
    if (found.usb.empty()) {
        out << "  (none)\n";
    }
}

}  // namespace

int List(const Environment& env, const ListRequest& request, std::ostream& out, std::ostream& err,
         const TextCodec& terminal, const TextCodec& jsonText) {
    Found found;
    found.serial = UniqueDevices(request.ports.empty() ? ListedSerialPorts(env) : request.ports);
    found.usb = UsbReaderInterfaces(env);
    if (request.probe) {
        Probe(env, request, terminal, jsonText, found);
    }
    if (request.json) {
        PrintJson(found, out, request.probe);
    } else {
        PrintPlain(found, out);
    }
    // This runs after printing, so what was found is still shown. A probe whose exit is at or
    // above kExitStopBase was cut short by a stop.
    for (const auto& entry : found.probed) {
        if (entry.second.exit >= kExitStopBase) {
            err << kTool << "interrupted\n";
            return StopStatus(env);
        }
    }
    return kExitOk;
}

}  // namespace tarvik::cli
