#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nativeaudio::platform::testing {

// A helper program run by a test (paplay, parecord, the server script), with
// its output discarded. The destructor kills and reaps it if still running.
class ChildProcess {
public:
    // Starts argv[0] (found on PATH); the child inherits the environment.
    // pid() is 0 when it could not be started.
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    void signal(int number) const;

    // Exit status once it ended within timeoutMs, nothing otherwise.
    std::optional<int> waitFor(std::uint32_t timeoutMs);

private:
    pid_t pid_ = 0;
};

// Runs a program to its end (at most timeoutMs) and returns its exit status,
// or -1 when it could not start or did not end in time.
int runProgram(const std::vector<std::string>& argv, std::uint32_t timeoutMs);

}  // namespace nativeaudio::platform::testing
