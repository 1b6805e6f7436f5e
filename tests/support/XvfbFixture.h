#pragma once

#include "tests/support/ToolTestSupport.h"
#include "tests/support/XvfbServer.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace tooltest
{

/**
 * Fixture base for tests that run brs-host's editor command: one private Xvfb server for the
 * whole suite (started before its first test, ended after its last), and a fresh directory for
 * each test. A test fails in `SetUp` when the server cannot start. Used from the test's thread
 * only.
 */
class XvfbFixture : public testing::Test
{
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    /**
     * Runs `brs-host editor PLUGIN options...` on the suite's server; `env` adds to or replaces
     * (an empty value removes) the child's environment, DISPLAY included.
     */
    static RunResult runEditor(const std::string& plugin, const std::vector<std::string>& options,
                               std::map<std::string, std::string> env = {});

    std::string dir; // this test's own directory
};

} // namespace tooltest
