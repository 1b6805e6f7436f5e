// The hosts' shared output safety: the same-file test by device and inode, and the pending output
// with each host's rule for temporary names and symbolic links.

#include "tools/common/SafeOutput.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using qfbtools::PendingOutput;

// Both flags are on: the temporary name starts with a dot, and an output that is a link is written
// through to its target.
const PendingOutput::Rule kThroughLinks{"test-host", true, true}; // brs-host's rule
// Both flags are off: the temporary name extends the output's own name, and the commit replaces a
// link rather than its target.
const PendingOutput::Rule kBesidePath{"test-host", false, false}; // au-host's rule

/** A fresh, empty folder for one test; removed when the test ends. */
class Folder
{
public:
    Folder()
    {
        // mkdtemp overwrites the six X characters in this buffer, so `pattern` holds the real
        // folder name afterwards.
        std::string pattern = testing::TempDir() + "safe-output-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            ADD_FAILURE() << "cannot create " << pattern;
        path = pattern;
    }
    // A copy would name the same folder, and the first of the two to be destroyed would delete it
    // under the other.
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }

    std::string path;
};

void writeText(const std::string& path, const std::string& text)
{
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the caller's next line reads it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A file that cannot be opened reads as "", so a comparison with non-empty text also proves that
// the file exists.
std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The iterator also lists names that start with a dot, so a leftover hidden temporary file shows
// up. Its order is unspecified; callers here expect a single name, so they need no sorting.
std::vector<std::string> names(const std::string& folder)
{
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(folder))
        found.push_back(e.path().filename().string());
    return found;
}

TEST(SafeOutputSameFile, ComparesTheFilesBehindTheNames)
{
    Folder dir;
    const std::string a = dir.path + "/a.wav";
    const std::string b = dir.path + "/b.wav";
    writeText(a, "a");
    writeText(b, "b");
    ASSERT_EQ(link(a.c_str(), (dir.path + "/hard.wav").c_str()), 0);
    ASSERT_EQ(symlink(a.c_str(), (dir.path + "/soft.wav").c_str()), 0);

    EXPECT_TRUE(qfbtools::sameFile(a, a));
    EXPECT_TRUE(qfbtools::sameFile(a, dir.path + "/./a.wav"));
    EXPECT_TRUE(qfbtools::sameFile(a, dir.path + "/hard.wav"));
    EXPECT_TRUE(qfbtools::sameFile(dir.path + "/soft.wav", a));
    EXPECT_FALSE(qfbtools::sameFile(a, b));
    // A missing file has no device and inode to compare, so the answer is false even when both
    // names are identical, as in the next check.
    EXPECT_FALSE(qfbtools::sameFile(a, dir.path + "/missing.wav"));
    EXPECT_FALSE(qfbtools::sameFile(dir.path + "/missing.wav", dir.path + "/missing.wav"));
    EXPECT_FALSE(qfbtools::sameFile("", a));
}

TEST(SafeOutputCheckOverwrite, NamesTheFirstFileTheOutputWouldOverwrite)
{
    Folder dir;
    const std::string in = dir.path + "/in.wav";
    const std::string module = dir.path + "/module.so";
    const std::string link = dir.path + "/link.so"; // points to module.so
    writeText(in, "in");
    writeText(module, "module");
    ASSERT_EQ(symlink(module.c_str(), link.c_str()), 0);

    struct Case
    {
        std::string out;
        std::vector<std::string> reads;
        std::string overwritten; // empty: none
    };
    // Empty names in `reads` are skipped, and an output that does not exist yet matches nothing.
    // In the last case link.so resolves to module.so: in.wav differs, module.so matches, and the
    // error names module.so because it comes before link.so in the list.
    const Case cases[] = {
        {dir.path + "/out.wav", {in, "", module}, ""},
        {in, {}, ""},
        {in, {"", module}, ""},
        {in, {"", module, in}, in},
        {link, {in, module, link}, module},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.out);
        // A call that finds no clash must leave the caller's error text alone; the marker shows
        // whether it was written.
        std::string error = "unchanged";
        EXPECT_EQ(qfbtools::checkOverwrite(c.out, c.reads, error), c.overwritten.empty());
        EXPECT_EQ(error, c.overwritten.empty()
                             ? "unchanged"
                             : "the output " + c.out + " would overwrite " + c.overwritten);
    }
}

TEST(SafeOutputPending, CommitReplacesTheOutputAndLeavesNoTemporaryFile)
{
    for (const PendingOutput::Rule& rule : {kThroughLinks, kBesidePath})
    {
        Folder dir;
        const std::string out = dir.path + "/out.wav";
        writeText(out, "old");
        PendingOutput pending(rule);
        std::string error;
        ASSERT_TRUE(pending.create(out, error)) << error;
        const std::string temporary = pending.temporaryPath();
        // rfind with position 0 can match only at the start, so a result of 0 means "begins with".
        // For the hidden rule the expected start is "/.out.wav.test-host-" inside the folder,
        // otherwise "/out.wav.test-host-".
        EXPECT_EQ(
            temporary.rfind(dir.path + (rule.hidden ? "/.out.wav" : "/out.wav") + ".test-host-", 0),
            0u)
            << temporary;
        EXPECT_EQ(readText(out), "old") << "the output is untouched until the commit";
        writeText(temporary, "new");
        ASSERT_TRUE(pending.commit(error)) << error;
        // An empty path after the commit means that no temporary file is pending any more.
        EXPECT_EQ(pending.temporaryPath(), "");
        EXPECT_EQ(readText(out), "new");
        EXPECT_EQ(names(dir.path), std::vector<std::string>{"out.wav"});
    }
}

