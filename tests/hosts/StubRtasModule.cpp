// A small RTAS module for the host's own tests, written straight against the routine table with
// no library behind it: one group, a mono and a stereo type, processes with a gain control
// (0..2, default 1) and a master bypass, one controls chunk 'elck' of the gain's control value.
// STUB_MODULE_KIND selects a faulty form: 1 a group factory that gives no group, 2 a creator that
// gives no process.

#include "platform/rtaslib/HostRoutines.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <type_traits>

#ifndef STUB_MODULE_KIND
// Zero keeps both special forms off. The build may define 1, tested in NewMachOPlugIn, or 2,
// tested in newProcess.
#define STUB_MODULE_KIND 0
#endif

namespace
{

// Packs four characters with the first in the top byte, so "elck" gives 0x656c636b. The array of 5
// includes the terminator, so a literal of another length does not compile. The casts to unsigned
// char keep a negative char from spreading its sign into the upper bytes.
constexpr std::uint32_t code(const char (&c)[5])
{
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(c[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(c[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(c[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c[3]));
}

constexpr std::uint32_t kManufacturer = code("Tstm");
constexpr std::uint32_t kProduct = code("tgpr");
constexpr std::uint32_t kControlsChunk = code("elck");
// Offset of the data within a chunk record; with the 4-byte gain a full record is 60 bytes.
constexpr std::int32_t kChunkHeader = 56;
// Control numbers start at 1 and also index Process::touches. Where a routine answers with a
// control number, 0 stands for no control.
constexpr std::int32_t kGain = 1;
constexpr std::int32_t kBypass = 2;
constexpr double kGainMax = 2.0;

struct Type
{
    std::uint32_t id;
    std::int32_t stem;
    std::int16_t channels;
};
// The interface numbers types from 1, so type t is kTypes[t - 1]. getChunk also finds the type
// from the channel count, so the entry at index i must have i + 1 channels.
constexpr Type kTypes[] = {{code("tgmo"), 0, 1}, {code("tgst"), 1, 2}};
constexpr std::int32_t kTypeCount = 2;
constexpr Rect kViewRect = {0, 0, 100, 200}; // top, left, bottom, right in pixels

/** The control value rule: both ends exact, rounded in between. */
std::int32_t toControl(double x)
{
    double t = x / kGainMax;
    // A NaN passes this clamp unchanged because both comparisons are false, so it has to be
    // refused before the call, as fromContinuous does.
    t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
    // The scaled value reaches 4294967295, beyond 32 bits signed, so the offset is subtracted in
    // 64 bits. 0.0 gives -2147483648, 1.0 gives 0 (2147483647.5 + 0.5 - 2147483648) and 2.0 gives
    // 2147483647.
    return static_cast<std::int32_t>(static_cast<std::int64_t>(std::floor(t * 4294967295.0 + 0.5)) -
                                     2147483648LL);
}

// Inverse of toControl up to rounding. Control value 0 gives about 1.0000000002 rather than 1,
// which becomes exactly 1.0f when render converts it to float, so the default gain leaves samples
// unchanged.
double fromControl(std::int32_t v)
{
    return kGainMax * (static_cast<double>(v) + 2147483648.0) / 4294967295.0;
}

// The state behind one handle. The gain is kept as a control value, not as a factor, so that
// chunks store and compare it exactly; bypass is kept at 0 or 1.
struct Process
{
    int channels = 1;
    bool variable = false;
    double rate = 44100.0;
    std::int32_t gain = toControl(1.0);
    std::int32_t bypass = 0;
    // Open touches per control, indexed by control number; slot 0 is unused.
    int touches[3] = {};
    // A copy of the host's callback table, meaningful only while connected is true.
    QfbRtasHostCallbacks host{};
    bool connected = false;
    CGrafPtr port = nullptr;
};

// The pointer itself is kept, not a copy, so the bundle structure must stay valid until
// CloseMachOPlugIn has called its release.
const QfbRtasBundle* gBundle = nullptr;
// True between a successful NewMachOPlugIn and CloseMachOPlugIn. Each routine in the table answers
// QFB_RTAS_ERR_NO_GROUP while it is false.
bool gGroup = false;
// Owns the processes; erasing an entry frees its Process.
std::map<std::uint32_t, std::unique_ptr<Process>> gProcesses;
// Starts at 1 because idle accepts 0 as a handle without a process. Closing the module does not
// reset it, so handles from before a close are not given out again after a reopen.
std::uint32_t gNextHandle = 1;

// Writes a length byte followed by text, choosing the first newline-separated alternative that
// fits the limit, so lists run from long to short. With "Test Gain Module\nTest Gain\nTG" a limit
// of 10 skips the 16-character name and gives "Test Gain"; a limit of 1 reaches "TG" and cuts it
// to "T".
std::int32_t putName(const char* list, std::int32_t limit, std::uint8_t* out, std::uint32_t size)
{
    if (out == nullptr || size < 1)
        return QFB_RTAS_ERR_BAD_ARGUMENT;
    // The length is stored in one byte, hence the ceiling of 255.
    limit = limit < 0 ? 0 : (limit > 255 ? 255 : limit);
    std::string chosen;
    std::string rest = list;
    for (;;)
    {
        const std::size_t end = rest.find('\n');
        chosen = rest.substr(0, end);
        // The last alternative is taken even when it is too long; the lines below shorten it.
        if (chosen.size() <= static_cast<std::size_t>(limit) || end == std::string::npos)
            break;
        rest = rest.substr(end + 1);
    }
    std::size_t n = std::min<std::size_t>(chosen.size(), static_cast<std::size_t>(limit));
    // One byte of the buffer is taken by the length; size is at least 1 here, so the subtraction
    // cannot wrap.
    n = std::min<std::size_t>(n, size - 1);
    out[0] = static_cast<std::uint8_t>(n);
    std::memcpy(out + 1, chosen.data(), n);
    // The terminating zero is a convenience written only when there is room; the length byte is
    // what defines the text.
    if (n + 1 < size)
        out[n + 1] = 0;
    return QFB_RTAS_OK;
}

bool validType(std::int32_t t)
{
    return gGroup && t >= 1 && t <= kTypeCount;
}

Process* find(std::uint32_t handle)
{
    const auto it = gProcesses.find(handle);
    return it == gProcesses.end() ? nullptr : it->second.get();
}

// Returns from the function that uses it, so it belongs only in functions that return a status.
#define GROUP_OR_FAIL()                                                                            \
    if (!gGroup)                                                                                   \
    return QFB_RTAS_ERR_NO_GROUP

// The group is tested first because validType is also false without one; a closed module then
// answers "no group" instead of "unknown type".
#define TYPE_OR_FAIL(t)                                                                            \
    GROUP_OR_FAIL();                                                                               \
    if (!validType(t))                                                                             \
    return QFB_RTAS_ERR_UNKNOWN_TYPE

// Declares p in the caller's scope, so it must stand as a statement of its own in the function
// body. The handle is thereby checked before the arguments that follow.
#define PROCESS_OR_FAIL(p, handle)                                                                 \
    GROUP_OR_FAIL();                                                                               \
    Process* p = find(handle);                                                                     \
    if (p == nullptr)                                                                              \
    return QFB_RTAS_ERR_UNKNOWN_PROCESS

#define CONTROL_OR_FAIL(c)                                                                         \
    if ((c) != kGain && (c) != kBypass)                                                            \
    return QFB_RTAS_ERR_UNKNOWN_CONTROL

/** Writes one answer through the host's pointer, converted to its type; a null pointer is
 * refused. */
template <typename T> std::int32_t put(T* out, typename std::common_type<T>::type value)
{
    // T is deduced from the pointer alone, since common_type keeps the value out of deduction.
    // That lets delayShort pass a plain 0 with a 16-bit pointer.
    if (out == nullptr)
        return QFB_RTAS_ERR_BAD_ARGUMENT;
    *out = value;
    return QFB_RTAS_OK;
}

// The bottom and right edges are outside: v = 99, h = 199 is the last pixel inside.
bool insideView(Point where)
{
    return where.v >= kViewRect.top && where.v < kViewRect.bottom && where.h >= kViewRect.left &&
           where.h < kViewRect.right;
}

// A control other than the gain is treated as the bypass, so callers check the number first.
// Positive values mean on, zero and negative ones off, the same rule valueText uses.
void apply(Process& p, std::int32_t control, std::int32_t value)
{
    if (control == kGain)
        p.gain = value;
    else
        p.bypass = value > 0 ? 1 : 0;
}

// Stores the high byte first whatever the machine's byte order; 2147483647 becomes 7F FF FF FF.
void writeBig(std::uint8_t* at, std::int32_t v)
{
    const auto u = static_cast<std::uint32_t>(v);
    at[0] = static_cast<std::uint8_t>(u >> 24);
    at[1] = static_cast<std::uint8_t>(u >> 16);
    at[2] = static_cast<std::uint8_t>(u >> 8);
    at[3] = static_cast<std::uint8_t>(u);
}

std::int32_t readBig(const std::uint8_t* at)
{
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(at[0]) << 24) |
                                     (static_cast<std::uint32_t>(at[1]) << 16) |
                                     (static_cast<std::uint32_t>(at[2]) << 8) | at[3]);
}

// Header fields are in the machine's own byte order, unlike the gain value behind them. memcpy
// allows a record at an unaligned address.
std::int32_t field(const std::uint8_t* chunk, int offset)
{
    std::int32_t v = 0;
    std::memcpy(&v, chunk + offset, sizeof v);
    return v;
}

/** The gain stored in a chunk record, after the checks every reader makes; a status. A record
 * whose size field lies outside 56 .. `bytes`, or which holds no value, leaves `gain` alone and is
 * answered with success, as the library answers it. */
std::int32_t readChunk(std::uint32_t id, const void* chunk, std::int32_t bytes, std::int32_t& gain)
{
    if (chunk == nullptr)
        return QFB_RTAS_ERR_BAD_ARGUMENT;
    if (id != kControlsChunk)
        return QFB_RTAS_ERR_CHUNK;
    // Must come before the header is read, since a shorter buffer does not hold the fields used
    // below.
    if (bytes < kChunkHeader)
        return QFB_RTAS_OK;
    const auto* c = static_cast<const std::uint8_t*>(chunk);
    const std::int32_t size = field(c, 0);
    if (size < kChunkHeader || size > bytes)
        return QFB_RTAS_OK;
    // The type ID at offset 16 is not looked at, so a record saved by the mono type can be
    // restored into the stereo one.
    if (static_cast<std::uint32_t>(field(c, 8)) != kManufacturer ||
        static_cast<std::uint32_t>(field(c, 12)) != kProduct)
        return QFB_RTAS_ERR_CHUNK;
    // A record of 56 to 59 bytes is accepted but has no complete value.
    if (size >= kChunkHeader + 4)
        gain = readBig(c + kChunkHeader);
    return QFB_RTAS_OK;
}

std::int32_t manufacturerName(std::int32_t limit, std::uint8_t* out, std::uint32_t size)
{
    GROUP_OR_FAIL();
    // The newline at the end adds an empty last alternative: a limit below 4 gives an empty name,
    // not a shortened "Tstm".
    return putName("Test Module Maker\nTstm\n", limit, out, size);
}
std::int32_t plugInName(std::int32_t limit, std::uint8_t* out, std::uint32_t size)
{
    GROUP_OR_FAIL();
    return putName("Test Gain Module\nTest Gain\nTG", limit, out, size);
}
std::int32_t manufacturerID(std::uint32_t* id)
{
    GROUP_OR_FAIL();
    return put(id, kManufacturer);
}
std::int32_t plugInVersion(std::int32_t* version)
{
    GROUP_OR_FAIL();
    return put(version, 3);
}
std::int32_t countTypes(std::int32_t* count)
{
    GROUP_OR_FAIL();
    return put(count, kTypeCount);
}
std::int32_t typeName(std::int32_t t, std::int32_t limit, std::uint8_t* out, std::uint32_t size)
{
    TYPE_OR_FAIL(t);
    return putName(t == 1 ? "Test Gain Mono\nGain Mono\nGM" : "Test Gain Stereo\nGain St\nGS",
                   limit, out, size);
}
std::int32_t typeIDs(std::int32_t t, std::uint32_t* type, std::uint32_t* product,
                     std::uint32_t* relation)
{
    TYPE_OR_FAIL(t);
    if (type == nullptr || product == nullptr || relation == nullptr)
        return QFB_RTAS_ERR_BAD_ARGUMENT;
    *type = kTypes[t - 1].id;
    *product = kProduct;
    *relation = kProduct;
    return QFB_RTAS_OK;
}
std::int32_t gestalt(std::int32_t t, std::int32_t selector, std::int32_t* answer)
{
    TYPE_OR_FAIL(t);
    if (answer == nullptr)
        return QFB_RTAS_ERR_BAD_ARGUMENT;
    switch (selector)
    {
    case 7:
    case 8:
    case 14:
    case 29:
    case 48:
        *answer = 1;
        break;
    case 21:
        *answer = 2;
        break;
    case 32:
        *answer = 6;
        break;
    // An unlisted selector is answered with 0 and success, not with an error.
    default:
        *answer = 0;
    }
    return QFB_RTAS_OK;
}
std::int32_t stemFormats(std::int32_t t, std::int32_t* in, std::int32_t* out, std::int32_t* third)
{
    TYPE_OR_FAIL(t);
    if (in == nullptr || out == nullptr || third == nullptr)
        return QFB_RTAS_ERR_BAD_ARGUMENT;
    *in = kTypes[t - 1].stem;
    *out = kTypes[t - 1].stem;
    *third = 0;
    return QFB_RTAS_OK;
}
std::int32_t channelCounts(std::int32_t t, std::int16_t* in, std::int16_t* out)
{
    TYPE_OR_FAIL(t);
    if (in == nullptr || out == nullptr)
        return QFB_RTAS_ERR_BAD_ARGUMENT;
    *in = kTypes[t - 1].channels;
    *out = kTypes[t - 1].channels;
    return QFB_RTAS_OK;
}
std::int32_t bypassable(std::int32_t t, std::uint32_t* categories)
{
    TYPE_OR_FAIL(t);
    // A bit mask; bypassForCategory tests the same bit.
    return put(categories, 2);
}

std::int32_t newProcess(std::int32_t t, std::uint32_t /*flags*/, const QfbRtasHostCallbacks* host,
                        std::uint32_t* handle)
{
    TYPE_OR_FAIL(t);
    if (handle == nullptr)
        return QFB_RTAS_ERR_BAD_ARGUMENT;
    // Refuses after the argument checks but before a process is made, so no handle is used up.
    if (STUB_MODULE_KIND == 2)
        return QFB_RTAS_ERR_NO_PROCESS;
    auto p = std::make_unique<Process>();
    p->channels = kTypes[t - 1].channels;
    if (host != nullptr)
    {
        // Copied, so the host's structure need not outlive this call; what its context points to
        // must, because later callbacks use it.
        p->host = *host;
        p->connected = true;
        std::int32_t answer = 0;
        // Without a host, without askHost, or with an answer other than 1, the process takes fixed
        // blocks of 32 frames. The question names the handle about to be given, which is not in
        // the map yet, so a routine called with it from inside askHost finds no process.
        p->variable = host->askHost != nullptr &&
                      host->askHost(host->context, gNextHandle, QFB_RTAS_SELECTOR_VARIABLE_BLOCKS,
                                    &answer) == 0 &&
                      answer == 1;
    }
    *handle = gNextHandle;
    gProcesses[gNextHandle++] = std::move(p);
    return QFB_RTAS_OK;
}
std::int32_t destroyProcess(std::uint32_t handle, std::int32_t base)
{
    PROCESS_OR_FAIL(p, handle);
    // Checked before the erase, so a bad base leaves the process alive.
    if (base < QFB_RTAS_BASE_PROCESS || base > QFB_RTAS_BASE_EFFECT_PROCESS_RTAS)
        return QFB_RTAS_ERR_BAD_ARGUMENT;
    gProcesses.erase(handle);
    return QFB_RTAS_OK;
}
std::int32_t setSampleRate(std::uint32_t handle, double rate)
{
    PROCESS_OR_FAIL(p, handle);
    // Written as a negation so that NaN is refused along with zero and negative rates.
    if (!(rate > 0.0))
        return QFB_RTAS_ERR_BAD_ARGUMENT;
    p->rate = rate;
    return QFB_RTAS_OK;
}
std::int32_t blockMode(std::uint32_t handle, std::int32_t* variable)
{
    PROCESS_OR_FAIL(p, handle);
    return put(variable, p->variable ? 1 : 0);
}
std::int32_t render(std::uint32_t handle, const float* const* in, std::int32_t numIn,
                    float* const* out, std::int32_t numOut, std::int32_t frames)
{
    PROCESS_OR_FAIL(p, handle);
    if (in == nullptr || out == nullptr)
        return QFB_RTAS_ERR_BAD_ARGUMENT;
    if (numIn != p->channels || numOut != p->channels)
        return QFB_RTAS_ERR_CHANNELS;
    // In fixed mode anything but 32 frames is refused, including 0; in variable mode 0 frames
    // succeed and write nothing.
    if (frames < 0 || (!p->variable && frames != 32))
        return QFB_RTAS_ERR_BLOCK_LENGTH;
    // Read once per call, so the factor is the same for the whole block.
    const auto g = static_cast<float>(fromControl(p->gain));
    for (int c = 0; c < p->channels; ++c)
    {
        // Tested channel by channel: when the second pointer is null, the first channel has
        // already been written.
        if (in[c] == nullptr || out[c] == nullptr)
            return QFB_RTAS_ERR_BAD_ARGUMENT;
        // Each sample is read before the same index is written, so a channel may be processed in
        // place. Bypass copies the input without multiplying.
        for (std::int32_t i = 0; i < frames; ++i)
            out[c][i] = p->bypass != 0 ? in[c][i] : in[c][i] * g;
    }
    return QFB_RTAS_OK;
}
std::int32_t delay(std::uint32_t handle, std::int32_t* samples)
{
    PROCESS_OR_FAIL(p, handle);
    return put(samples, 0);
}
std::int32_t delayShort(std::uint32_t handle, std::int16_t* samples)
{
    PROCESS_OR_FAIL(p, handle);
    return put(samples, 0);
}
std::int32_t countMeters(std::uint32_t handle, std::int32_t* count)
{
    PROCESS_OR_FAIL(p, handle);
    return put(count, 0);
}
std::int32_t meters(std::uint32_t handle, std::int32_t* /*values*/, std::uint8_t* /*clipped*/,
                    std::int32_t count)
{
    PROCESS_OR_FAIL(p, handle);
    // Agrees with countMeters: there are none, so only a request for 0 succeeds.
    return count == 0 ? QFB_RTAS_OK : QFB_RTAS_ERR_BAD_ARGUMENT;
}
std::int32_t bypassForCategory(std::uint32_t handle, std::uint32_t category, std::int32_t* control)
{
    PROCESS_OR_FAIL(p, handle);
    // Other categories get 0, no control, with success.
    return put(control, (category & 2U) != 0 ? kBypass : 0);
}

std::int32_t countControls(std::uint32_t handle, std::int32_t* count)
{
    PROCESS_OR_FAIL(p, handle);
    return put(count, 2);
}
std::int32_t masterBypass(std::uint32_t handle, std::int32_t* control)
{
    PROCESS_OR_FAIL(p, handle);
    return put(control, kBypass);
}
std::int32_t controlInfo(std::uint32_t handle, std::int32_t c, QfbRtasControlInfo* info)
{
    PROCESS_OR_FAIL(p, handle);
    CONTROL_OR_FAIL(c);
    // The caller fills in structSize beforehand; a larger structure than this one is accepted.
    if (info == nullptr || info->structSize < sizeof(QfbRtasControlInfo))
        return QFB_RTAS_ERR_BAD_ARGUMENT;
    const bool gain = c == kGain;
    info->id = gain ? code("gain") : code("bypa");
    info->kind = gain ? QFB_RTAS_CONTROL_CONTINUOUS : QFB_RTAS_CONTROL_DISCRETE;
    // 0 to 2 in steps of 0.001 makes 2001 values, matching the three decimals of valueText.
    info->numSteps = gain ? 2001 : 2;
    info->isAutomatable = 1;
    info->defaultValue = gain ? toControl(1.0) : 0;
    info->minimum = 0.0;
    info->maximum = gain ? kGainMax : 0.0;
    return QFB_RTAS_OK;
}
std::int32_t controlName(std::uint32_t handle, std::int32_t c, std::int32_t limit,
                         std::uint8_t* out, std::uint32_t size)
{
    PROCESS_OR_FAIL(p, handle);
    CONTROL_OR_FAIL(c);
    return putName(c == kGain ? "Gain\nG" : "Master Bypass\nBypass\nByp", limit, out, size);
}
std::int32_t valueText(std::uint32_t handle, std::int32_t c, std::int32_t value, std::int32_t limit,
                       std::uint8_t* out, std::uint32_t size)
{
    // Formats the value passed in, not the current one; a gain value of 0 reads "1.000".
    PROCESS_OR_FAIL(p, handle);
    CONTROL_OR_FAIL(c);
    char text[32];
    if (c == kGain)
        std::snprintf(text, sizeof text, "%.3f", fromControl(value));
    else
        std::snprintf(text, sizeof text, "%s", value > 0 ? "On" : "Off");
    return putName(text, limit, out, size);
}
std::int32_t controlValue(std::uint32_t handle, std::int32_t c, std::int32_t* value)
{
    PROCESS_OR_FAIL(p, handle);
    CONTROL_OR_FAIL(c);
    return put(value, c == kGain ? p->gain : p->bypass);
}
std::int32_t controlDefault(std::uint32_t handle, std::int32_t c, std::int32_t* value)
{
    PROCESS_OR_FAIL(p, handle);
    CONTROL_OR_FAIL(c);
    return put(value, c == kGain ? toControl(1.0) : 0);
}
std::int32_t setControl(std::uint32_t handle, std::int32_t c, std::int32_t value)
{
    PROCESS_OR_FAIL(p, handle);
    CONTROL_OR_FAIL(c);
    // Changes the value without calling the host back, unlike touch.
    apply(*p, c, value);
    return QFB_RTAS_OK;
}
std::int32_t fromContinuous(std::uint32_t handle, std::int32_t c, double x, std::int32_t* value)
{
    PROCESS_OR_FAIL(p, handle);
    CONTROL_OR_FAIL(c);
    // toControl cannot clamp a NaN, and converting one to an integer is undefined.
    if (std::isnan(x))
        return QFB_RTAS_ERR_BAD_ARGUMENT;
    // The bypass value is truncated, so 0.9 gives 0 and 1.0 gives 1.
    return put(value, c == kGain ? toControl(x) : static_cast<std::int32_t>(x));
}
std::int32_t toContinuous(std::uint32_t handle, std::int32_t c, std::int32_t value, double* x)
{
    PROCESS_OR_FAIL(p, handle);
    CONTROL_OR_FAIL(c);
    return put(x, c == kGain ? fromControl(value) : value);
}
// The stub's own user interface: a touch of the gain asks its host for the value 0.5.
std::int32_t touch(std::uint32_t handle, std::int32_t c)
{
    PROCESS_OR_FAIL(p, handle);
    CONTROL_OR_FAIL(c);
    // Touches nest: the count rises on each call, but the host hears of the first one only.
    if (p->touches[c]++ == 0 && p->connected && p->host.controlTouched != nullptr)
        p->host.controlTouched(p->host.context, handle, c);
    // Sent on every touch of the gain, after the touch notice. 0.5 is control value -1073741824.
    if (c == kGain && p->connected && p->host.controlValueRequested != nullptr)
        p->host.controlValueRequested(p->host.context, handle, c, toControl(0.5));
    // Set with or without a host, and after the callback, so it replaces a gain the host sets from
    // inside it.
    if (c == kGain)
        p->gain = toControl(0.5);
    return QFB_RTAS_OK;
}
std::int32_t release(std::uint32_t handle, std::int32_t c)
{
    PROCESS_OR_FAIL(p, handle);
    CONTROL_OR_FAIL(c);
    // The order of the tests matters: the count drops only when above 0, and the host is told only
    // when it reaches 0. Two touches and two releases give one notice of each kind; a further
    // release succeeds and does nothing.
    if (p->touches[c] > 0 && --p->touches[c] == 0 && p->connected &&
        p->host.controlReleased != nullptr)
        p->host.controlReleased(p->host.context, handle, c);
    return QFB_RTAS_OK;
}

std::int32_t countChunks(std::uint32_t handle, std::int32_t* count)
{
    PROCESS_OR_FAIL(p, handle);
    return put(count, 1);
}
std::int32_t chunkID(std::uint32_t handle, std::int32_t index, std::uint32_t* id)
{
    PROCESS_OR_FAIL(p, handle);
    if (id == nullptr)
        return QFB_RTAS_ERR_BAD_ARGUMENT;
    *id = index == 1 ? kControlsChunk : code("    ");
    // Chunk indices start at 1. For another index the ID has already been set to four spaces when
    // the error is returned.
    return index == 1 ? QFB_RTAS_OK : QFB_RTAS_ERR_CHUNK;
}
std::int32_t chunkName(std::uint32_t handle, std::uint32_t id, std::int32_t limit,
                       std::uint8_t* out, std::uint32_t size)
{
    PROCESS_OR_FAIL(p, handle);
    if (id != kControlsChunk)
        return QFB_RTAS_ERR_CHUNK;
    return putName("Complete Controls State", limit, out, size);
}
std::int32_t chunkSize(std::uint32_t handle, std::uint32_t id, std::int32_t* size)
{
    PROCESS_OR_FAIL(p, handle);
    if (size == nullptr)
        return QFB_RTAS_ERR_BAD_ARGUMENT;
    if (id != kControlsChunk)
        return QFB_RTAS_ERR_CHUNK;
    *size = kChunkHeader + 4;
    return QFB_RTAS_OK;
}
std::int32_t getChunk(std::uint32_t handle, std::uint32_t id, void* buffer, std::int32_t bytes)
{
    PROCESS_OR_FAIL(p, handle);
    if (buffer == nullptr)
        return QFB_RTAS_ERR_BAD_ARGUMENT;
    if (id != kControlsChunk)
        return QFB_RTAS_ERR_CHUNK;
    // Tested before the first write, so a short buffer is left untouched. The 60 bytes are what
    // chunkSize reports.
    if (bytes < kChunkHeader + 4)
        return QFB_RTAS_ERR_BUFFER_TOO_SMALL;
    auto* c = static_cast<std::uint8_t*>(buffer);
    // Clears the gap after the name (bytes 47 to 55), so equal gains in the same type give
    // identical records.
    std::memset(c, 0, kChunkHeader + 4);
    // Six 4-byte fields filling bytes 0 to 23: record size, version, manufacturer, product, type
    // and chunk ID. readChunk finds them at these offsets.
    const std::int32_t header[] = {kChunkHeader + 4,
                                   3,
                                   static_cast<std::int32_t>(kManufacturer),
                                   static_cast<std::int32_t>(kProduct),
                                   static_cast<std::int32_t>(kTypes[p->channels - 1].id),
                                   static_cast<std::int32_t>(kControlsChunk)};
    std::memcpy(c, header, sizeof header);
    // 23 characters without a terminator; the cleared byte after them ends the text.
    std::memcpy(c + 24, "Complete Controls State", 23);
    // The gain is the only control stored; the bypass is not part of the record.
    writeBig(c + kChunkHeader, p->gain);
    return QFB_RTAS_OK;
}
std::int32_t setChunk(std::uint32_t handle, std::uint32_t id, const void* chunk, std::int32_t bytes)
{
    PROCESS_OR_FAIL(p, handle);
    // Starting from the current gain makes a record without a value a successful restore that
    // changes nothing.
    std::int32_t gain = p->gain;
    const std::int32_t status = readChunk(id, chunk, bytes, gain);
    if (status == QFB_RTAS_OK)
        p->gain = gain;
    return status;
}
std::int32_t compareChunk(std::uint32_t handle, std::uint32_t id, const void* chunk,
                          std::int32_t bytes, std::int32_t* isEqual)
{
    PROCESS_OR_FAIL(p, handle);
    if (isEqual == nullptr)
        return QFB_RTAS_ERR_BAD_ARGUMENT;
    // For the same reason a record without a value compares as equal. When the record is refused,
    // isEqual is not written.
    std::int32_t gain = p->gain;
    const std::int32_t status = readChunk(id, chunk, bytes, gain);
    if (status == QFB_RTAS_OK)
        *isEqual = gain == p->gain ? 1 : 0;
    return status;
}

std::int32_t viewRect(std::uint32_t handle, Rect* rect)
{
    PROCESS_OR_FAIL(p, handle);
    return put(rect, kViewRect);
}
std::int32_t setPort(std::uint32_t handle, CGrafPtr port)
{
    PROCESS_OR_FAIL(p, handle);
    p->port = port;
    return QFB_RTAS_OK;
}
std::int32_t drawView(std::uint32_t handle, const Rect* /*area*/)
{
    PROCESS_OR_FAIL(p, handle);
    // Paints nothing; it reports whether the stored port leads to a window, so setPort has to come
    // first.
    return GetWindowFromPort(p->port) != nullptr ? QFB_RTAS_OK : QFB_RTAS_ERR_BAD_ARGUMENT;
}
// A click inside the view toggles the bypass on the mouse down.
std::int32_t clickView(std::uint32_t handle, std::int32_t kind, Point where,
                       std::uint16_t /*modifiers*/)
{
    PROCESS_OR_FAIL(p, handle);
    if (GetWindowFromPort(p->port) == nullptr)
        return QFB_RTAS_ERR_BAD_ARGUMENT;
    // Relies on bypass being 0 or 1, which apply ensures. A click outside the view, or another
    // kind of event, succeeds without a change.
    if (kind == QFB_RTAS_MOUSE_DOWN && insideView(where))
        p->bypass = 1 - p->bypass;
    return QFB_RTAS_OK;
}
std::int32_t setCursor(std::uint32_t handle, Point /*where*/)
{
    PROCESS_OR_FAIL(p, handle);
    return QFB_RTAS_OK;
}
std::int32_t chooseControl(std::uint32_t handle, Point where, std::int32_t* control)
{
    PROCESS_OR_FAIL(p, handle);
    // Names the bypass over the same area in which clickView toggles it.
    return put(control, insideView(where) ? kBypass : 0);
}
std::int32_t highlight(std::uint32_t handle, std::int32_t c, std::int16_t /*on*/,
                       std::int16_t /*colour*/)
{
    PROCESS_OR_FAIL(p, handle);
    CONTROL_OR_FAIL(c);
    return QFB_RTAS_OK;
}
std::int32_t idle(std::uint32_t handle)
{
    GROUP_OR_FAIL();
    // Handle 0 is accepted as an idle call for no particular process.
    return handle == 0 || find(handle) != nullptr ? QFB_RTAS_OK : QFB_RTAS_ERR_UNKNOWN_PROCESS;
}

// Filled by position, so the order must follow the fields of QfbRtasHostRoutines. Entries with the
// same signature, such as countMeters and countControls, could be swapped without a compile error.
const QfbRtasHostRoutines kRoutines = {
    QFB_RTAS_ROUTINES_VERSION,
    sizeof(QfbRtasHostRoutines),
    manufacturerName,
    plugInName,
    manufacturerID,
    plugInVersion,
    countTypes,
    typeName,
    typeIDs,
    gestalt,
    stemFormats,
    channelCounts,
    bypassable,
    newProcess,
    destroyProcess,
    setSampleRate,
    blockMode,
    render,
    delay,
    delayShort,
    countMeters,
    meters,
    bypassForCategory,
    countControls,
    masterBypass,
    controlInfo,
    controlName,
    valueText,
    controlValue,
    controlDefault,
    setControl,
    fromContinuous,
    toContinuous,
    touch,
    release,
    countChunks,
    chunkID,
    chunkName,
    chunkSize,
    getChunk,
    setChunk,
    compareChunk,
    viewRect,
    setPort,
    drawView,
    clickView,
    setCursor,
    chooseControl,
    highlight,
    idle,
};

} // namespace

// C linkage keeps the three exported names unmangled, so they can be looked up by name.
extern "C"
{

    __attribute__((visibility("default"))) std::int32_t NewMachOPlugIn(const QfbRtasBundle* bundle)
    {
        // A second call while open succeeds without another retain, which keeps retain and release
        // paired.
        if (gGroup)
            return QFB_RTAS_OK;
        if (bundle == nullptr || bundle->structSize < sizeof(QfbRtasBundle))
            return QFB_RTAS_ERR_BAD_ARGUMENT;
        if (bundle->retain != nullptr)
            bundle->retain(bundle->context);
        gBundle = bundle;
        if (STUB_MODULE_KIND == 1)
        {
            // Gives back the retain made above, so this failed start leaves nothing held.
            if (bundle->release != nullptr)
                bundle->release(bundle->context);
            gBundle = nullptr;
            return QFB_RTAS_ERR_NO_GROUP;
        }
        gGroup = true;
        return QFB_RTAS_OK;
    }

    __attribute__((visibility("default"))) std::int32_t CloseMachOPlugIn()
    {
        // Closing a module that is not open succeeds, so a repeated close does not release the
        // bundle twice.
        if (!gGroup)
            return QFB_RTAS_OK;
        // The processes go first, while the bundle is still retained.
        gProcesses.clear();
        gGroup = false;
        if (gBundle != nullptr && gBundle->release != nullptr)
            gBundle->release(gBundle->context);
        gBundle = nullptr;
        return QFB_RTAS_OK;
    }

    __attribute__((visibility("default"))) std::int32_t
    PI_GetRoutineDescriptor(std::uint32_t version, const QfbRtasHostRoutines** routines)
    {
        if (routines == nullptr)
            return QFB_RTAS_ERR_BAD_ARGUMENT;
        // Needs no open group, so the table can be fetched before NewMachOPlugIn. On another
        // version the caller's pointer is left as it was.
        if (version != QFB_RTAS_ROUTINES_VERSION)
            return QFB_RTAS_ERR_VERSION;
        *routines = &kRoutines;
        return QFB_RTAS_OK;
    }

} // extern "C"
