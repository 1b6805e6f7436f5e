// The hosts' shared command-line pieces: the command and its operands, decimal integers in a
// range, an option's value inline or in the next argument, the rate and block messages and the two
// kinds of error report.

#include "tools/common/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// One row of the parseInt table; value counts for accepted rows, as a refused text must leave the
// output alone.
struct IntCase
{
    const char* text;
    bool accepted;
    int value; // when accepted
};

TEST(CommandLineParseInt, TakesWholeDecimalIntegersInTheRangeOnly)
{
    // The range is 0..10, so "11" and "-1" are whole integers refused for their size alone.
    // Leading space, a plus sign and leading zeros pass, while anything after the digits, even the
    // space in "5 ", refuses the text. The twenty-digit row overflows and must be refused, not
    // wrapped or cut to the bound.
    const IntCase cases[] = {
        {"0", true, 0},
        {"7", true, 7},
        {"10", true, 10},
        {"+5", true, 5},
        {" 5", true, 5},
        {"007", true, 7},
        {"11", false, 0},
        {"-1", false, 0},
        {"", false, 0},
        {"0x10", false, 0},
        {"1.5", false, 0},
        {"12abc", false, 0},
        {"5 ", false, 0},
        {"1e1", false, 0},
        {"inf", false, 0},
        {"-", false, 0},
        {"99999999999999999999", false, 0},
    };
    for (const IntCase& c : cases)
    {
        // -42 lies outside 0..10, so a refused text that still wrote to the output would show in
        // the second check.
        int out = -42;
        EXPECT_EQ(qfbtools::parseInt(c.text, 0, 10, out), c.accepted) << "'" << c.text << "'";
        EXPECT_EQ(out, c.accepted ? c.value : -42) << "'" << c.text << "'";
    }
}

TEST(CommandLineParseInt, TakesTheBoundsOfARangeAboveAnInt)
{
    int out = 0;
    // Both ends of a range belong to it: 1048576 is 1 << 20, the largest block, and one more is
    // refused. The lower bound -100000 checks the same for a negative number.
    EXPECT_TRUE(qfbtools::parseInt("1048576", 1, qfbtools::kMaxBlock, out));
    EXPECT_EQ(out, 1 << 20);
    EXPECT_FALSE(qfbtools::parseInt("1048577", 1, qfbtools::kMaxBlock, out));
    EXPECT_TRUE(qfbtools::parseInt("-100000", -100000, 100000, out));
    EXPECT_EQ(out, -100000);
}

TEST(CommandLineSplitInlineValue, CutsAtTheFirstEqualsSign)
{
    // Splitting at the first sign keeps later ones in the value, which an option of the form
    // NAME=VALUE needs. The argument is cut down to the option's name in place.
    std::string arg = "--param=Gain=0.5";
    std::string value;
    EXPECT_TRUE(qfbtools::splitInlineValue(arg, value));
    EXPECT_EQ(arg, "--param");
    EXPECT_EQ(value, "Gain=0.5");

    // An equals sign with nothing after it still counts as a value, the empty one, and replaces
    // the old content. The caller can thus tell "--block=" from "--block".
    arg = "--block=";
    value = "unchanged";
    EXPECT_TRUE(qfbtools::splitInlineValue(arg, value));
    EXPECT_EQ(arg, "--block");
    EXPECT_EQ(value, "");
}

TEST(CommandLineSplitInlineValue, LeavesAnOptionWithoutValueAsItIs)
{
    std::string arg = "--rate";
    std::string value = "unchanged";
    EXPECT_FALSE(qfbtools::splitInlineValue(arg, value));
    EXPECT_EQ(arg, "--rate");
    EXPECT_EQ(value, "unchanged");
}

