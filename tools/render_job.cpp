#include "render_job.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cmath>
#include <csignal>
#include <cstring>
#include <ctime>
#include <strings.h>

namespace render {
namespace {

volatile std::sig_atomic_t gStop = 0;

extern "C" void onStopSignal(int) { gStop = 1; }

struct PinKindName {
    const char* name;
    PinKind kind;
};
const PinKindName kPinKindNames[] = {
    {"int16", PinKind::Int16}, {"int32", PinKind::Int32}, {"float32", PinKind::Float32},
    {"float64", PinKind::Float64}, {"double", PinKind::Double},
};

double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double decibels(double ratio) { return ratio > 0 ? 20.0 * std::log10(ratio) : -INFINITY; }

// Peak and energy of what goes into the file, in units of the file's full scale.
struct Levels {
    double peak = 0;
    double energy = 0;
    void add(double x) {
        double a = std::fabs(x);
        if (a > peak) peak = a;
        energy += x * x;
    }
};

// One block from the pin's representation into the chunk that goes to the file. Integer
// samples pass unchanged; float samples are scaled by a power of two, which is exact.
template <typename In, typename Out>
void convert(const void* in, void* out, int32_t n, double scale, double levelScale, Levels* levels) {
    const In* from = static_cast<const In*>(in);
    Out* to = static_cast<Out*>(out);
    for (int32_t i = 0; i < n; ++i) {
        const double v = static_cast<double>(from[i]) * scale;
        to[i] = static_cast<Out>(v);
        levels->add(v * levelScale);
    }
}

template <typename Int>
void copyInt(const void* in, void* out, int32_t n, double levelScale, Levels* levels) {
    std::memcpy(out, in, static_cast<size_t>(n) * sizeof(Int));
    const Int* from = static_cast<const Int*>(in);
    for (int32_t i = 0; i < n; ++i) levels->add(static_cast<double>(from[i]) * levelScale);
}

int writeKindWidth(WriteKind k) {
    switch (k) {
        case WriteKind::Int16: return 2;
        case WriteKind::Float64: return 8;
        default: return 4;
    }
}

// Converts and writes the chunks on a thread of its own, so the block loop runs on
// while the previous chunk goes to the file. Two chunk buffers: the loop fills one while
// the writer empties the other.
class ChunkWriter {
public:
    ChunkWriter(SignalFile& file, PinKind pin, double fullScale, int64_t chunkFrames)
        : file_(file), pin_(pin), kind_(file.layout().writeKind), scale_(1.0 / fullScale), chunkFrames_(chunkFrames) {
        for (auto& raw : raw_) raw.resize(static_cast<size_t>(chunkFrames) * pinKindWidth(pin));
        out_.resize(static_cast<size_t>(chunkFrames) * writeKindWidth(kind_));
        thread_ = std::thread([this] { run(); });
    }
    ~ChunkWriter() {
        std::string ignored;
        drain(&ignored);
    }

    uint8_t* chunk() { return raw_[filling_].data(); }
    int64_t chunkFrames() const { return chunkFrames_; }

    // Hands the filled chunk over; waits only while the writer still holds the other one.
    bool submit(int64_t frames, std::string* error) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !pending_; });
        if (failed_) {
            *error = error_;
            return false;
        }
        pendingIndex_ = filling_;
        pendingFrames_ = frames;
        pending_ = true;
        filling_ ^= 1;
        changed_.notify_all();
        return true;
    }

    // Waits for the last chunk and ends the thread; false if any write failed.
    bool drain(std::string* error) {
        if (thread_.joinable()) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                quit_ = true;
                changed_.notify_all();
            }
            thread_.join();
        }
        if (failed_) *error = error_;
        return !failed_;
    }

    const Levels& levels() const { return levels_; }

