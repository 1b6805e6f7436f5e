#include "tools/common/CommandLine.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace qfbtools
{

int usageError(const ToolName& tool, const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n%s", tool.name, message.c_str(), tool.usage);
    return kExitUsage;
}

int failure(const ToolName& tool, const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", tool.name, message.c_str());
    return kExitFailure;
}

bool parseInt(const std::string& text, long low, long high, int& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < low || value > high)
        return false;
    out = static_cast<int>(value);
    return true;
}

bool splitInlineValue(std::string& arg, std::string& value)
{
    const std::size_t eq = arg.find('=');
    if (eq == std::string::npos)
        return false;
    value = arg.substr(eq + 1);
    arg.resize(eq);
    return true;
}

bool nextValue(const std::vector<std::string>& args, std::size_t& i, std::string& value)
{
    if (i + 1 >= args.size())
        return false;
    value = args[++i];
    return true;
}

std::string badRateMessage(const std::string& value)
{
    return "--rate takes a sample rate in Hz (1.." + std::to_string(kMaxRate) + "), got '" + value +
           "'";
}

std::string badBlockMessage(const std::string& value, const char* noun)
{
    return std::string("--block takes a block ") + noun + " in frames (1.." +
           std::to_string(kMaxBlock) + "), got '" + value + "'";
}

} // namespace qfbtools
