#pragma once

#include <string>

#include <sys/types.h>

namespace tooltest
{

/**
 * A private Xvfb server for window tests. `start` launches Xvfb on a free display number that the
 * server picks itself (-displayfd), so parallel tests never collide; the destructor ends exactly
 * that server. Owned by one test fixture; single-threaded.
 */
class XvfbServer
{
public:
    XvfbServer() = default;
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    /** Starts the server with a 1024x768x24 screen; false with a reason when it cannot. */
    bool start(std::string& error);
    void stop();

    /** The display name for DISPLAY, such as ":99"; empty before `start`. */
    const std::string& display() const { return name; }

private:
    pid_t pid = -1;
    std::string name;
};

} // namespace tooltest
