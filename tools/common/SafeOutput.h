#pragma once

// What the command-line hosts share in writing an output file: the test for an output that would
// overwrite a file the run reads, and the output written beside its final place and moved there
// only when the run has succeeded.

#include <string>
#include <vector>

namespace qfbtools
{

/** True when both paths name one existing file (device and inode, through any links). */
bool sameFile(const std::string& a, const std::string& b);

/**
 * True when `out` is none of the files a run reads (empty names in `reads` are passed over); false
 * with the reason "the output OUT would overwrite PATH", naming the first of them it is.
 */
bool checkOverwrite(const std::string& out, const std::vector<std::string>& reads,
                    std::string& error);

/**
 * The output of a run: written into a temporary file beside the final one and renamed into place
 * only on commit(), so a failed run leaves an existing file as it was. The temporary file gets
 * the permissions a newly created file gets from the umask, as the output would have had. The
 * destructor removes the temporary file unless it was committed. Single-threaded.
 */
class PendingOutput
{
public:
    /** How a host names its temporary files and treats an output that is a symbolic link. */
    struct Rule
    {
        const char* tag;  // part of the temporary file's name: "NAME.TAG-XXXXXX"
        bool followLinks; // true: a link is written where it points; false: the link is replaced
        bool hidden;      // true: the temporary file's name starts with '.'
    };

    explicit PendingOutput(const Rule& howToWrite) : rule(howToWrite) {}
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;
    ~PendingOutput();

    /** Creates the temporary file for `path`; false with a reason when the folder refuses it. */
    bool create(const std::string& path, std::string& error);

    /** The temporary file to write; empty before create() and after commit(). */
    const std::string& temporaryPath() const { return temporary; }

    /** Renames the finished temporary file into place; false with a reason. */
    bool commit(std::string& error);

private:
    Rule rule;
    std::string target;
    std::string temporary;
};

} // namespace qfbtools
