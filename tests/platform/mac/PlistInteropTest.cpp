// Our property lists against readers and writers nobody here wrote: Python's plistlib (through
// plist_interop.py) and libplist's plistutil, in XML and binary form, both ways.

#include "platform/mac/CfApi.h"
#include "tests/platform/mac/CfTestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

using cftest::Ref;

namespace
{

// The build passes these in as macros. An empty kPython or kPlistutil stands for a tool that was
// not found, which SetUp turns into a failure.
const std::string kPython = QFB_PYTHON;
const std::string kPlistutil = QFB_PLISTUTIL;
const std::string kScript = QFB_PLIST_INTEROP_SCRIPT;

// Loops over this array cover both encodings. The plistutil test nests two such loops, so a list
// takes up to four routes there.
const CFPropertyListFormat kFormats[] = {kCFPropertyListXMLFormat_v1_0,
                                         kCFPropertyListBinaryFormat_v1_0};

// Single quotes keep the shell from splitting or expanding a path. The text must not contain a
// single quote itself, since that would end the quoting early.
std::string quoted(const std::string& s)
{
    return "'" + s + "'";
}

/** The command's standard output without the final line feed; status gets its exit status. */
std::string run(const std::string& command, int& status)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    // popen yields null when no pipe or process could be made. A command that does not exist still
    // gives a pipe and shows up later as a non-zero exit status.
    if (pipe == nullptr)
    {
        status = -1;
        return out;
    }
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    {
        out.append(buffer, n);
    }
    // The loop above has read to end of file first, so the child is not cut off while writing. The
    // value is the raw wait status, and 0 means a normal exit with code 0.
    status = pclose(pipe);
    if (!out.empty() && out.back() == '\n')
    {
        out.pop_back();
    }
    return out;
}

// The script's text must match cftest::describe character for character, because the tests compare
// the two directly. A failed read is recorded with EXPECT, as ASSERT cannot be used in a function
// that returns a value.
std::string plistlibView(const std::string& path)
{
    int status = 0;
    const std::string out =
        run(kPython + " " + quoted(kScript) + " describe " + quoted(path), status);
    EXPECT_EQ(status, 0) << "plistlib could not read " << path;
    return out;
}

/** Converts a file with plistutil into the given format; false when plistutil fails. */
bool plistutilConvert(const std::string& in, const std::string& out, CFPropertyListFormat format)
{
    int status = 0;
    // With 2>&1 plistutil's messages land in the captured output, which is dropped here, so only
    // the exit status counts.
    run(kPlistutil + " -i " + quoted(in) + " -o " + quoted(out) + " -f " +
            (format == kCFPropertyListXMLFormat_v1_0 ? "xml" : "bin") + " 2>&1",
        status);
    return status == 0;
}

std::string extension(CFPropertyListFormat format)
{
    return format == kCFPropertyListXMLFormat_v1_0 ? ".xml" : ".bin";
}

// For values from 2^63 up, which SInt64 cannot hold.
Ref sixtyFourBit(UInt64 value)
{
    return Ref(platform::mac::makeUnsigned64Number(value));
}

/** What we write: every integer width, negatives, reals, non-ASCII text, nested dictionaries,
    data of every length class. */