TEST(SafeOutputPending, TheTemporaryFileHasTheModeOfANewFile)
{
    Folder dir;
    // The usual creation mode 0666 without the bits of 027 gives 0640. A file left with mkstemp's
    // own 0600 would fail the check below.
    const mode_t mask = umask(027);
    PendingOutput pending(kBesidePath);
    std::string error;
    const bool created = pending.create(dir.path + "/out.wav", error);
    // The mask belongs to the whole process, so it is put back before the assertion, which may
    // leave the test early.
    umask(mask);
    ASSERT_TRUE(created) << error;
    struct stat st
    {
    };
    ASSERT_EQ(stat(pending.temporaryPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(SafeOutputPending, WithoutCommitTheOutputStaysAsItWasAndNothingIsLeft)
{
    for (const PendingOutput::Rule& rule : {kThroughLinks, kBesidePath})
    {
        Folder dir;
        const std::string out = dir.path + "/out.wav";
        writeText(out, "old");
        {
            // The inner scope ends without a commit, so the destructor alone has to remove the
            // half-written file before the checks that follow.
            PendingOutput pending(rule);
            std::string error;
            ASSERT_TRUE(pending.create(out, error)) << error;
            writeText(pending.temporaryPath(), "half");
        }
        EXPECT_EQ(readText(out), "old");
        EXPECT_EQ(names(dir.path), std::vector<std::string>{"out.wav"});
    }
}

TEST(SafeOutputPending, FollowingLinksWritesWhereTheLinkPoints)
{
    Folder dir;
    const std::string target = dir.path + "/target.wav";
    const std::string out = dir.path + "/link.wav";
    writeText(target, "old");
    ASSERT_EQ(symlink(target.c_str(), out.c_str()), 0);
    PendingOutput pending(kThroughLinks);
    std::string error;
    ASSERT_TRUE(pending.create(out, error)) << error;
    // The temporary file takes its name from the target, not from the link, so the commit's rename
    // lands on target.wav and link.wav stays a link.
    EXPECT_NE(pending.temporaryPath().find("/.target.wav.test-host-"), std::string::npos)
        << pending.temporaryPath();
    writeText(pending.temporaryPath(), "new");
    ASSERT_TRUE(pending.commit(error)) << error;
    EXPECT_TRUE(fs::is_symlink(out));
    EXPECT_EQ(readText(target), "new");
}

TEST(SafeOutputPending, NotFollowingLinksReplacesTheLink)
{
    Folder dir;
    const std::string target = dir.path + "/target.wav";
    const std::string out = dir.path + "/link.wav";
    writeText(target, "old");
    ASSERT_EQ(symlink(target.c_str(), out.c_str()), 0);
    PendingOutput pending(kBesidePath);
    std::string error;
    ASSERT_TRUE(pending.create(out, error)) << error;
    writeText(pending.temporaryPath(), "new");
    ASSERT_TRUE(pending.commit(error)) << error;
    // The rename replaces the directory entry link.wav itself, so the old target is no longer
    // reachable through it and keeps its content.
    EXPECT_FALSE(fs::is_symlink(out));
    EXPECT_EQ(readText(out), "new");
    EXPECT_EQ(readText(target), "old");
}

TEST(SafeOutputPending, AFolderThatRefusesTheFileIsReported)
{
    Folder dir;
    const std::string out = dir.path + "/missing/out.wav";
    PendingOutput pending(kThroughLinks);
    std::string error;
    EXPECT_FALSE(pending.create(out, error));
    // The text after the colon is the system's message for ENOENT, caused by the absent parent
    // folder.
    EXPECT_EQ(error, "cannot write " + out + ": No such file or directory");
    EXPECT_EQ(pending.temporaryPath(), "");
}

TEST(SafeOutputPending, AFailedRenameIsReportedAndTheTemporaryFileRemoved)
{
    Folder dir;
    const std::string out = dir.path + "/out.wav";
    // A non-empty folder stands at the output's name. Creating the temporary file beside it works,
    // but a regular file cannot be renamed over a folder, so only the commit fails.
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    writeText(out + "/inside", "");
    {
        PendingOutput pending(kBesidePath);
        std::string error;
        ASSERT_TRUE(pending.create(out, error)) << error;
        EXPECT_FALSE(pending.commit(error));
        // Only the start of the message is compared; the system's reason after it is left open.
        EXPECT_EQ(error.rfind("cannot write " + out + ": ", 0), 0u) << error;
    }
    // Checked after the scope ends, so the temporary file may be removed by the failed commit or
    // by the destructor.
    EXPECT_EQ(names(dir.path), std::vector<std::string>{"out.wav"});
}

} // namespace
