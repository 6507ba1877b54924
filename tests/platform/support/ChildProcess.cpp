/*
 * Starts a helper program with posix_spawnp, its standard streams on /dev/null, and keeps its pid
 * for signalling, a polling wait and a kill-and-reap in the destructor. Once waitFor reaps the
 * child, pid_ returns to 0, so signal, waitFor and the destructor then leave it alone.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace nativeaudio::platform::testing {

namespace {

constexpr auto ReapPollInterval = std::chrono::milliseconds(5);

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
    std::vector<char*> arguments;
    for (const std::string& argument : argv) {
        arguments.push_back(const_cast<char*>(argument.c_str()));
    }
    arguments.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // On failure pid_ stays 0, which every other member treats as no child.
    if (posix_spawnp(&pid, arguments[0], &actions, nullptr, arguments.data(), environ) == 0) {
        pid_ = pid;
    }
    posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

void ChildProcess::signal(int number) const {
    if (pid_ > 0) {
        ::kill(pid_, number);
    }
}

std::optional<int> ChildProcess::waitFor(std::uint32_t timeoutMs) {
    if (pid_ <= 0) {
        return std::nullopt;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        // WNOHANG returns at once while the child runs, so this polls every 5 ms until the
        // deadline.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = 0;
            // A child ended by a signal also yields -1.
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (std::chrono::steady_clock::now() >= end) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(ReapPollInterval);
    }
}

int runProgram(const std::vector<std::string>& argv, std::uint32_t timeoutMs) {
    ChildProcess child(argv);
    // A child still running at the timeout is killed and reaped by the destructor on return.
    return child.waitFor(timeoutMs).value_or(-1);
}

}  // namespace nativeaudio::platform::testing
