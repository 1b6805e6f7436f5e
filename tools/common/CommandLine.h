#pragma once

// What the command-line hosts share in reading a command line: the exit codes, the limits of the
// common options, the command with its operands and options, decimal integers, options with their
// value inline or in the next argument, and the two kinds of error message on stderr.

#include <cstddef>
#include <string>
#include <vector>

namespace qfbtools
{

constexpr int kExitFailure = 1;     // the plug-in, the module or a file failed
constexpr int kExitUsage = 2;       // bad command line
constexpr int kDefaultBlock = 1024; // frames, the usual host default
constexpr int kMaxBlock = 1 << 20;  // frames
constexpr int kMaxRate = 1000000;   // Hz

/** A host's name and usage text, which frame every error message it prints. */
struct ToolName
{
    const char* name;  // the prefix of every message: "brs-host"
    const char* usage; // printed after a usage error
};

/** A command of a host, the operands it takes as its usage names them, and its options. */
struct CommandForm
{
    const char* name;     // "render"
    const char* operands; // "BUNDLE IN.wav OUT.wav": one word per operand
    const char* options;  // "--rate --block": the options it takes, "" for none
};

/** Prints the usage on stdout and exits with 0: the answer to --help. */
[[noreturn]] void printUsage(const ToolName& tool);

/** Prints "NAME: MESSAGE" and the usage on stderr; answers kExitUsage. */
int usageError(const ToolName& tool, const std::string& message);

/** Prints "NAME: MESSAGE" on stderr; answers kExitFailure. */
int failure(const ToolName& tool, const std::string& message);

/**
 * Reads the command at args[i] and advances `i` past it. "--help" or "-h" there prints the usage
 * and exits with 0. Answers 0 with `command` set to one of `commands`, or kExitUsage after
 * printing "no command given" or "unknown command 'WORD'".
 */
int readCommand(const ToolName& tool, const std::vector<std::string>& args, std::size_t& i,
                const std::vector<CommandForm>& commands, const CommandForm*& command);

/** True for an option: an argument of two or more characters starting with "--". */
bool isOption(const std::string& arg);

/**
 * Answers 0 when `command` takes the option `name` (without its "=value"), or kExitUsage after
 * printing "unknown option NAME for COMMAND".
 */
int checkOption(const ToolName& tool, const CommandForm& command, const std::string& name);

/**
 * Answers 0 when `operands` are as many as `command` names, or kExitUsage after printing
 * "COMMAND takes OPERANDS".
 */
int checkOperands(const ToolName& tool, const CommandForm& command,
                  const std::vector<std::string>& operands);

/**
 * A decimal integer in low..high making up the whole text (strtol's leading blanks and sign
 * allowed, no other base). False, with `out` unchanged, for anything else.
 */
bool parseInt(const std::string& text, long low, long high, int& out);

/**
 * Splits an option written "--name=value" at its first '=': `arg` keeps the name and `value`
 * receives the rest. Answers whether there was an '='; without one both are left as they are.
 */
bool splitInlineValue(std::string& arg, std::string& value);

/**
 * The argument after args[i] as an option's value, advancing `i` to it. False when args[i] is
 * the last argument.
 */
bool nextValue(const std::vector<std::string>& args, std::size_t& i, std::string& value);

/** The usage message for a --rate value that is no rate of 1..kMaxRate Hz. */
std::string badRateMessage(const std::string& value);

/**
 * The usage message for a --block value that is no count of 1..kMaxBlock frames; `noun` names the
 * count ("size": "--block takes a block size in frames").
 */
std::string badBlockMessage(const std::string& value, const char* noun);

} // namespace qfbtools
