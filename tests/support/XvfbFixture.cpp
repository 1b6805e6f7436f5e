/*
 * Keeps one Xvfb process alive for a whole test suite through a file-level pointer: suite set-up
 * fills it or leaves it null with the reason, each test's SetUp checks it, and runEditor hands its
 * display to the child.
 */
#include "tests/support/XvfbFixture.h"

#include <memory>

namespace tooltest
{
namespace
{

// The running suite's server; null between suites and when it could not start.
std::unique_ptr<XvfbServer> server;
std::string startError;

} // namespace

void XvfbFixture::SetUpTestSuite()
{
    server = std::make_unique<XvfbServer>();
    if (!server->start(startError))
        server.reset();
}

void XvfbFixture::TearDownTestSuite()
{
    server.reset();
}

void XvfbFixture::SetUp()
{
    ASSERT_NE(server, nullptr) << startError;
    dir = testDirectory();
}

RunResult XvfbFixture::runEditor(const std::string& plugin, const std::vector<std::string>& options,
                                 std::map<std::string, std::string> env)
{
    std::vector<std::string> args{"editor", plugin};
    args.insert(args.end(), options.begin(), options.end());
    // emplace does nothing when the key exists, so a DISPLAY from the caller wins.
    env.emplace("DISPLAY", server ? server->display() : std::string());
    return runProgram(BRS_HOST_PATH, args, env);
}

} // namespace tooltest
