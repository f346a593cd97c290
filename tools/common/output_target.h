// Where a render's bytes go, chosen the way careful command-line tools choose it.
//
// "-" is standard output. A symlink is followed and its target written. A device, a
// FIFO, a socket or the file standard output already points at is written in place as
// a stream and never renamed. A new path or an existing regular file is written into an
// unnamed temporary file in the same folder (O_TMPFILE: even SIGKILL leaves nothing) and
// put in place by finish(): linked in under the new name, or renamed over the existing
// file, which keeps its mode (and owner, where the tool may set it). An existing file the
// user may not write is refused and left alone.
#pragma once

#include <string>

namespace render {

class OutputTarget {
public:
    OutputTarget() = default;
    ~OutputTarget();  // abandons an unfinished temporary
    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;

    // Decides what output is and opens it; false with a sentence in *error.
    bool open(const std::string& output, std::string* error);

    // The descriptor to write to (the temporary, or the stream in place).
    int fd() const { return fd_; }
    // The bytes can be read back and rewritten (a regular file).
    bool seekable() const { return seekable_; }

    // Puts the temporary in place; for streams only checks the last write.
    bool finish(std::string* error);
    // Drops the temporary; the target is as it was.
    void abandon();

private:
    bool openTemporary(const std::string& folder, std::string* error);

    int fd_ = -1;
    bool ownsFd_ = false;
    bool inPlace_ = false;
    bool seekable_ = false;
    bool replacing_ = false;       // an existing file is renamed over
    bool namedTemporary_ = false;  // the folder cannot hold unnamed files
    std::string finalPath_;
    std::string folder_;
    std::string temporaryPath_;
};

enum class OutputKind {
    StandardOutput,  // "-", or the file this process's standard output is
    Stream,          // an existing device, FIFO or socket: written in place
    File,            // a new name, a regular file or a folder (refused when opened)
};
// What output names, decided as open() decides it, without opening anything.
OutputKind outputKind(const std::string& output);

// SIGINT, SIGTERM and SIGHUP ask a running render to stop at the next block. A further
// signal ends the process at once, removing the named temporary if there is one; an
// unnamed temporary goes with the process.
void installStopHandlers();
bool stopRequested();

}  // namespace render