private:
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (true) {
            changed_.wait(lock, [this] { return pending_ || quit_; });
            if (!pending_) return;
            const uint8_t* from = raw_[pendingIndex_].data();
            const int64_t frames = pendingFrames_;
            lock.unlock();
            convertChunk(from, frames);
            std::string error;
            bool ok = failedLocal_ || file_.write(out_.data(), frames, &error);
            lock.lock();
            if (!ok && !failed_) {
                failed_ = true;
                failedLocal_ = true;
                error_ = error;
            }
            pending_ = false;
            changed_.notify_all();
        }
    }

    // Integer pins go to integer files as they are; float pins are scaled so that the
    // representation's full scale reads 1.0.
    void convertChunk(const uint8_t* from, int64_t frames) {
        const int32_t n = static_cast<int32_t>(frames);
        void* to = out_.data();
        switch (pin_) {
            case PinKind::Int16: copyInt<int16_t>(from, to, n, 1.0 / 32768.0, &levels_); break;
            case PinKind::Int32: copyInt<int32_t>(from, to, n, 1.0 / 2147483648.0, &levels_); break;
            case PinKind::Float32: convert<float, float>(from, to, n, scale_, 1.0, &levels_); break;
            case PinKind::Float64:
            case PinKind::Double:
                if (kind_ == WriteKind::Float32) {
                    convert<double, float>(from, to, n, scale_, 1.0, &levels_);
                } else {
                    convert<double, double>(from, to, n, scale_, 1.0, &levels_);
                }
                break;
        }
    }

    SignalFile& file_;
    const PinKind pin_;
    const WriteKind kind_;
    const double scale_;
    const int64_t chunkFrames_;
    std::vector<uint8_t> raw_[2];
    std::vector<uint8_t> out_;
    Levels levels_;

    std::mutex mutex_;
    std::condition_variable changed_;
    int filling_ = 0;
    int pendingIndex_ = 0;
    int64_t pendingFrames_ = 0;
    bool pending_ = false;
    bool quit_ = false;
    bool failed_ = false;
    bool failedLocal_ = false;  // touched by the writer thread only
    std::string error_;
    std::thread thread_;
};

class ProgressBar {
public:
    ProgressBar(const std::string& label, int64_t total, int32_t rate)
        : label_(label), total_(total), rate_(rate), start_(now()) {}
    void update(int64_t done, bool force) {
        if (label_.empty()) return;
        double t = now();
        if (!force && t - last_ < 0.1) return;
        last_ = t;
        double fraction = total_ > 0 ? static_cast<double>(done) / static_cast<double>(total_) : 1.0;
        const int width = 30;
        int filled = static_cast<int>(fraction * width);
        char bar[width + 1];
        for (int i = 0; i < width; ++i) bar[i] = i < filled ? '#' : '.';
        bar[width] = '\0';
        double elapsed = t - start_;
        double perSecond = elapsed > 0 ? static_cast<double>(done) / elapsed : 0;
        std::fprintf(stderr, "\r%-22.22s [%s] %3d%%  %7.2f Msample/s  %6.0fx real time ", label_.c_str(), bar,
                     static_cast<int>(fraction * 100), perSecond * 1e-6, rate_ > 0 ? perSecond / rate_ : 0.0);
        std::fflush(stderr);
        drawn_ = true;
    }
    ~ProgressBar() {
        if (drawn_) std::fprintf(stderr, "\r%*s\r", 100, "");
    }

private:
    std::string label_;
    int64_t total_;
    int32_t rate_;
    double start_;
    double last_ = 0;
    bool drawn_ = false;
};

const char* hostCodeName(int32_t code) {
    switch (code) {
        case kHostCommand2: return "command 2";
        case kHostCommand3: return "command 3";
        case kHostSetPinType: return "set pin type";
        case kHostGetPinType: return "get pin type";
        case kHostQueryTiming: return "query timing";
        case kHostHiddenSettings13: return "hidden setting (13)";
        case kHostHiddenSettings14: return "hidden setting (14)";
        case kHostQueryRepresentation: return "query representation";
        case kHostAnnounceProperty: return "announce";
        case kHostWithdrawProperty: return "withdraw";
        case kHostPropertyChanged: return "changed";
        case kHostCommand129: return "command 129";
        case kHostCommand130: return "command 130";
        case kHostBeginChange: return "begin change";
        case kHostEndChange: return "end change";
        default: return "unknown code";
    }
}

}  // namespace

