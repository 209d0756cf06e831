#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "sim/reader_model.h"

namespace tarvik::sim {

// Serves a ReaderModel on a pseudo-terminal from a thread of its own. The host
// opens SlavePath() like a serial port; it may close and reopen it at will.
class PtyReader {
  public:
    // nullptr (and *error set) when the pseudo-terminal cannot be made.
    static std::unique_ptr<PtyReader> Create(std::string* error = nullptr);
    ~PtyReader();

    PtyReader(const PtyReader&) = delete;
    PtyReader& operator=(const PtyReader&) = delete;

    const std::string& SlavePath() const { return m_slavePath; }

    // Runs f(model) under the front's lock; what the model sends goes out afterwards.
    template <typename F>
    auto WithModel(F&& f) {
        struct Wake {
            PtyReader* self;
            ~Wake() { self->Wake(); }
        } wake{this};
        std::lock_guard<std::mutex> lock(m_mutex);
        return f(m_model);
    }

    // How the bytes go out on the terminal: paced at a line speed, cut into chunks of
    // random size, or both. Takes effect for bytes not yet written.
    struct LineShape {
        int baud = 0;  // 0: as fast as the terminal takes them; else 10 bits a byte (8N1)
        // Nonzero: every write carries 1 to kMaxChunk bytes, sized at random from this
        // seed (the same seed, the same cuts), and is followed by a pause of up to 2 ms,
        // so the host's reads see messages cut at any byte.
        std::uint32_t chunkSeed = 0;
    };
    static constexpr std::size_t kMaxChunk = 24;
    static constexpr int kMaxBaud = 4'000'000;
    void SetLineShape(const LineShape& shape);

    // Bytes the model has sent that are not yet written to the terminal.
    std::size_t PendingBytes();

    // Stops serving and closes the pseudo-terminal; idempotent.
    void Stop();

  private:
    struct Chunk {
        std::vector<std::uint8_t> bytes;
        int delayMs = 0;  // pause before this chunk
    };

    class Outgoing;

    PtyReader() = default;
    void Run();
    void Wake();
    // Moves what the model has sent into `out` and applies a new line shape; false once
    // told to stop.
    bool TakeWork(Outgoing& out);
    void ReadHost();

    std::string m_slavePath;
    int m_master = -1;
    int m_slaveKeep = -1;  // keeps the slave side alive while the host has it closed
    int m_wakeFd = -1;

    std::mutex m_mutex;
    ReaderModel m_model;
    std::deque<Chunk> m_out;  // under m_mutex
    bool m_stop = false;      // under m_mutex
    LineShape m_shape;        // under m_mutex
    bool m_shapeChanged = false;

    std::thread m_thread;
};

}  // namespace tarvik::sim
