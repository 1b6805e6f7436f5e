// brs-host given hostile command lines around QuillfenBRS.so: an output that is the plug-in or the
// input under another name or link, input files with rates no render can use, parameter values
// that are not plain decimal numbers. Each is refused and leaves every file as it was; a render
// over an existing file replaces it only once it has succeeded.

#include "tests/support/ToolTestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace
{

using tooltest::runProgram;

const std::string kHost = BRS_HOST_PATH;

std::string bytesOf(const std::string& path)
{
    return tooltest::readText(path);
}

void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
}

/** The names in a folder, without "." and "..". */
std::vector<std::string> listing(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str()))
    {
        while (const dirent* entry = readdir(d))
        {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(d);
    }
    return names;
}

/** A copy of a WAV file whose header claims `rate` Hz (the 32-bit field at byte 24). */
void withRate(const std::string& from, const std::string& to, std::uint32_t rate)
{
    std::string bytes = bytesOf(from);
    ASSERT_GT(bytes.size(), 28u);
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<std::size_t>(24 + i)] = static_cast<char>((rate >> (8 * i)) & 0xffU);
    writeBytes(to, bytes);
}

/**
 * A folder with a private copy of the plug-in (plugin.so), a symbolic link to it (link.so) and
 * a hard link (hard.so); a stereo input (in.wav) with a symbolic link (in-link.wav) and a hard
 * link (in-hard.wav); inputs claiming 0 Hz, 2 MHz and 2^31 Hz; and an older output (old.wav).
 */
class BrsHostHostile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = tooltest::testDirectory();
        plugin = dir + "/plugin.so";
        writeBytes(plugin, bytesOf(QUILLFEN_PLUGIN_PATH));
        ASSERT_EQ(symlink(plugin.c_str(), (dir + "/link.so").c_str()), 0);
        ASSERT_EQ(link(plugin.c_str(), (dir + "/hard.so").c_str()), 0);
        in = dir + "/in.wav";
        tooltest::writeWav(in, 2, 44100, tooltest::pluckedSignal(2, 44100, 300));
        ASSERT_EQ(symlink(in.c_str(), (dir + "/in-link.wav").c_str()), 0);
        ASSERT_EQ(link(in.c_str(), (dir + "/in-hard.wav").c_str()), 0);
        withRate(in, dir + "/rate0.wav", 0);
        withRate(in, dir + "/rate2M.wav", 2000000);
        withRate(in, dir + "/rate2G.wav", 0x80000000U);
        tooltest::writeWav(dir + "/old.wav", 1, 8000, tooltest::pluckedSignal(1, 8000, 50));
        for (const std::string& name : listing(dir))
            before[name] = bytesOf(dir + "/" + name);
    }

    std::vector<std::string> expand(const std::vector<std::string>& args) const
    {
        std::vector<std::string> out;
        for (const std::string& a : args)
            out.push_back(a.rfind("@D/", 0) == 0 ? dir + a.substr(2) : a);
        return out;
    }

    /** Every file of the folder is still there with its bytes, and no other file appeared. */
    void expectFolderUnchanged(const char* label)
    {
        std::map<std::string, std::string> now;
        for (const std::string& name : listing(dir))
            now[name] = bytesOf(dir + "/" + name);
        EXPECT_EQ(now.size(), before.size()) << label;
        for (const auto& [name, bytes] : before)
        {
            const auto found = now.find(name);
            ASSERT_NE(found, now.end()) << label << ": " << name << " is gone";
            EXPECT_TRUE(found->second == bytes) << label << ": " << name << " changed";
        }
    }

    std::string dir;
    std::string plugin;
    std::string in;
    std::map<std::string, std::string> before;
};

struct RefusalCase
{
    const char* label;
    std::vector<std::string> args; // @D/: the test's folder
    int exitCode;
    const char* message; // part of the text on stderr
};

