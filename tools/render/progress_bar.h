// The progress bar of a render on stderr: label, bar, percentage, speed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

namespace render {

// Monotonic, so setting the system clock during a render can't distort the elapsed time.
inline double now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

class ProgressBar {
public:
    ProgressBar(const std::string& label, int64_t total, int32_t rate)
        : label_(label), total_(total), rate_(rate), start_(now())
    {}
    // An empty label turns the bar off. Unless forced, redraws are at least 0.1 s apart, which
    // makes frequent calls cheap.
    void update(int64_t done, bool force)
    {
        if (label_.empty())
            return;
        double t = now();
        if (!force && t - last_ < 0.1)
            return;
        last_ = t;
        // A total of zero counts as complete and avoids a division by zero. Half done gives 15 of
        // 30 marks.
        double fraction = total_ > 0 ? static_cast<double>(done) / static_cast<double>(total_) : 1.0;
        const int width = 30;
        int filled = static_cast<int>(fraction * width);
        char bar[width + 1];
        for (int i = 0; i < width; ++i)
            bar[i] = i < filled ? '#' : '.';
        bar[width] = '\0';
        double elapsed = t - start_;
        double perSecond = elapsed > 0 ? static_cast<double>(done) / elapsed : 0;
        // The label is padded or cut to 22 characters, so a redraw covers the previous line, 99
        // columns while the numbers fit their fields.
        std::fprintf(stderr, "\r%-22.22s [%s] %3d%%  %7.2f Msample/s  %6.0fx real time ", label_.c_str(), bar,
                     static_cast<int>(fraction * 100), perSecond * 1e-6, rate_ > 0 ? perSecond / rate_ : 0.0);
        std::fflush(stderr);
        drawn_ = true;
    }
    ~ProgressBar()
    {
        // 100 blanks wipe that line.
        if (drawn_)
            std::fprintf(stderr, "\r%*s\r", 100, "");
    }

private:
    std::string label_;
    int64_t total_;
    int32_t rate_;
    double start_;
    double last_ = 0;
    bool drawn_ = false;
};

}  // namespace render
