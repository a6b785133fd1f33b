// The waveOut output: one device opened with waveOutOpen for interleaved stereo s16 at
// the rate asked for, fed by a mixing thread of its own that keeps a few buffers of about
// 46 ms queued: whenever the device hands one back, the core's fill function fills it
// anew and it goes to the back of the queue.
//
// A buffer mixed when one comes back goes to the back of the queue, behind the other
// three: it is heard about three buffers (139 ms) after it is mixed, which is what it
// tells the core (OutputFormat::aheadFrames). So that the first mixed buffer is heard as
// late, the device starts with three buffers of silence. waveOutGetPosition is not used:
// under Wine it runs 80-95 ms ahead of what is heard.
//
// The device opens at the rate the core asks for; the core converts streams at another
// rate to it.
//
// The mixing thread runs at time-critical priority, above the show's drawing, so that a
// frame that keeps the processor busy never holds up the next buffer. It is named
// "velorin mixing" where the system names threads (Windows 10 and later), for debuggers
// and profilers, and for Wine, which hands the name to the Linux thread.
#include "platform/sound_output.h"
#include "platform/win32/win32.h"

#include <mmsystem.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

namespace platform::sound {
namespace {

constexpr uint32_t kBytesPerFrame = 4;
constexpr size_t kBufferCount = 4;
constexpr uint32_t kBufferFrames = 2048;  // 46 ms at 44.1 kHz

class WaveOutOutput final : public Output {
public:
    bool open(int device, uint32_t rate, const Feed& feed, OutputFormat& opened) override;
    void run(bool running) override;
    void close() override;

private:
    void mixThread();
    void fill(WAVEHDR& header);

    HWAVEOUT device_ = nullptr;
    HANDLE bufferDone_ = nullptr;  // set by the device whenever it hands a buffer back
    uint32_t rate_ = 0;
    Feed feed_;
    std::thread thread_;
    std::atomic<bool> closing_{false};
    std::atomic<bool> started_{false};  // run(true) has come once
    std::array<WAVEHDR, kBufferCount> headers_{};
    std::vector<int16_t> samples_;
};

bool WaveOutOutput::open(int device, uint32_t rate, const Feed& feed, OutputFormat& opened) {
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = rate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = WORD(kBytesPerFrame);
    format.nAvgBytesPerSec = rate * kBytesPerFrame;
    bufferDone_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!bufferDone_) return false;
    // Device n > 0 is the system's (n-1)-th output; -1 the one the user chose.
    const UINT id = device > 0 ? UINT(device - 1) : WAVE_MAPPER;
    if (waveOutOpen(&device_, id, &format, DWORD_PTR(bufferDone_), 0, CALLBACK_EVENT) != MMSYSERR_NOERROR) {
        CloseHandle(bufferDone_);
        bufferDone_ = nullptr;
        device_ = nullptr;
        return false;
    }
    // Silent until run(true): the buffers go out paused.
    waveOutPause(device_);
    rate_ = rate;
    feed_ = feed;
    samples_.assign(size_t(kBufferCount) * kBufferFrames * 2, 0);
    for (size_t i = 0; i < kBufferCount; ++i) {
        WAVEHDR& header = headers_[i];
        header = WAVEHDR{};
        header.lpData = reinterpret_cast<LPSTR>(samples_.data() + i * kBufferFrames * 2);
        header.dwBufferLength = kBufferFrames * kBytesPerFrame;
        waveOutPrepareHeader(device_, &header, sizeof header);
    }
    closing_ = false;
    started_ = false;
    thread_ = std::thread([this] { mixThread(); });
    opened = {};
    opened.rate = rate_;
    opened.bufferFrames = kBufferFrames;
    opened.mixes = true;
    opened.aheadFrames = (kBufferCount - 1) * kBufferFrames;
    return true;
}

void WaveOutOutput::run(bool running) {
    if (!device_) return;
    if (running && !started_.exchange(true)) {
        SetEvent(bufferDone_);  // the mixing thread queues the first buffers and starts the device
        return;
    }
    if (running) waveOutRestart(device_);
    else waveOutPause(device_);
}

void WaveOutOutput::fill(WAVEHDR& header) {
    feed_.fill(reinterpret_cast<int16_t*>(header.lpData), kBufferFrames, BufferTime{});
    waveOutWrite(device_, &header, sizeof header);
}

void nameThisThread(const wchar_t* name) {
    // Looked up, not linked: older Windows has no SetThreadDescription.
    using SetThreadDescriptionCall = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (!kernel) return;
    const auto setDescription = reinterpret_cast<SetThreadDescriptionCall>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
    if (setDescription) setDescription(GetCurrentThread(), name);
}

void WaveOutOutput::mixThread() {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    nameThisThread(L"velorin mixing");
    // Nothing is mixed before the first run(true); then the queue starts with silence
    // and one mixed buffer behind it, and plays from the moment the device runs.
    while (!started_.load() && !closing_.load()) WaitForSingleObject(bufferDone_, 100);
    if (closing_.load()) return;
    for (size_t i = 0; i + 1 < kBufferCount; ++i) waveOutWrite(device_, &headers_[i], sizeof headers_[i]);
    fill(headers_[kBufferCount - 1]);
    waveOutRestart(device_);
    uint64_t framesPlayed = 0;  // buffers the device has handed back, in frames
    while (!closing_.load()) {
        WaitForSingleObject(bufferDone_, 100);
        for (size_t i = 0; i < kBufferCount && !closing_.load(); ++i) {
            // Buffers come back in the order they were written.
            WAVEHDR& header = headers_[size_t(framesPlayed / kBufferFrames) % kBufferCount];
            if (!(header.dwFlags & WHDR_DONE)) break;
            framesPlayed += kBufferFrames;
            header.dwFlags &= ~DWORD(WHDR_DONE);
            fill(header);
        }
    }
}

void WaveOutOutput::close() {
    if (!device_) return;
    closing_ = true;
    SetEvent(bufferDone_);
    if (thread_.joinable()) thread_.join();
    waveOutReset(device_);  // hands every buffer back
    for (WAVEHDR& header : headers_) waveOutUnprepareHeader(device_, &header, sizeof header);
    waveOutClose(device_);
    CloseHandle(bufferDone_);
    device_ = nullptr;
    bufferDone_ = nullptr;
    rate_ = 0;
}

}  // namespace

Output* deviceOutput() {
    static WaveOutOutput output;
    return &output;
}

}  // namespace platform::sound