std::vector<std::pair<std::string, Ref>> ourLists()
{
    std::vector<std::pair<std::string, Ref>> lists;
    // The values sit on both sides of each width boundary, such as 255 and 256 or 4294967295 and
    // 4294967296. The last two are 2^63 and 2^64 - 1.
    lists.emplace_back(
        "integers",
        cftest::array({cftest::int64(0), cftest::int64(1), cftest::int64(255), cftest::int64(256),
                       cftest::int64(65535), cftest::int64(65536), cftest::int64(2147483647),
                       cftest::int64(4294967295), cftest::int64(4294967296),
                       cftest::int64(std::numeric_limits<SInt64>::max()),
                       sixtyFourBit(UInt64{1} << 63), sixtyFourBit(~UInt64{0})}));
    lists.emplace_back("negatives",
                       cftest::array({cftest::int64(-1), cftest::int64(-128), cftest::int64(-129),
                                      cftest::int64(-32769), cftest::int64(-2147483648),
                                      cftest::int64(-2147483649),
                                      cftest::int64(std::numeric_limits<SInt64>::min())}));
    // Includes the largest double, the smallest subnormal one (5e-324), both infinities and two
    // 32-bit reals.
    lists.emplace_back(
        "reals",
        cftest::array({cftest::real(0.0), cftest::real(0.1), cftest::real(-2.5e-300),
                       cftest::real(1.7976931348623157e308), cftest::real(5e-324),
                       cftest::real(HUGE_VAL), cftest::real(-HUGE_VAL), cftest::real32(0.1f),
                       cftest::real32(-3.5f), cftest::real(1e22), cftest::real(123456789.125)}));
    // Kept apart from "reals" because the plistutil test skips one route for this name, and the
    // other reals should still take that route.
    lists.emplace_back("negativeZero", cftest::array({cftest::real(-0.0)}));
    // The guitar sign lies outside the basic plane and needs a surrogate pair in UTF-16. The
    // markup characters need escaping in XML, and the last string is too long for the short length
    // form of the binary format.
    lists.emplace_back(
        "strings",
        cftest::array({cftest::str(""), cftest::str("Untitled"), cftest::str("caf\xC3\xA9"),
                       cftest::str("\xCE\xA9\xE2\x89\x88\xC3\xA7 \xE2\x84\xA2"),
                       cftest::str("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"),
                       cftest::str("\xF0\x9F\x8E\xB8 guitar"),
                       cftest::str("<tag> & \"quote\" 'apos'"), cftest::str("tab\tand\nline"),
                       cftest::str("a string of more than fifteen characters")}));
    // A binary list keeps lengths up to 14 inside the object's marker byte; from 15 on a separate
    // count follows. 300 also needs a count wider than one byte.
    lists.emplace_back("data", cftest::dict({{"empty", cftest::bytes("")},
                                             {"one", cftest::bytes("\x7F")},
                                             {"fourteen", cftest::bytes(std::string(14, 'x'))},
                                             {"fifteen", cftest::bytes(std::string(15, 'y'))},
                                             {"long", cftest::bytes(std::string(300, '\xA5'))}}));
    // The key with the umlaut is split into two literals because a hex escape takes every hex
    // digit after it, and "b" and "e" are hex digits. CFRetain gives each Ref a reference of its
    // own to the shared Boolean constants.
    lists.emplace_back(
        "nested",
        cftest::dict(
            {{"level1",
              cftest::dict({{"level2",
                             cftest::dict({{"level3", cftest::array({Ref(CFRetain(kCFBooleanTrue)),
                                                                     Ref(CFRetain(kCFBooleanFalse)),
                                                                     cftest::dict({})})}})}})},
             {"\xC3\xBC"
              "ber",
              cftest::array({cftest::array({}), cftest::int32(7)})},
             {"name", cftest::str("Untitled")}}));
    // The explicit length 12 is needed because the literal starts with a zero byte, where a plain
    // conversion would stop. The data is 12 + 56 = 68 bytes long.
    lists.emplace_back(
        "state", cftest::dict({{"version", cftest::int32(0)},
                               {"type", cftest::int32(0x61756678)},
                               {"subtype", cftest::int32(0x62727331)},
                               {"manufacturer", cftest::int32(0x51666e6e)},
                               {"data", cftest::bytes(std::string("\0\0\0\0\0\0\0\0\0\0\0\7", 12) +
                                                      std::string(56, '\x3F'))},
                               {"name", cftest::str("Clean \xC3\xA9")}}));
    return lists;
}