bool parsePinKind(const std::string& name, PinKind* out) {
    for (const PinKindName& p : kPinKindNames) {
        if (strcasecmp(name.c_str(), p.name) == 0) {
            *out = p.kind;
            return true;
        }
    }
    return false;
}

const char* pinKindName(PinKind kind) {
    for (const PinKindName& p : kPinKindNames) {
        if (p.kind == kind) return p.name;
    }
    return "?";
}

uint32_t pinKindFlags(PinKind kind) {
    switch (kind) {
        case PinKind::Int16: return kSampleBlock | kInt16;
        case PinKind::Int32: return kSampleBlock | kInt32;
        case PinKind::Float32: return kSampleBlock | kFloat32;
        case PinKind::Float64: return kSampleBlock | kFloat64;
        case PinKind::Double: return kDoubleBlock;
    }
    return kDoubleBlock;
}

int pinKindWidth(PinKind kind) {
    switch (kind) {
        case PinKind::Int16: return 2;
        case PinKind::Int32:
        case PinKind::Float32: return 4;
        default: return 8;
    }
}

double representationFullScale(int32_t representationBits) {
    return representationBits == 32 ? 2147483648.0 : 32768.0;
}

bool chooseLayout(PinKind pin, Container container, bool float32, FileLayout* layout, std::string* error) {
    layout->container = container;
    if (container == Container::Flac) {
        // FLAC stores integers of up to 24 bits: 16-bit pins stay exact, everything else
        // is reduced to 24 bits by the library (float at full scale 1.0, clipped).
        switch (pin) {
            case PinKind::Int16: layout->subtype = SF_FORMAT_PCM_16; layout->writeKind = WriteKind::Int16; break;
            case PinKind::Int32: layout->subtype = SF_FORMAT_PCM_24; layout->writeKind = WriteKind::Int32; break;
            case PinKind::Float32: layout->subtype = SF_FORMAT_PCM_24; layout->writeKind = WriteKind::Float32; break;
            default: layout->subtype = SF_FORMAT_PCM_24; layout->writeKind = WriteKind::Float64; break;
        }
        return true;
    }
    switch (pin) {
        case PinKind::Int16: layout->subtype = SF_FORMAT_PCM_16; layout->writeKind = WriteKind::Int16; break;
        case PinKind::Int32: layout->subtype = SF_FORMAT_PCM_32; layout->writeKind = WriteKind::Int32; break;
        case PinKind::Float32: layout->subtype = SF_FORMAT_FLOAT; layout->writeKind = WriteKind::Float32; break;
        case PinKind::Float64:
        case PinKind::Double:
            layout->subtype = float32 ? SF_FORMAT_FLOAT : SF_FORMAT_DOUBLE;
            layout->writeKind = float32 ? WriteKind::Float32 : WriteKind::Float64;
            break;
    }
    (void)error;
    return true;
}

void installStopHandlers() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // A second signal of the same kind ends the process at once.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool stopRequested() { return gStop != 0; }

RenderSession::RenderSession(const HostSettings& settings, testhost::Library& library)
    : settings_(settings),
      host_([&] {
          testhost::HostConfig config;
          config.blockLength = settings.blockLength;
          config.sampleRate = settings.sampleRate;
          config.representation = settings.representationBits == 32 ? 2 : 1;
          config.pinFlags = pinKindFlags(settings.pin);
          config.pinCount = settings.blockLength;
          return std::unique_ptr<testhost::Host>(new testhost::Host(config, &library));
      }()),
      panel_(*host_) {}

RenderSession::~RenderSession() {
    if (host_->effect() != nullptr) host_->unload();
}

