/*
 * Guards output files in two ways: by refusing a path that is also an input, and by writing to a
 * temporary file that replaces the target on commit. PendingOutput is used as create(), writing to
 * temporaryPath(), closing that file, then commit(). A non-empty `temporary` marks a file the
 * destructor still has to remove.
 */
#include "tools/common/SafeOutput.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qfbtools
{

bool sameFile(const std::string& a, const std::string& b)
{
    struct stat sa
    {
    };
    struct stat sb
    {
    };
    // A path that does not exist fails stat(), so a new output matches nothing.
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool checkOverwrite(const std::string& out, const std::vector<std::string>& reads,
                    std::string& error)
{
    for (const std::string& path : reads)
    {
        if (!path.empty() && sameFile(out, path))
        {
            error = "the output ";
            error += out;
            error += " would overwrite ";
            error += path;
            return false;
        }
    }
    return true;
}

PendingOutput::~PendingOutput()
{
    if (!temporary.empty())
        unlink(temporary.c_str());
}

bool PendingOutput::create(const std::string& path, std::string& error)
{
    target = path;
    if (rule.followLinks)
    {
        if (char* resolved = realpath(path.c_str(), nullptr))
        {
            target = resolved;
            std::free(resolved);
        }
    }
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    // The temporary file shares the target's folder, which keeps the later rename within one
    // directory.
    std::string pattern = folder + (rule.hidden ? "." : "") + base + "." + rule.tag + "-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0)
    {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    // The mode a newly created output would have had.
    const mode_t mask = umask(0);
    // umask() can be read only by setting it, so the old mask is put back at once. A mask of 022
    // gives mode 0644 in place of mkstemp's 0600.
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    ::close(fd);
    temporary = pattern;
    return true;
}

bool PendingOutput::commit(std::string& error)
{
    if (std::rename(temporary.c_str(), target.c_str()) != 0)
    {
        error = "cannot write " + target + ": " + std::strerror(errno);
        return false;
    }
    // Cleared after a successful rename only; otherwise the destructor still removes the file.
    temporary.clear();
    return true;
}

} // namespace qfbtools
