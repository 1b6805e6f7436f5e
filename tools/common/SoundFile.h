#pragma once

#include <sndfile.h>

#include <string>

namespace qfbtools
{

/**
 * One open sound file, read or written through libsndfile as interleaved 32-bit floats.
 *
 * Owns the libsndfile handle; the destructor closes it (without reporting). Written files are WAV
 * with 32-bit float samples. Single-threaded.
 */
class SoundFile
{
public:
    SoundFile() = default;
    ~SoundFile();
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    /** Opens any format libsndfile reads. False with a reason in `error` on failure. */
    bool openRead(const std::string& path, std::string& error);

    /** Creates (or truncates) a 32-bit float WAV file of `channels` channels at `rate` Hz. */
    bool openWrite(const std::string& path, int channels, int rate, std::string& error);

    int channels() const { return info.channels; }
    int rate() const { return info.samplerate; } // Hz
    sf_count_t frames() const { return info.frames; }

    /** Reads up to `count` frames into `interleaved`; returns the frames read (0 at the end). */
    sf_count_t read(float* interleaved, sf_count_t count);

    /** Writes `count` frames; false with a reason in `error` on a short write. */
    bool write(const float* interleaved, sf_count_t count, std::string& error);

    /** Closes the file; false with a reason when libsndfile reports an error (e.g. disk full). */
    bool close(std::string& error);

private:
    SNDFILE* file = nullptr;
    SF_INFO info{};
    std::string name;
};

} // namespace qfbtools
