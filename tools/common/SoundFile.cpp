/*
 * Wraps one libsndfile handle for reading or writing float frames. An open call fills `info` and
 * `name`, which the accessors and later error messages use. A writer should call close() to learn
 * of late errors, since the destructor drops them.
 */
#include "tools/common/SoundFile.h"

namespace qfbtools
{

SoundFile::~SoundFile()
{
    if (file)
        sf_close(file);
}

bool SoundFile::openRead(const std::string& path, std::string& error)
{
    // libsndfile expects a zeroed format field when it opens a file for reading and fills in the
    // rest.
    info = SF_INFO{};
    file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
    {
        error = "cannot read " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    name = path;
    return true;
}

bool SoundFile::openWrite(const std::string& path, int channels, int rate, std::string& error)
{
    info = SF_INFO{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
    {
        error = "cannot write " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    name = path;
    return true;
}

sf_count_t SoundFile::read(float* interleaved, sf_count_t count)
{
    return file ? sf_readf_float(file, interleaved, count) : 0;
}

bool SoundFile::write(const float* interleaved, sf_count_t count, std::string& error)
{
    if (!file || sf_writef_float(file, interleaved, count) != count)
    {
        error = "cannot write " + name + ": " + sf_strerror(file);
        return false;
    }
    return true;
}

bool SoundFile::close(std::string& error)
{
    if (!file)
        return true;
    const int status = sf_close(file);
    // The handle is gone even when sf_close() reports an error, so it is cleared before the status
    // is tested; the destructor would otherwise close it twice.
    file = nullptr;
    if (status != 0)
    {
        error = "cannot finish " + name + ": " + sf_error_number(status);
        return false;
    }
    return true;
}

} // namespace qfbtools
