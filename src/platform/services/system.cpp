#include "platform/services/services.h"
#include "platform/core/core.h"
#include "platform/services/services_internal.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<bool> quitRequested{false};

std::string& BrowserProgram() {
    static std::string program = "xdg-open";
    return program;
}

// The full path of program: as given when it holds a '/', else the first executable of that
// name on PATH. Found before forking, so that the child only has to call execv.
std::string ResolveProgram(const std::string& program) {
    if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0 ? program : "";
    const char* path = std::getenv("PATH");
    std::string_view dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!dirs.empty()) {
        const size_t colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        const std::string candidate = std::string(dir.empty() ? "." : dir) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    }
    return "";
}

// Runs in the grandchild between fork and exec: only async-signal-safe calls.
[[noreturn]] void ExecBrowser(const char* path, char* const* argv, int devNull, int report) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    if (devNull >= 0) dup2(devNull, STDIN_FILENO);
    // The game's sockets and files are no business of the browser's.
    syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
    execv(path, argv);
    const int error = errno;
    [[maybe_unused]] ssize_t written = write(report, &error, sizeof error);
    _exit(127);
}

}  // namespace

bool OpenUrl(const std::string& url) {
    if (!IsWebAddress(url)) {
        LogWarning("browser: refused to open \"%s\": not an http(s) address", url.c_str());
        return false;
    }
    const std::string program = BrowserProgram();
    const std::string path = ResolveProgram(program);
    if (path.empty()) {
        LogWarning("browser: %s not found", program.c_str());
        return false;
    }
    // An argument vector: the address reaches the program as one argument, whatever it holds.
    std::string argument0 = program;
    std::string argument1 = url;
    char* argv[] = {argument0.data(), argument1.data(), nullptr};

    int pipeFds[2] = {-1, -1};
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    const int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);

    // Fork twice: the middle process exits at once and is reaped here, so the browser is
    // adopted by init and never lingers as our zombie. The pipe closes on a successful exec
    // or carries the errno of a failed one.
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        const pid_t grandchild = _Fork();  // no fork handlers: this process has only one thread
        if (grandchild == 0) ExecBrowser(path.c_str(), argv, devNull, pipeFds[1]);
        _exit(grandchild < 0 ? 1 : 0);
    }
    close(pipeFds[1]);
    if (devNull >= 0) close(devNull);
    bool started = false;
    if (child > 0) {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        int execError = 0;
        ssize_t got = 0;
        do {
            got = read(pipeFds[0], &execError, sizeof execError);
        } while (got < 0 && errno == EINTR);
        started = WIFEXITED(status) && WEXITSTATUS(status) == 0 && got == 0;
        if (!started)
            LogWarning("browser: %s could not be started: %s", path.c_str(),
                            got > 0 ? std::strerror(execError) : "fork failed");
    }
    close(pipeFds[0]);
    return started;
}

void SetBrowserProgramForTest(const std::string& program) {
    BrowserProgram() = program.empty() ? "xdg-open" : program;
}

void RequestQuit() { quitRequested = true; }

bool QuitRequested() { return quitRequested; }

void ClearQuitRequest() { quitRequested = false; }
