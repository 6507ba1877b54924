// A UDP relay for the network tests: the middle of a made-up network between two peers.
// Each datagram from peer A goes to peer B and the other way round, after a delay drawn
// from the network's model (a base delay plus a uniform draw in +-jitter, from a fixed
// seed); during a stall (every so often, from the first datagram on) datagrams are held
// until the stall ends. Datagrams whose delays cross arrive out of order, as over a real
// network. Loss is not done here: the test drops datagrams in the kernel (nftables) or
// with netem, before they reach the relay.
//
//   udp_relay --port P --a IP:PORT --b IP:PORT [--delay-ms D] [--jitter-ms J]
//             [--stall-every-ms S --stall-ms T] [--seed N]
//
// Runs until SIGTERM or SIGINT, then prints what it forwarded.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <queue>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Written only by the signal handler and read once per loop pass; poll's timeout of at most 100 ms
// bounds how long a stop request waits.
std::atomic<bool> stopRequested{false};

void requestStop(int) {
    stopRequested.store(true);
}

struct Options {
    int port = 0;
    sockaddr_in a{};
    sockaddr_in b{};
    double delayMs = 0.0;
    double jitterMs = 0.0;
    // Zero or less turns stalls off.
    int stallEveryMs = 0;
    int stallMs = 0;
    // A fixed default seed makes every run draw the same delays.
    std::uint32_t seed = 1;
};

// A datagram waiting in the queue until its release time, together with the peer it goes to.
struct Held {
    Clock::time_point release;
    std::uint64_t order;  // keeps datagrams released at the same time in arrival order
    sockaddr_in to;
    std::vector<char> bytes;
    // Used through std::greater so the priority queue's top is the earliest release; equal
    // releases fall back to order, so ties leave in arrival order.
    bool operator>(const Held& other) const {
        return release != other.release ? release > other.release : order > other.order;
    }
};

[[noreturn]] void usage(const char* why) {
    std::fprintf(stderr,
                 "udp_relay: %s\nusage: udp_relay --port P --a IP:PORT --b IP:PORT [--delay-ms D] "
                 "[--jitter-ms J] [--stall-every-ms S --stall-ms T] [--seed N]\n",
                 why);
    std::exit(2);
}

// Splits at the last colon; the text after it is read as the port.
sockaddr_in parseAddress(const std::string& text) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos) {
        usage("an address is IP:PORT");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(text.substr(colon + 1).c_str())));
    if (inet_pton(AF_INET, text.substr(0, colon).c_str(), &address.sin_addr) != 1) {
        usage("not an IPv4 address");
    }
    return address;
}

Options parseOptions(int argc, char** argv) {
    Options options;
    bool haveA = false;
    bool haveB = false;
    // Every option takes a value, so arguments are read in pairs.
    for (int i = 1; i < argc; i += 2) {
        if (i + 1 >= argc) {
            usage("an option lacks its value");
        }
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--port") {
            options.port = std::atoi(value.c_str());
        } else if (name == "--a") {
            options.a = parseAddress(value);
            haveA = true;
        } else if (name == "--b") {
            options.b = parseAddress(value);
            haveB = true;
        } else if (name == "--delay-ms") {
            options.delayMs = std::atof(value.c_str());
        } else if (name == "--jitter-ms") {
            options.jitterMs = std::atof(value.c_str());
        } else if (name == "--stall-every-ms") {
            options.stallEveryMs = std::atoi(value.c_str());
        } else if (name == "--stall-ms") {
            options.stallMs = std::atoi(value.c_str());
        } else if (name == "--seed") {
            options.seed = static_cast<std::uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
        } else {
            usage(("unknown option " + name).c_str());
        }
    }
    // Delay and jitter may be left out; with both at zero a datagram is sent on the first drain
    // after it arrives.
    if (options.port <= 0 || !haveA || !haveB) {
        usage("--port, --a and --b are needed");
    }
    return options;
}