class PlistInterop : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so a missing tool fails the
        // test and does not pass unnoticed.
        ASSERT_FALSE(kPython.empty()) << "python3 is needed";
        ASSERT_FALSE(kPlistutil.empty()) << "plistutil (libplist-utils) is needed";
        ASSERT_FALSE(mDir.path().empty());
    }

    // Encodes the list and writes it under its name plus the format's extension. The path comes
    // back even when encoding failed; the reader then reports the absent file as well.
    std::string write(const std::string& name, CFTypeRef list, CFPropertyListFormat format)
    {
        const std::string path = mDir.path() + "/" + name + extension(format);
        const Ref data = cftest::encode(list, format);
        EXPECT_TRUE(data) << name;
        if (data)
        {
            cftest::writeFile(path, cftest::dataText(data.as<CFDataRef>()));
        }
        return path;
    }

    // Reads the file with our decoder and describes the result. An unreadable file gives an empty
    // string, so the caller's comparison normally fails too.
    static std::string ourView(const std::string& path)
    {
        CFIndex error = 0;
        const Ref list = cftest::decode(cftest::readFile(path), &error);
        EXPECT_TRUE(list) << "we could not read " << path << " (error " << error << ")";
        return list ? cftest::describe(list.get()) : std::string();
    }

    // Each test gets a fresh fixture and so a directory of its own. The scan of plistlib's samples
    // depends on finding nothing else in it.
    cftest::TempDir mDir;
};

TEST_F(PlistInterop, PlistlibReadsWhatWeWrite)
{
    for (const auto& list : ourLists())
    {
        for (CFPropertyListFormat format : kFormats)
        {
            const std::string path = write(list.first, list.second.get(), format);
            EXPECT_EQ(plistlibView(path), cftest::describe(list.second.get()))
                << list.first << extension(format);
        }
    }
}

TEST_F(PlistInterop, WeReadWhatPlistlibWrites)
{
    int status = 0;
    // The script chooses the file names, so the directory is scanned afterwards instead of looking
    // for known names.
    run(kPython + " " + quoted(kScript) + " samples " + quoted(mDir.path()), status);
    ASSERT_EQ(status, 0);
    DIR* dir = opendir(mDir.path().c_str());
    ASSERT_NE(dir, nullptr);
    int files = 0;
    while (const dirent* entry = readdir(dir))
    {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
        {
            continue;
        }
        const std::string path = mDir.path() + "/" + name;
        // Neither side knows the intended content here; the test is that both readers describe the
        // same file alike.
        EXPECT_EQ(ourView(path), plistlibView(path)) << name;
        ++files;
    }
    closedir(dir);
    // Without this, a script that succeeded but wrote nothing would pass, as the loop would
    // compare nothing.
    EXPECT_GT(files, 0);
}

TEST_F(PlistInterop, PlistutilReadsWhatWeWriteAndWeReadWhatItWrites)
{
    for (const auto& list : ourLists())
    {
        for (CFPropertyListFormat format : kFormats)
        {
            const std::string ours = write(list.first, list.second.get(), format);
            for (CFPropertyListFormat target : kFormats)
            {
                if (list.first == "negativeZero" && format == kCFPropertyListBinaryFormat_v1_0 &&
                    target == kCFPropertyListXMLFormat_v1_0)
                {
                    continue; // libplist 2.2 writes the -0.0 of any binary list as 0.0 in XML
                }
                // Both extensions go into the name, as in reals.bin.plistutil.xml, so the four
                // results for one list do not overwrite each other.
                const std::string theirs = mDir.path() + "/" + list.first + extension(format) +
                                           ".plistutil" + extension(target);
                ASSERT_TRUE(plistutilConvert(ours, theirs, target))
                    << list.first << extension(format);
                // Compared with the original list, not with our own file, so a loss in our writer,
                // in plistutil or in our reader shows up.
                EXPECT_EQ(ourView(theirs), cftest::describe(list.second.get()))
                    << list.first << extension(format) << " through plistutil to "
                    << extension(target);
            }
        }
    }
}

} // namespace