TEST(CommandLineNextValue, TakesTheNextArgumentUnlessThereIsNone)
{
    // The index enters at the option and leaves at its value, so a caller's loop that then steps
    // on by one goes past both. At the last argument there is no value, and index and string stay
    // as they were.
    const std::vector<std::string> args{"render", "--block", "64", "--rate"};
    std::size_t i = 1;
    std::string value;
    EXPECT_TRUE(qfbtools::nextValue(args, i, value));
    EXPECT_EQ(i, 2u);
    EXPECT_EQ(value, "64");

    i = 3;
    value = "unchanged";
    EXPECT_FALSE(qfbtools::nextValue(args, i, value));
    EXPECT_EQ(i, 3u);
    EXPECT_EQ(value, "unchanged");
}

const qfbtools::ToolName kSomeHost{"some-host", "usage:\n  some-host run FILE\n"};
// The second field holds one word per operand and the third the options, separated by spaces.
// "--block-size" stands before "--block", so a lookup that settles for the first partial match
// would stumble on the shorter name.
const std::vector<qfbtools::CommandForm> kSomeCommands{
    {"run", "FILE", ""},
    {"copy", "IN OUT", "--rate --block-size --block"},
};

TEST(CommandLineReadCommand, TakesAKnownCommandAndAdvancesPastIt)
{
    const std::vector<std::string> args{"--verbose", "copy", "a", "b"};
    // Reading starts at the given index, here past "--verbose", and moves it to the first operand.
    std::size_t i = 1;
    const qfbtools::CommandForm* command = nullptr;
    EXPECT_EQ(qfbtools::readCommand(kSomeHost, args, i, kSomeCommands, command), 0);
    EXPECT_EQ(i, 2u);
    ASSERT_NE(command, nullptr);
    // Compares addresses: the result points into the caller's table and is no copy, so the table
    // must outlive it.
    EXPECT_EQ(command, &kSomeCommands[1]);
}

TEST(CommandLineReadCommand, RefusesNoCommandAndAnUnknownOne)
{
    struct Case
    {
        std::vector<std::string> args;
        const char* message;
    };
    // An option where the command should be is not skipped but reported as an unknown command.
    // "-help" gets the same answer, since it is neither "-h" nor "--help", even with the valid
    // "run" behind it.
    const Case cases[] = {
        {{}, "some-host: no command given\n"},
        {{"list"}, "some-host: unknown command 'list'\n"},
        {{"--verbose"}, "some-host: unknown command '--verbose'\n"},
        {{"-help", "run"}, "some-host: unknown command '-help'\n"},
    };
    for (const Case& c : cases)
    {
        std::size_t i = 0;
        const qfbtools::CommandForm* command = nullptr;
        testing::internal::CaptureStderr();
        // The 2 is the status for a usage error; the command pointer stays null then.
        EXPECT_EQ(qfbtools::readCommand(kSomeHost, c.args, i, kSomeCommands, command), 2);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(c.message) + kSomeHost.usage);
        EXPECT_EQ(command, nullptr);
    }
}

TEST(CommandLineReadCommandDeathTest, HelpInPlaceOfTheCommandPrintsTheUsageAndExits)
{
    for (const char* help : {"--help", "-h"})
    {
        const std::vector<std::string> args{help, "run"};
        std::size_t i = 0;
        const qfbtools::CommandForm* command = nullptr;
        // The call ends the process, so it runs in a child of the test. The empty pattern accepts
        // any stderr text, which leaves the exit status 0 as the condition.
        EXPECT_EXIT(qfbtools::readCommand(kSomeHost, args, i, kSomeCommands, command),
                    testing::ExitedWithCode(0), "")
            << help;
    }
}

TEST(CommandLineIsOption, IsTwoDashesAndWhateverFollows)
{
    // The bare "--" counts as an option here, though checkOption refuses it for both commands
    // below. A single dash does not, so "-" and "-h" can still be told apart from options.
    EXPECT_TRUE(qfbtools::isOption("--"));
    EXPECT_TRUE(qfbtools::isOption("--block"));
    EXPECT_TRUE(qfbtools::isOption("--block=64"));
    EXPECT_FALSE(qfbtools::isOption("-"));
    EXPECT_FALSE(qfbtools::isOption("-h"));
    EXPECT_FALSE(qfbtools::isOption(""));
    EXPECT_FALSE(qfbtools::isOption("in.wav"));
    EXPECT_FALSE(qfbtools::isOption("a--b"));
}