bool RenderSession::prepare(const std::vector<std::string>& assignments, std::string* error) {
    if (!host_->load()) {
        *error = "the plug-in did not create an instance (LoadEffect returned null)";
        return false;
    }
    host_->announceProperties();
    host_->setPinFlags(pinKindFlags(settings_.pin), settings_.blockLength);
    for (const std::string& a : assignments) {
        if (!panel_.apply(a, error)) return false;
    }
    return true;
}

bool RenderSession::render(int64_t samples, const std::string& path, const FileLayout& layout,
                           const std::string& progressLabel, RenderSummary* summary, std::string* error) {
    const int32_t block = settings_.blockLength;
    const PinKind pin = settings_.pin;
    const uint32_t flags = pinKindFlags(pin);
    const int width = pinKindWidth(pin);

    SignalFile file;
    if (!file.open(path, layout, settings_.sampleRate, samples, error)) return false;

    // Blocks are gathered into chunks of about 64 k samples, one library call each.
    const int32_t blocksPerChunk = std::max<int32_t>(1, 65536 / block);
    ChunkWriter writer(file, pin, representationFullScale(settings_.representationBits),
                       static_cast<int64_t>(blocksPerChunk) * block);

    testhost::GuardedBuffer buffer;
    buffer.resize(static_cast<size_t>(block) * width);
    buffer.fill(0);

    ProgressBar progress(progressLabel, samples, settings_.sampleRate);
    host_->start();
    int64_t done = 0;
    int64_t inChunk = 0;
    bool ok = true;
    while (done < samples && !stopRequested()) {
        PinBuffer p{};
        p.data = buffer.data();
        p.flags = flags;
        p.word2 = 1;
        p.count = block;
        p.word4 = static_cast<uint32_t>(block);
        host_->processBlock(&p);
        if (!buffer.guardsIntact()) {
            *error = "the plug-in wrote outside the block buffer";
            ok = false;
            break;
        }
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(block, samples - done));
        std::memcpy(writer.chunk() + static_cast<size_t>(inChunk) * width, buffer.data(), static_cast<size_t>(n) * width);
        inChunk += n;
        done += n;
        if (inChunk == writer.chunkFrames() || done == samples) {
            if (!writer.submit(inChunk, error)) {
                ok = false;
                break;
            }
            inChunk = 0;
        }
        progress.update(done, false);
    }
    host_->stop();
    if (ok && inChunk > 0) ok = writer.submit(inChunk, error);
    std::string writeError;
    if (!writer.drain(&writeError) && ok) {
        *error = writeError;
        ok = false;
    }
    if (ok) progress.update(done, true);
    if (!ok) {
        file.abandon();
        return false;
    }
    if (!file.finish(error)) return false;

    const Levels& levels = writer.levels();
    summary->samples = done;
    summary->sampleRate = settings_.sampleRate;
    summary->peakDb = decibels(levels.peak);
    summary->rmsDb = done > 0 ? decibels(std::sqrt(levels.energy / static_cast<double>(done))) : -INFINITY;
    summary->interrupted = done < samples;
    summary->layout = layoutText(file.layout());
    return true;
}

void RenderSession::printTrace(std::FILE* out) const {
    for (const testhost::HostMessage& m : host_->log()) {
        std::fprintf(out, "host code %3d %-20s a=%-6d b=%d", m.code, hostCodeName(m.code), m.a, m.b);
        if (m.code == kHostAnnounceProperty || m.code == kHostWithdrawProperty || m.code == kHostPropertyChanged) {
            const PropertyDescriptor* d = host_->descriptor(m.a);
            if (d != nullptr) std::fprintf(out, "  \"%.*s\"", static_cast<int>(strnlen(d->label, kLabelSize)), d->label);
        }
        std::fputc('\n', out);
    }
}

bool RenderSession::printViolations(std::FILE* out) const {
    for (const std::string& v : host_->violations()) std::fprintf(out, "warning: host contract: %s\n", v.c_str());
    return !host_->violations().empty();
}

}  // namespace render
