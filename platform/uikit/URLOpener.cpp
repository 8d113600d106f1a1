#include "uikit/URLOpener.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

bool DesktopURLOpener::open(const URL& url) {
    const std::string& text = url.absoluteString();
    // Never let the address read as an option of the opener.
    if (text.empty() || text[0] == '-') return false;
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        // Detach from the app: a second fork so the opener is not our child.
        if (fork() != 0) _exit(0);
        int devnull = ::open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        const char* argv[] = {"xdg-open", text.c_str(), nullptr};
        execvp("xdg-open", const_cast<char* const*>(argv));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
