/*
 * Gives tests a sound server to work against. The free functions ask the server named by
 * PULSE_SERVER how many clients of a kind it has, by counting the lines that pactl prints, and
 * poll that count until it reaches a target or a deadline passes. PrivatePulseServer drives an
 * outside start/stop script over a folder named after this process's id, reads the server's pid
 * from a file in that folder, and deletes the folder when destroyed. SilentServerSocket listens on
 * a Unix socket in a fresh temporary folder, never answers, and only drains and closes queued
 * connections when asked. useInThisProcess on either object overwrites PULSE_SERVER, so later
 * lookups and the programs started afterwards go to that server.
 */
#include "support/PulseTestServer.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/ChildProcess.h"

namespace nativeaudio::platform::testing {

namespace {

constexpr std::uint32_t ScriptTimeoutMs = 15000;
constexpr auto ClientPollInterval = std::chrono::milliseconds(20);
constexpr int LineLength = 512;
constexpr int SilentBacklog = 16;

// Runs the command through the shell and counts the lines it prints. It returns -1 when the pipe
// cannot be opened or the command exits non-zero, so a server that cannot be reached reads as -1
// rather than as zero clients. A line longer than LineLength - 1 characters takes several fgets
// calls and is counted once for each.
int countOutputLines(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return -1;
    }
    int lines = 0;
    char line[LineLength];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        ++lines;
    }
    return ::pclose(pipe) == 0 ? lines : -1;
}

// The rig's start/stop script and the folder its private servers live under:
// the PulseAudio rig built in, or the one the test run names instead.
std::string serverScript() {
    const char* script = std::getenv("NATIVEAUDIO_TEST_SERVER_SCRIPT");
    return script != nullptr ? script : NATIVEAUDIO_PULSE_SCRIPT;
}

std::string serverFolderBase() {
    const char* folder = std::getenv("NATIVEAUDIO_TEST_SERVER_DIR");
    return folder != nullptr ? folder : NATIVEAUDIO_PULSE_DIR;
}

}  // namespace

bool sharedServerConfigured() {
    return std::getenv("PULSE_SERVER") != nullptr;
}

int serverClientCount(const char* kind) {
    // `kind` is pasted unquoted into a shell command line. The redirect throws away stderr, so
    // only the listing lines are counted.
    return countOutputLines(std::string("pactl list short ") + kind + " 2>/dev/null");
}

bool waitForServerClients(const char* kind, int count, std::uint32_t timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        // A server that cannot be reached gives -1, which never meets the wait, even for a count
        // of zero. The loop polls every 20 ms and gives up once the steady clock passes timeoutMs.
        if (serverClientCount(kind) >= count) {
            return true;
        }
        std::this_thread::sleep_for(ClientPollInterval);
    }
    return false;
}

// Every object in one process gets the same folder, base + "-" + pid. For example, base "/tmp/x"
// and pid 4242 give "/tmp/x-4242", so test processes running at once do not collide, but two
// objects in one process do.
PrivatePulseServer::PrivatePulseServer() : folder_(serverFolderBase() + "-" + std::to_string(::getpid())) {}

PrivatePulseServer::~PrivatePulseServer() {
    // stop is given the folder while it still exists. Both commands run even if start was never
    // called or failed, and their results are ignored.
    runProgram({serverScript(), "stop", folder_}, ScriptTimeoutMs);
    runProgram({"rm", "-rf", folder_}, ScriptTimeoutMs);
}

bool PrivatePulseServer::start(const std::vector<std::string>& options) {
    // Options follow "start folder", so {"--rate", "48000"} gives: script start folder --rate
    // 48000. The call succeeds only when runProgram returns 0.
    std::vector<std::string> command{serverScript(), "start", folder_};
    command.insert(command.end(), options.begin(), options.end());
    return runProgram(command, ScriptTimeoutMs) == 0;
}

void PrivatePulseServer::useInThisProcess() const {
    ::setenv("PULSE_SERVER", address().c_str(), 1);
}

// Reads the first integer in the pid file. A missing or unreadable file leaves 0.
pid_t PrivatePulseServer::pid() const {
    std::ifstream in(folder_ + "/pid");
    pid_t pid = 0;
    in >> pid;
    return pid;
}

void PrivatePulseServer::signal(int number) const {
    // Only a positive pid is signalled, so a missing pid file never becomes kill(0, ...), which
    // would signal this whole process group.
    if (const pid_t server = pid(); server > 0) {
        ::kill(server, number);
    }
}

bool PrivatePulseServer::control(const std::string& arguments) const {
    // PULSE_SERVER is set only in the environment of this one pactl. The arguments go into the
    // shell unquoted, and all output is thrown away, so only the exit status counts.
    const std::string command = "PULSE_SERVER=" + address() + " pactl " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

SilentServerSocket::SilentServerSocket() {
    char folder[] = "/tmp/nativeaudio-silent-XXXXXX";
    // mkdtemp fills in the XXXXXX in place. On failure folder_ stays empty and socket_ stays -1,
    // so isListening is false and the destructor deletes nothing.
    if (::mkdtemp(folder) == nullptr) {
        return;
    }
    folder_ = folder;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = folder_ + "/native";
    // Copying at most sizeof - 1 bytes into the zeroed address keeps a final NUL, so a path that
    // is too long is cut short rather than left unterminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // Non-blocking, so that accept in takeConnections fails when the queue is empty instead of
    // waiting; close-on-exec keeps started programs from inheriting the socket.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return;
    }
    // On failure the descriptor is closed and socket_ stays -1. The folder already exists, so the
    // destructor still deletes it.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, SilentBacklog) != 0) {
        ::close(fd);
        return;
    }
    socket_ = fd;
}

SilentServerSocket::~SilentServerSocket() {
    if (socket_ >= 0) {
        ::close(socket_);
    }
    if (!folder_.empty()) {
        std::error_code ignored;
        // The error_code overload reports failures into `ignored` instead of throwing from the
        // destructor.
        std::filesystem::remove_all(folder_, ignored);
    }
}

void SilentServerSocket::useInThisProcess() const {
    ::setenv("PULSE_SERVER", ("unix:" + folder_ + "/native").c_str(), 1);
}

int SilentServerSocket::takeConnections() {
    int count = 0;
    // The loop ends at the first failed accept. On this non-blocking socket that happens once the
    // queue is empty, and at once when socket_ is -1. The count covers only this call's
    // connections.
    for (int client = ::accept(socket_, nullptr, nullptr); client >= 0; client = ::accept(socket_, nullptr, nullptr)) {
        ::close(client);
        ++count;
    }
    return count;
}

int openDescriptorCount() {
    int count = 0;
    // The directory iterator holds its own descriptor on /proc/self/fd while it walks, so that
    // descriptor is part of the count. It throws filesystem_error if the folder cannot be opened.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

}  // namespace nativeaudio::platform::testing