TEST(CommandLineCheckOption, TakesTheWholeNamesTheCommandLists)
{
    struct Case
    {
        std::size_t command;
        const char* option;
        bool accepted;
    };
    // The refused rows are near misses: prefixes such as "--bl", a name without dashes, another
    // case, and "--rate --block", which occurs literally in the option list but spans two names.
    // Command 0 lists no options, so even "--rate" fails there.
    const Case cases[] = {
        {1, "--rate", true},  {1, "--block", true}, {1, "--block-size", true},
        {1, "--bl", false},   {1, "--rat", false},  {1, "--rate --block", false},
        {1, "--", false},     {1, "rate", false},   {1, "--Rate", false},
        {0, "--rate", false}, {0, "--", false},
    };
    for (const Case& c : cases)
    {
        const qfbtools::CommandForm& form = kSomeCommands[c.command];
        SCOPED_TRACE(std::string(form.name) + " " + c.option);
        // Captured anew for each row, so that one row's message cannot leak into the next
        // comparison.
        testing::internal::CaptureStderr();
        EXPECT_EQ(qfbtools::checkOption(kSomeHost, form, c.option), c.accepted ? 0 : 2);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  c.accepted ? std::string()
                             : "some-host: unknown option " + std::string(c.option) + " for " +
                                   form.name + "\n" + kSomeHost.usage);
    }
}

TEST(CommandLineCheckOperands, WantsOneOperandPerWordOfTheCommandsForm)
{
    struct Case
    {
        std::size_t command;
        std::vector<std::string> operands;
        bool accepted;
    };
    // The expected count comes from the form: "FILE" is one word, "IN OUT" two. Too few and too
    // many operands are refused alike, and the message quotes the form, as in "some-host: run
    // takes FILE".
    const Case cases[] = {
        {0, {"f"}, true},      {0, {}, false},    {0, {"f", "g"}, false},
        {1, {"a", "b"}, true}, {1, {"a"}, false}, {1, {"a", "b", "c"}, false},
    };
    for (const Case& c : cases)
    {
        const qfbtools::CommandForm& form = kSomeCommands[c.command];
        SCOPED_TRACE(std::string(form.name) + " with " + std::to_string(c.operands.size()));
        testing::internal::CaptureStderr();
        EXPECT_EQ(qfbtools::checkOperands(kSomeHost, form, c.operands), c.accepted ? 0 : 2);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  c.accepted ? std::string()
                             : "some-host: " + std::string(form.name) + " takes " + form.operands +
                                   "\n" + kSomeHost.usage);
    }
}

TEST(CommandLineMessages, NameTheRangeAndTheValueGiven)
{
    EXPECT_EQ(qfbtools::badRateMessage("fast"),
              "--rate takes a sample rate in Hz (1..1000000), got 'fast'");
    // The second argument is the noun for the block in the text, so hosts can say size or length.
    // An empty value still shows, as a pair of quotes.
    EXPECT_EQ(qfbtools::badBlockMessage("0", "size"),
              "--block takes a block size in frames (1..1048576), got '0'");
    EXPECT_EQ(qfbtools::badBlockMessage("", "length"),
              "--block takes a block length in frames (1..1048576), got ''");
}

TEST(CommandLineReports, PrintTheToolsNameAndTheUsageAfterAUsageError)
{
    const qfbtools::ToolName tool{"some-host", "usage:\n  some-host run FILE\n"};
    testing::internal::CaptureStderr();
    // The two reports differ in status and length: a usage error gives 2 and appends the usage
    // text, while a failure of the work itself gives 1 and prints its message alone.
    EXPECT_EQ(qfbtools::usageError(tool, "no command given"), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "some-host: no command given\nusage:\n  some-host run FILE\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(qfbtools::failure(tool, "cannot read in.wav"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "some-host: cannot read in.wav\n");
}

} // namespace
