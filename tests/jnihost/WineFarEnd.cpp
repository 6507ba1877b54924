/*
 * Starts the far-end shell script from a Windows test process under Wine and talks to it only
 * through marker files in a folder both sides see. start builds a command line that runs the
 * script through /usr/bin/env, passing on this process's PULSE_SERVER value (empty when unset),
 * the command, the folder and an optional file, each path turned into its Unix form. The process
 * handles are closed at once, so waitFor, which polls for a file the script creates, and mark,
 * which creates one for the script, are the only way the two sides keep in step.
 */
#include "WineFarEnd.h"

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace nativeaudio::jnihost::testing {
namespace {

constexpr auto PollInterval = std::chrono::milliseconds(10);

}  // namespace

// Turns forward-slash form into a Unix path by dropping a leading Z: or z:, e.g. Z:\tmp\x becomes
// /tmp/x; paths on other drives keep their drive letter.
std::string unixPathOf(const std::filesystem::path& path) {
    std::string text = path.generic_string();
    if (text.size() >= 2 && (text[0] == 'Z' || text[0] == 'z') && text[1] == ':') {
        text.erase(0, 2);
    }
    return text;
}

bool WineFarEnd::start(const std::string& command, const std::filesystem::path& file) {
    const char* server = std::getenv("PULSE_SERVER");
    std::string line = std::string("/usr/bin/env PULSE_SERVER=") + (server != nullptr ? server : "") + " /bin/sh " +
                       NATIVEAUDIO_FAR_END_SCRIPT + " " + command + " \"" + unixPathOf(folder_) + "\"";
    if (!file.empty()) {
        line += " \"" + unixPathOf(file) + "\"";
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessA may write into the command buffer, hence the non-const line.data().
    if (!::CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        return false;
    }
    // Wine's handles of a Unix program cannot be waited on; the marker files tell.
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return true;
}

bool WineFarEnd::waitFor(const std::string& marker, std::uint32_t timeoutMs) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The check comes before the deadline test, so a marker that is already there counts even with
    // a timeout of 0.
    while (!std::filesystem::exists(folder_ / marker)) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(PollInterval);
    }
    return true;
}

void WineFarEnd::mark(const std::string& marker) const {
    // Writing one byte makes sure the file exists; the temporary stream closes it at the end of
    // the statement.
    std::ofstream(folder_ / marker).put('\n');
}

}  // namespace nativeaudio::jnihost::testing
