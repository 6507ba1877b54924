#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace nativeaudio::platform::testing {

// True when the tests run against the shared private server that the CTest
// fixture started (PULSE_SERVER is set).
bool sharedServerConfigured();

// Number of playback (sink-input) or recording (source-output) clients the
// server of PULSE_SERVER has, -1 when it cannot be asked.
int serverClientCount(const char* kind);

// Waits until the server has at least `count` clients of `kind`.
bool waitForServerClients(const char* kind, int count, std::uint32_t timeoutMs);

// A server of its own for one test (to kill, stop or strip it), started with
// the same script as the shared one and stopped by the destructor. The script
// and folder are NATIVEAUDIO_TEST_SERVER_SCRIPT and NATIVEAUDIO_TEST_SERVER_DIR
// when set (another server's rig), else the PulseAudio rig's.
class PrivatePulseServer {
public:
    PrivatePulseServer();
    ~PrivatePulseServer();
    PrivatePulseServer(const PrivatePulseServer&) = delete;
    PrivatePulseServer& operator=(const PrivatePulseServer&) = delete;

    // Starts it; `options` go to the script (its devices: "--rate", "48000", ...).
    bool start(const std::vector<std::string>& options = {});
    std::string address() const { return "unix:" + folder_ + "/native"; }
    // Makes this process and the programs it starts talk to this server.
    void useInThisProcess() const;
    pid_t pid() const;
    void signal(int number) const;
    // Runs pactl with `arguments` against this server; true on success.
    bool control(const std::string& arguments) const;

private:
    std::string folder_;
};

// A socket where a sound server would listen that takes connections into its
// queue and never answers them: a server too slow to accept its clients.
class SilentServerSocket {
public:
    SilentServerSocket();  // listens in a folder of its own; see isListening
    ~SilentServerSocket();
    SilentServerSocket(const SilentServerSocket&) = delete;
    SilentServerSocket& operator=(const SilentServerSocket&) = delete;

    bool isListening() const { return socket_ >= 0; }
    // Makes this process talk to this socket as its sound server.
    void useInThisProcess() const;
    // Connections made to it so far, taken from its queue and closed.
    int takeConnections();

private:
    std::string folder_;
    int socket_ = -1;
};

// Open file descriptors of this process right now.
int openDescriptorCount();

}  // namespace nativeaudio::platform::testing
