/*
 * Launches Xvfb as a child process and learns the display number it picked through a pipe. start
 * blocks until a whole line arrives, the child exits or 20 seconds pass without data; when it
 * fails, no process remains and the name is empty. stop ends and reaps the child, and calling it
 * again does nothing.
 */
#include "tests/support/XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace tooltest
{

XvfbServer::~XvfbServer()
{
    stop();
}

bool XvfbServer::start(std::string& error)
{
    stop();
    int fds[2];
    if (pipe(fds) != 0)
    {
        error = "cannot create a pipe";
        return false;
    }
    pid = fork();
    if (pid == 0)
    {
        close(fds[0]);
        const int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0)
        {
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
               "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // While the parent held this end, a child that died would not cause end of file, and a failed
    // exec would cost the whole timeout.
    close(fds[1]);
    if (pid < 0)
    {
        close(fds[0]);
        error = "cannot fork";
        return false;
    }
    // Xvfb writes its display number followed by a newline once it accepts connections.
    std::string number;
    constexpr int kStartTimeoutMs = 20000;
    pollfd p{fds[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && poll(&p, 1, kStartTimeoutMs) > 0)
    {
        char c = 0;
        if (read(fds[0], &c, 1) != 1)
            break;
        number += c;
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos)
    {
        stop();
        error = "Xvfb did not start (is the xvfb package installed?)";
        return false;
    }
    // The loop ended on the newline, so it is the last character: "99\n" gives ":99".
    number.pop_back();
    name = ":" + number;
    return true;
}

void XvfbServer::stop()
{
    if (pid > 0)
    {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    pid = -1;
    name.clear();
}

} // namespace tooltest
