/*
 * Turns a host's argument list into a command, its options and its operands, and reports what does
 * not fit. readCommand() comes first and leaves `i` on the argument after the command word; the
 * host then walks the rest with isOption(), splitInlineValue(), checkOption() and nextValue(), and
 * checkOperands() closes with a count. The error functions return the exit code, so a caller can
 * pass it straight up to main(), while printUsage() ends the process itself.
 */
#include "tools/common/CommandLine.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace qfbtools
{

void printUsage(const ToolName& tool)
{
    std::printf("%s", tool.usage);
    std::exit(0);
}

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

int readCommand(const ToolName& tool, const std::vector<std::string>& args, std::size_t& i,
                const std::vector<CommandForm>& commands, const CommandForm*& command)
{
    if (i < args.size() && (args[i] == "--help" || args[i] == "-h"))
        printUsage(tool);
    if (i == args.size())
        return usageError(tool, "no command given");
    // `i` moves on even when the word turns out to be unknown; `command` is assigned on a match
    // alone, so it must not be read after a nonzero answer.
    const std::string& word = args[i++];
    for (const CommandForm& form : commands)
    {
        if (word == form.name)
        {
            command = &form;
            return 0;
        }
    }
    return usageError(tool, "unknown command '" + word + "'");
}

bool isOption(const std::string& arg)
{
    return arg.size() >= 2 && arg.compare(0, 2, "--") == 0;
}

namespace
{

/** The words of `text`, as its blanks separate them. */
std::vector<std::string> words(const char* text)
{
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        found.push_back(word);
    return found;
}

} // namespace

int checkOption(const ToolName& tool, const CommandForm& command, const std::string& name)
{
    // The names must match whole words, so an inline "=value" has to be split off before the call.
    const std::vector<std::string> options = words(command.options);
    if (std::find(options.begin(), options.end(), name) != options.end())
        return 0;
    return usageError(tool, "unknown option " + name + " for " + command.name);
}

int checkOperands(const ToolName& tool, const CommandForm& command,
                  const std::vector<std::string>& operands)
{
    if (operands.size() == words(command.operands).size())
        return 0;
    return usageError(tool, std::string(command.name) + " takes " + command.operands);
}

bool parseInt(const std::string& text, long low, long high, int& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    // strtol stops at the first character it cannot use, so "12x" leaves `end` on 'x' and is
    // refused, as is "abc", where it never moves. errno catches numbers too large for a long,
    // which strtol clamps.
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
    // `value` is copied out before `arg` is cut, since the cut drops it.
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