// Peers are matched by IP address only, so any port on A's host goes to B; if A and B share an
// address, everything goes to B, since A is checked first.
bool sameHost(const sockaddr_in& x, const sockaddr_in& y) {
    return x.sin_addr.s_addr == y.sin_addr.s_addr;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    std::signal(SIGTERM, requestStop);
    std::signal(SIGINT, requestStop);

    const int socketFd = socket(AF_INET, SOCK_DGRAM, 0);
    if (socketFd < 0) {
        std::perror("udp_relay: socket");
        return 1;
    }
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_port = htons(static_cast<std::uint16_t>(options.port));
    bound.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(socketFd, reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0) {
        std::perror("udp_relay: bind");
        return 1;
    }

    std::mt19937 random(options.seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Min-heap on release time, so only the top needs checking when draining.
    std::priority_queue<Held, std::vector<Held>, std::greater<>> held;
    std::uint64_t received = 0;
    std::uint64_t forwarded = 0;
    std::uint64_t stranger = 0;
    std::uint64_t stalled = 0;
    // The stall schedule counts from the first datagram received, not from program start.
    bool started = false;
    Clock::time_point first;
    // Large enough for any IPv4 UDP payload.
    std::vector<char> buffer(65536);

    while (!stopRequested.load()) {
        int timeoutMs = 100;
        const auto now = Clock::now();
        if (!held.empty()) {
            // Rounding up keeps poll from waking just before the release; the clamp gives 0 for an
            // overdue datagram and caps the wait at 100 ms.
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(held.top().release - now).count();
            timeoutMs = static_cast<int>(std::clamp<long long>(wait, 0, 100));
        }
        pollfd waiting{socketFd, POLLIN, 0};
        const int ready = poll(&waiting, 1, timeoutMs);
        // A signal interrupting poll is not an error; the loop goes round and sees stopRequested.
        if (ready < 0 && errno != EINTR) {
            std::perror("udp_relay: poll");
            return 1;
        }
        if (ready > 0) {
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t length =
                recvfrom(socketFd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
            const auto arrival = Clock::now();
            if (length >= 0) {
                received++;
                if (!started) {
                    started = true;
                    first = arrival;
                }
                Held datagram;
                if (sameHost(from, options.a)) {
                    datagram.to = options.b;
                } else if (sameHost(from, options.b)) {
                    datagram.to = options.a;
                } else {
                    stranger++;
                    // Skips this pass's drain; held datagrams go out on the next pass, at most 100
                    // ms later.
                    continue;
                }
                // With delay 50, jitter 10 and a draw of 0.25: 50 + (0.5 - 1) * 10 = 45 ms; if
                // jitter exceeds delay the release can fall before arrival, and the datagram
                // leaves on the next drain.
                const double delayMs = options.delayMs + (2.0 * unit(random) - 1.0) * options.jitterMs;
                auto release = arrival + std::chrono::microseconds(static_cast<long long>(delayMs * 1000.0));
                if (options.stallEveryMs > 0) {
                    const auto sinceFirst = std::chrono::duration_cast<std::chrono::milliseconds>(arrival - first);
                    // Start of the current stall window in ms since the first datagram; with every
                    // 1000 and stall 200, an arrival at 2150 gives 2000 and falls inside (2150 <
                    // 2200), while 2250 does not.
                    const long long stallStart = sinceFirst.count() / options.stallEveryMs * options.stallEveryMs;
                    // Window 0 is skipped, so the first stall begins one full period after the
                    // first datagram.
                    if (stallStart > 0 && sinceFirst.count() < stallStart + options.stallMs) {
                        const auto stallEnd = first + std::chrono::milliseconds(stallStart + options.stallMs);
                        // After a stall a held datagram gets the base delay without jitter, so all
                        // held ones leave together, ordered by arrival.
                        const auto afterStall =
                            stallEnd + std::chrono::microseconds(static_cast<long long>(options.delayMs * 1000.0));
                        if (afterStall > release) {
                            release = afterStall;
                        }
                        // Counts every arrival inside a stall, even when its own delay already
                        // reached past the stall's end.
                        stalled++;
                    }
                }
                datagram.release = release;
                // received only grows, so order is unique.
                datagram.order = received;
                datagram.bytes.assign(buffer.begin(), buffer.begin() + length);
                held.push(std::move(datagram));
            }
        }
        // Sends every datagram whose time has come, including ones released while poll was
        // waiting.
        while (!held.empty() && held.top().release <= Clock::now()) {
            const Held& next = held.top();
            if (sendto(socketFd, next.bytes.data(), next.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&next.to),
                       sizeof next.to) >= 0) {
                // A failed sendto is dropped without retry and does not count as forwarded.
                forwarded++;
            }
            held.pop();
        }
    }
    // received also counts datagrams from strangers, which are never forwarded.
    std::printf("udp_relay: received %llu, forwarded %llu, held by stalls %llu, from strangers %llu\n",
                static_cast<unsigned long long>(received), static_cast<unsigned long long>(forwarded),
                static_cast<unsigned long long>(stalled), static_cast<unsigned long long>(stranger));
    close(socketFd);
    return 0;
}
