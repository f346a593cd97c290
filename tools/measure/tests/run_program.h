// Runs a program of the build the way the tool tests run them: an argument vector, no
// shell, its standard output and error captured.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace measure_test {

// Runs argv[0] with argv, its standard output and error captured through files in the
// test's temporary folder; the exit status, or 128 + the signal.
inline int runProgram(const std::vector<std::string>& argv, std::string* out, std::string* err)
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    std::string outName = folder + "/sonivane-measure-test-out-XXXXXX";
    std::string errName = folder + "/sonivane-measure-test-err-XXXXXX";
    const int outFd = mkstemp(&outName[0]);
    const int errFd = mkstemp(&errName[0]);
    if (outFd < 0 || errFd < 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = -1;
    if (rc == 0) {
        int w = 0;
        while (waitpid(pid, &w, 0) < 0 && errno == EINTR) {}
        status = WIFEXITED(w) ? WEXITSTATUS(w) : 128 + (WIFSIGNALED(w) ? WTERMSIG(w) : 0);
    } else {
        *err = "cannot run " + argv[0] + ": " + std::strerror(rc);
    }
    auto slurp = [](int fd, std::string* to) {
        lseek(fd, 0, SEEK_SET);
        char b[4096];
        ssize_t n;
        while ((n = read(fd, b, sizeof b)) > 0)
            to->append(b, static_cast<size_t>(n));
        close(fd);
    };
    slurp(outFd, out);
    slurp(errFd, err);
    unlink(outName.c_str());
    unlink(errName.c_str());
    return status;
}

struct Outcome {
    int status = -1;
    std::string out, err;
};

inline Outcome execute(const std::vector<std::string>& argv)
{
    Outcome r;
    r.status = runProgram(argv, &r.out, &r.err);
    return r;
}

// A test with a folder of its own under /tmp: removed when the test passed, kept and
// named on stderr when it failed, so that its files can be looked at.
class ScratchFolderTest : public ::testing::Test {
protected:
    explicit ScratchFolderTest(const char* prefix) : prefix_(prefix) {}
    void SetUp() override
    {
        std::string name = "/tmp/" + prefix_ + "-XXXXXX";
        ASSERT_NE(mkdtemp(&name[0]), nullptr);
        dir_ = name;
    }
    void TearDown() override
    {
        if (!HasFailure())
            execute({"/bin/rm", "-rf", dir_});
        else
            std::fprintf(stderr, "files kept in %s\n", dir_.c_str());
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    std::string dir_;

private:
    std::string prefix_;
};

}  // namespace measure_test
