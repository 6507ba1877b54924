/*
 * Runs the speechcodec binary, or /bin/sh, in a child process with a given working directory and
 * redirected standard streams, then waits for it and collects its exit code and output. run
 * captures standard output and error in files in a scratch directory of its own and reads them
 * after the child exits. The terminal variant gives the child a pseudo-terminal as standard error
 * and reads the master side until it closes. Both build argv and envp before fork; in the child,
 * exit code 126 marks a setup failure and 127 a failed execve.
 */
#include "ToolProcess.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "ScratchDirectory.h"

namespace nativeaudio::tools::testing {

namespace {

// SPEECHCODEC_BINARY must be defined at compile time as a C string naming the binary.
const char* const ToolPath = SPEECHCODEC_BINARY;

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// In the child: makes fd refer to path, opened with flags.
void redirect(int fd, const char* path, int flags) {
    // Mode 0644 applies only when flags include O_CREAT.
    const int opened = ::open(path, flags, 0644);
    if (opened < 0 || ::dup2(opened, fd) < 0)
        ::_exit(126);
    ::close(opened);
}

// A child killed by signal 9 reports 137, and any other status gives -1.
int exitCodeOf(int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

int waitFor(pid_t pid) {
    int status = 0;
    // Retries only when interrupted; any other waitpid failure throws.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            throw std::runtime_error("waitpid failed");
    }
    return exitCodeOf(status);
}

// The pointers point into the strings of args, so args must outlive argv and stay unchanged.
std::vector<char*> nullTerminated(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    return argv;
}

// The test's environment plus SPEECHCODEC, prepared before fork() so that the child
// only makes async-signal-safe calls.
std::vector<std::string> environmentWithTool() {
    std::vector<std::string> variables{std::string("SPEECHCODEC=") + ToolPath};
    for (char** variable = environ; *variable != nullptr; ++variable)
        variables.emplace_back(*variable);
    return variables;
}

// Runs argv in dir with stdin from stdinFile and stdout/stderr captured in files.
ToolRun run(const std::filesystem::path& dir, std::vector<std::string> args, const std::filesystem::path& stdinFile) {
    // The capture directory and its files are removed when run returns, after both files have been
    // read.
    const ScratchDirectory capture;
    const auto outPath = capture / "stdout";
    const auto errPath = capture / "stderr";
    std::vector<char*> argv = nullTerminated(args);
    std::vector<std::string> variables = environmentWithTool();
    std::vector<char*> envp = nullTerminated(variables);
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0)
            ::_exit(126);
        redirect(STDIN_FILENO, stdinFile.c_str(), O_RDONLY);
        // O_TRUNC and O_CREAT give each run fresh, empty capture files.
        redirect(STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
        redirect(STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ToolRun result;
    // The files are read only after the child has exited, so they hold all of its output.
    result.exitCode = waitFor(pid);
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    return result;
}

}  // namespace

ToolRun runSpeechcodec(const std::filesystem::path& dir, const std::vector<std::string>& args,
                       const std::optional<std::filesystem::path>& stdinFile) {
    std::vector<std::string> argv{ToolPath};
    argv.insert(argv.end(), args.begin(), args.end());
    // Without a stdinFile, /dev/null is used, so the tool sees end of input at once instead of
    // reading the test's own standard input.
    return run(dir, argv, stdinFile.value_or("/dev/null"));
}

ToolRun runShell(const std::filesystem::path& dir, const std::string& command) {
    // The command reaches the tool through $SPEECHCODEC, which environmentWithTool adds to the
    // environment.
    return run(dir, {"/bin/sh", "-c", command}, "/dev/null");
}

ToolRun runSpeechcodecWithTerminalStderr(const std::filesystem::path& dir, const std::vector<std::string>& args) {
    std::vector<std::string> argvStrings{ToolPath};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv = nullTerminated(argvStrings);
    std::vector<std::string> variables = environmentWithTool();
    std::vector<char*> envp = nullTerminated(variables);
    int master = -1;
    int slave = -1;
    // The slave end becomes the child's standard error; the parent reads the master end.
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::close(master);
        if (::chdir(dir.c_str()) != 0)
            ::_exit(126);
        redirect(STDIN_FILENO, "/dev/null", O_RDONLY);
        // Standard output is discarded, so result.out stays empty and only standard error reaches
        // the terminal.
        redirect(STDOUT_FILENO, "/dev/null", O_WRONLY);
        if (::dup2(slave, STDERR_FILENO) < 0)
            ::_exit(126);
        ::close(slave);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(slave);
    ToolRun result;
    char buffer[4096];
    // Reading the master ends with EIO once the child has closed the terminal.
    for (;;) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0) {
            result.err.append(buffer, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    ::close(master);
    // The child is reaped only after reading, because a child blocked on a full terminal buffer
    // would never exit.
    result.exitCode = waitFor(pid);
    return result;
}

}  // namespace nativeaudio::tools::testing