TEST_F(BrsHostHostile, RefusedCommandLinesLeaveEveryFileAsItWas)
{
    const RefusalCase cases[] = {
        {"OutputIsThePlugin",
         {"render", "@D/plugin.so", "@D/in.wav", "@D/plugin.so"},
         1,
         "would overwrite the plug-in"},
        {"OutputIsThePluginThroughALink",
         {"render", "@D/link.so", "@D/in.wav", "@D/plugin.so"},
         1,
         "would overwrite the plug-in"},
        {"OutputIsALinkToThePlugin",
         {"render", "@D/plugin.so", "@D/in.wav", "@D/link.so"},
         1,
         "would overwrite the plug-in"},
        {"OutputIsAHardLinkOfThePlugin",
         {"render", "@D/plugin.so", "@D/in.wav", "@D/hard.so"},
         1,
         "would overwrite the plug-in"},
        {"OutputIsALinkToTheInput",
         {"render", "@D/plugin.so", "@D/in.wav", "@D/in-link.wav"},
         1,
         "would overwrite the input"},
        {"OutputIsAHardLinkOfTheInput",
         {"render", "@D/plugin.so", "@D/in-hard.wav", "@D/in.wav"},
         1,
         "would overwrite the input"},
        {"InputAtZeroHertz",
         {"render", "@D/plugin.so", "@D/rate0.wav", "@D/out.wav"},
         1,
         "rate0.wav"},
        {"InputAtTwoMegahertz",
         {"render", "@D/plugin.so", "@D/rate2M.wav", "@D/out.wav"},
         1,
         "renders at 1..1000000 Hz"},
        {"InputAtANegativeRate",
         {"render", "@D/plugin.so", "@D/rate2G.wav", "@D/out.wav", "--rate", "44100"},
         1,
         "rate2G.wav"},
        {"ParamInHexadecimal",
         {"render", "@D/plugin.so", "@D/in.wav", "@D/old.wav", "--param", "Gain=0x1p-1"},
         2,
         "decimal number"},
        {"ParamInfinite",
         {"render", "@D/plugin.so", "@D/in.wav", "@D/old.wav", "--param", "Gain=inf"},
         2,
         "decimal number"},
        {"ParamWithLeadingSpace",
         {"render", "@D/plugin.so", "@D/in.wav", "@D/old.wav", "--param", "Gain= 0.5"},
         2,
         "decimal number"},
        {"ParamWithoutDigits",
         {"render", "@D/plugin.so", "@D/in.wav", "@D/old.wav", "--param", "Gain=.e1"},
         2,
         "decimal number"},
        {"OutputInMissingFolder",
         {"render", "@D/plugin.so", "@D/in.wav", "@D/none/out.wav"},
         1,
         "cannot write"},
    };
    for (const RefusalCase& c : cases)
    {
        const auto r = runProgram(kHost, expand(c.args));
        EXPECT_EQ(r.exitCode, c.exitCode) << c.label << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.label << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.label;
        expectFolderUnchanged(c.label);
    }
    // The plug-in still loads and answers.
    const auto info = runProgram(kHost, {"info", plugin});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("effect: Quillfen BRS\n"), std::string::npos) << info.out;
}

TEST_F(BrsHostHostile, DecimalParameterValuesInEveryPlainFormAreTaken)
{
    for (const char* value : {"0.25", ".25", "25e-2", "+0.25", "2.5E-1", "0"})
    {
        const auto r =
            runProgram(kHost, expand({"render", "@D/plugin.so", "@D/in.wav", "@D/out.wav",
                                      "--param", std::string("Gain=") + value}));
        EXPECT_EQ(r.exitCode, 0) << value << ": " << r.err;
    }
}

TEST_F(BrsHostHostile, ARenderReplacesAnExistingOutputOnlyWhenItHasSucceeded)
{
    const std::string old = dir + "/old.wav";
    const auto r = runProgram(kHost, expand({"render", "@D/plugin.so", "@D/in.wav", "@D/old.wav"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    bool ok = false;
    const tooltest::Sound s = tooltest::readSound(old, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(s.frames, 300);
    EXPECT_EQ(s.channels, 2);
    EXPECT_EQ(listing(dir).size(), before.size()) << "no temporary file is left behind";
    struct stat st
    {
    };
    ASSERT_EQ(stat(old.c_str(), &st), 0);
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << "the mode of a newly created file";

    // Through a symbolic link the render lands where the link points; the link stays a link.
    ASSERT_EQ(symlink(old.c_str(), (dir + "/old-link.wav").c_str()), 0);
    const auto viaLink = runProgram(
        kHost, expand({"render", "@D/plugin.so", "@D/in.wav", "@D/old-link.wav", "--block", "7"}));
    ASSERT_EQ(viaLink.exitCode, 0) << viaLink.err;
    struct stat lst
    {
    };
    ASSERT_EQ(lstat((dir + "/old-link.wav").c_str(), &lst), 0);
    EXPECT_TRUE(S_ISLNK(lst.st_mode));
    EXPECT_EQ(tooltest::readSound(old, ok).frames, 300);
}

} // namespace
