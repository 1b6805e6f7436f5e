/*
 * Loads a plug-in module from a shared library and drives it through its C routine table, as a
 * host would, so that tests can call it with C++ types. Module resolves three entry points and
 * fetches the routine table; Process makes one instance from that table and addresses it by id in
 * each later call. Queries throw HostError on a bad status, while most calls that act on an
 * instance return the status for the test to judge. The module calls back through static functions
 * whose context pointer leads to the Module or Process. A Process has to be gone before its
 * Module, whose destructor unloads the code.
 */
#include "tests/hosts/RtasHost.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

namespace rtashost
{
namespace
{

constexpr std::size_t kNameBufferSize = 257; // length byte, 255 characters, terminator

// Turns a failing status into an exception that carries it, for calls whose result is useless
// after a failure. `step` names the routine in the message, as in "getChunk answered -1".
void check(std::int32_t status, const char* step)
{
    if (status != QFB_RTAS_OK)
    {
        throw HostError(std::string(step) + " answered " + std::to_string(status), status);
    }
}

// Guards every routine table entry before it is called, so that a null entry ends in a HostError
// with the routine's name instead of a jump to address 0. The status is 0 because the module
// answered nothing.
template <typename Routine> Routine present(Routine routine, const char* name)
{
    if (routine == nullptr)
    {
        throw HostError(std::string("the module's table has no ") + name, 0);
    }
    return routine;
}

/** Calls a routine that answers one value through its last argument, after `args`; throws
 * HostError when the routine is missing or answers a status other than 0. */
template <typename Value, typename Routine, typename... Args>
Value answer(Routine routine, const char* step, Args... args)
{
    const Routine call = present(routine, step);
    // Zeroed first, so a routine that answers 0 without writing its result yields zero rather than
    // leftover stack contents.
    Value value{};
    check(call(args..., &value), step);
    return value;
}

/** Calls a name routine with `args`, then a full-size buffer and its size, and returns the text;
 * throws HostError as `answer` does. */
template <typename Routine, typename... Args>
std::string name(Routine routine, const char* step, Args... args)
{
    const Routine call = present(routine, step);
    std::uint8_t buffer[kNameBufferSize] = {};
    // The full 257 bytes are offered whatever `limit` is among `args`, so a text longer than the
    // limit reaches the test uncut.
    check(call(args..., buffer, static_cast<std::uint32_t>(sizeof buffer)), step);
    return fromPascal(buffer);
}

/** The bytes of a chunk record to hand a module: an empty vector may have no storage, so the
 * module then gets a valid pointer to 0 bytes. */
const std::uint8_t* recordBytes(const std::vector<std::uint8_t>& bytes)
{
    // Static, because the returned pointer has to stay valid after this function returns.
    static const std::uint8_t none = 0;
    return bytes.empty() ? &none : bytes.data();
}

} // namespace

// `code` holds the status the module answered, or 0 when the failure came without one, such as a
// library that did not load.
HostError::HostError(const std::string& what, std::int32_t status)
    : std::runtime_error(what), code(status)
{
}

// Reads a length byte followed by that many characters: the bytes 3, 'a', 'b', 'c' give "abc". No
// terminator is needed and zero bytes inside the text are kept, but `text` must not be null and
// must hold 1 + text[0] bytes.
std::string fromPascal(const std::uint8_t* text)
{
    return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}

// Shows a code as four characters, highest byte first, and as hex, with a dot for each byte
// outside printable ASCII: 0x41420043 becomes 'AB.C' (0x41420043). The hex part keeps codes apart
// that look alike once dots are put in.
std::string fourCharText(std::uint32_t code)
{
    std::string text = "'";
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        const auto c = static_cast<char>((code >> shift) & 0xffU);
        // Bytes from 0x80 up become dots whether char is signed or not: they are negative in one
        // case and above 0x7f in the other.
        text += (c >= 0x20 && c < 0x7f) ? c : '.';
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08x", static_cast<unsigned>(code));
    return text + "' (" + hex + ")";
}

WindowStandIn::WindowStandIn(Rect bounds)
{
    record.structSize = sizeof record;
    record.bounds = bounds;
    // `graf` points into this same object, so it is usable only while the object lives and stays
    // at its address.
    graf.window = &record;
}

Module::Module(const std::string& path)
{
    // A path without a slash would be searched for in the loader's folders; name the file itself.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW makes an unresolved function symbol fail here, with a reason, rather than at its
    // first call in mid-test. RTLD_LOCAL keeps the module's symbols from satisfying those of
    // libraries loaded later.
    library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
    {
        const char* reason = dlerror();
        throw HostError("cannot load " + path + ": " + (reason ? reason : "unknown reason"), 0);
    }
    newEntry = reinterpret_cast<QfbRtasNewMachOPlugInProc>(dlsym(library, "NewMachOPlugIn"));
    closeEntry = reinterpret_cast<QfbRtasCloseMachOPlugInProc>(dlsym(library, "CloseMachOPlugIn"));
    descriptorEntry = reinterpret_cast<QfbRtasGetRoutineDescriptorProc>(
        dlsym(library, "PI_GetRoutineDescriptor"));
    if (newEntry == nullptr || closeEntry == nullptr || descriptorEntry == nullptr)
    {
        // The destructor does not run for an object whose constructor throws, so the library has
        // to be released here.
        dlclose(library);
        library = nullptr;
        throw HostError(path + " is not an RTAS module: it lacks NewMachOPlugIn, "
                               "CloseMachOPlugIn or PI_GetRoutineDescriptor",
                        0);
    }
    bundle.structSize = sizeof bundle;
    // The module receives this address with the bundle and hands it back in retain and release, so
    // the Module must stay where it was built while the module can still call them.
    bundle.context = this;
    bundle.retain = &Module::retainBundle;
    bundle.release = &Module::releaseBundle;
}

// An open module is closed first, because closeEntry points into the library that dlclose may
// unmap.
Module::~Module()
{
    if (opened)
    {
        close();
    }
    dlclose(library);
}

// Retains and releases are counted separately, so a test can compare the two and also see how
// often each was called. Nothing is freed when they balance.
void Module::retainBundle(void* context)
{
    ++static_cast<Module*>(context)->retainCount;
}

void Module::releaseBundle(void* context)
{
    ++static_cast<Module*>(context)->releaseCount;
}

// May be called repeatedly. The resource path is stored as a pointer, not copied, so the caller's
// string has to last as long as the module may read it from the bundle.
std::int32_t Module::open(const char* resourcePath)
{
    bundle.resourcePath = resourcePath;
    const std::int32_t status = newEntry(&bundle);
    // A failed second open does not clear the mark of an earlier success, so the destructor still
    // closes the module.
    opened = opened || status == QFB_RTAS_OK;
    return status;
}

std::int32_t Module::close()
{
    // Cleared before the call and whatever it answers, so the destructor does not close a second
    // time after an explicit close.
    opened = false;
    return closeEntry();
}

std::int32_t Module::routineDescriptor(std::uint32_t version,
                                       const QfbRtasHostRoutines** table) const
{
    return descriptorEntry(version, table);
}

// Fetches the table anew on each call and checks it before any entry is read. The version must
// match exactly, while a table longer than the known struct is accepted, since the known entries
// still lie within it.
const QfbRtasHostRoutines& Module::routines() const
{
    const QfbRtasHostRoutines* table = nullptr;
    check(descriptorEntry(QFB_RTAS_ROUTINES_VERSION, &table), "PI_GetRoutineDescriptor");
    if (table == nullptr || table->version != QFB_RTAS_ROUTINES_VERSION ||
        table->structSize < sizeof(QfbRtasHostRoutines))
    {
        throw HostError("the module's routine table is not of version 1 or too short", 0);
    }
    return *table;
}

std::string Module::manufacturerName(std::int32_t limit) const
{
    return name(routines().getManufacturerName, "getManufacturerName", limit);
}

std::string Module::plugInName(std::int32_t limit) const
{
    return name(routines().getPlugInName, "getPlugInName", limit);
}

std::uint32_t Module::manufacturerID() const
{
    return answer<std::uint32_t>(routines().getManufacturerID, "getManufacturerID");
}

std::int32_t Module::plugInVersion() const
{
    return answer<std::int32_t>(routines().getPlugInVersion, "getPlugInVersion");
}

std::int32_t Module::typeCount() const
{
    return answer<std::int32_t>(routines().countTypes, "countTypes");
}

std::string Module::typeName(std::int32_t type, std::int32_t limit) const
{
    return name(routines().getTypeName, "getTypeName", type, limit);
}

// Calls the routine directly because it fills three results, where `answer` handles only one.
Module::TypeIDs Module::typeIDs(std::int32_t type) const
{
    TypeIDs ids{};
    check(
        present(routines().getTypeIDs, "getTypeIDs")(type, &ids.type, &ids.product, &ids.relation),
        "getTypeIDs");
    return ids;
}

std::int32_t Module::gestalt(std::int32_t type, std::int32_t selector) const
{
    return answer<std::int32_t>(routines().getGestalt, "getGestalt", type, selector);
}

// Joins the answers of two routines, formats and channel counts; a failure of either throws, so no
// half-filled Stems is returned.
Module::Stems Module::stems(std::int32_t type) const
{
    Stems s{};
    check(present(routines().getStemFormats, "getStemFormats")(type, &s.input, &s.output, &s.third),
          "getStemFormats");
    check(present(routines().getChannelCounts, "getChannelCounts")(type, &s.inputs, &s.outputs),
          "getChannelCounts");
    return s;
}

std::uint32_t Module::bypassableCategories(std::int32_t type) const
{
    return answer<std::uint32_t>(routines().getBypassableCategories, "getBypassableCategories",
                                 type);
}

// Finds the first type with the same number of inputs and outputs. Types count from 1, which
// leaves 0 free to mean that none fits: with type 1 as 1 in, 1 out and type 2 as 2 in, 2 out,
// asking for 2 gives 2 and asking for 6 gives 0.
std::int32_t Module::typeWithChannels(int channels) const
{
    const std::int32_t count = typeCount();
    for (std::int32_t t = 1; t <= count; ++t)
    {
        const Stems s = stems(t);
        if (s.inputs == channels && s.outputs == channels)
        {
            return t;
        }
    }
    return 0;
}

Process::Process(const Module& module, std::int32_t type, const Options& optionsIn)
    : table(module.routines()), options(optionsIn)
{
    // The channel counts are kept because `render` sizes its buffer lists by them, not by what the
    // caller passes.
    const Module::Stems s = module.stems(type);
    numInputs = s.inputs;
    numOutputs = s.outputs;
    callbacks.structSize = sizeof callbacks;
    // The module may call back with this address from creation on, so a connected Process must not
    // move while its instance exists.
    callbacks.context = this;
    callbacks.askHost = &Process::askHost;
    callbacks.controlValueRequested = &Process::valueRequested;
    callbacks.controlTouched = &Process::touched;
    callbacks.controlReleased = &Process::released;
    // With `connected` off the module gets no callbacks at all, which lets a test see how it
    // behaves without a host to ask.
    check(present(table.newProcess, "newProcess")(type, options.flags,
                                                  options.connected ? &callbacks : nullptr, &id),
          "newProcess");
    // Set only after creation succeeded; if `check` throws, no destructor runs and there is no
    // instance to destroy.
    alive = true;
}

Process::~Process()
{
    if (alive)
    {
        destroy(QFB_RTAS_BASE_EFFECT_PROCESS_RTAS);
    }
}

// Reports how creation went as a status instead of an exception. A successfully made instance is
// destroyed again before the caller sees the answer.
std::int32_t Process::creationStatus(const Module& module, std::int32_t type,
                                     const Options& options)
{
    try
    {
        const Process process(module, type, options);
        return QFB_RTAS_OK;
    }
    catch (const HostError& e)
    {
        return e.status();
    }
}

std::int32_t Process::destroy(std::int32_t base)
{
    const std::int32_t status = present(table.destroyProcess, "destroyProcess")(id, base);
    // A refused destroy leaves the instance marked alive, so a test can try a wrong base and the
    // destructor still cleans up; after a success the destructor does nothing.
    alive = alive && status != QFB_RTAS_OK;
    return status;
}

// Answers the module's question about variable block sizes as the options dictate: 1 or 0 when
// `answersVariable` is set, otherwise -1 with `*answer` left untouched. Other selectors and a null
// `answer` get -1 too.
std::int32_t Process::askHost(void* context, std::uint32_t /*process*/, std::uint32_t selector,
                              std::int32_t* answer)
{
    auto* self = static_cast<Process*>(context);
    if (selector != QFB_RTAS_SELECTOR_VARIABLE_BLOCKS || answer == nullptr)
    {
        return -1;
    }
    // Counted before the options are looked at, so a question that is then refused counts as well.
    ++self->vqtaQuestions;
    if (!self->options.answersVariable)
    {
        return -1;
    }
    *answer = self->options.variableBlocks ? 1 : 0;
    return QFB_RTAS_OK;
}

// Only logs the request, in order of arrival with touches and releases. The value is not sent back
// through setControlValue here; a test that wants it applied makes that call itself.
void Process::valueRequested(void* context, std::uint32_t /*process*/, std::int32_t control,
                             std::int32_t value)
{
    static_cast<Process*>(context)->recorded.push_back(
        {HostEvent::Kind::valueRequest, control, value});
}

void Process::touched(void* context, std::uint32_t /*process*/, std::int32_t control)
{
    static_cast<Process*>(context)->recorded.push_back({HostEvent::Kind::touch, control, 0});
}

void Process::released(void* context, std::uint32_t /*process*/, std::int32_t control)
{
    static_cast<Process*>(context)->recorded.push_back({HostEvent::Kind::release, control, 0});
}

// Hands back the status unchecked, as the other setters do, so that tests can also assert
// refusals; only a missing routine throws.
std::int32_t Process::setSampleRate(double rate)
{
    return present(table.setSampleRate, "setSampleRate")(id, rate);
}

bool Process::variableBlocks() const
{
    return answer<std::int32_t>(table.getBlockMode, "getBlockMode", id) != 0;
}

// Copies the input into fresh buffers, runs one block and copies the output back. As `in` is read
// completely before `out` is replaced, both may be the same vector. A negative `frames` allocates
// nothing but reaches the module unchanged, so its refusal can be tested.
std::int32_t Process::render(const std::vector<std::vector<float>>& in,
                             std::vector<std::vector<float>>& out, std::int32_t frames)
{
    // Buffers of exactly `frames` floats each (new[] gives a distinct pointer even for 0), so
    // that the sanitizers see any access beyond the block.
    const std::size_t n = frames > 0 ? static_cast<std::size_t>(frames) : 0;
    std::vector<std::unique_ptr<float[]>> inBuffers;
    std::vector<std::unique_ptr<float[]>> outBuffers;
    std::vector<const float*> inputs;
    std::vector<float*> outputs;
    for (int c = 0; c < numInputs; ++c)
    {
        inBuffers.emplace_back(new float[n]);
        const std::size_t source = static_cast<std::size_t>(c);
        for (std::size_t i = 0; i < n; ++i)
        {
            // Absent channels and short ones are filled with silence: with 2 inputs, one given
            // channel of 3 samples and 4 frames, the last sample and the whole second channel are
            // 0. Surplus channels are ignored.
            inBuffers.back()[i] =
                source < in.size() && i < in[source].size() ? in[source][i] : 0.0f;
        }
        inputs.push_back(inBuffers.back().get());
    }
    for (int c = 0; c < numOutputs; ++c)
    {
        outBuffers.emplace_back(new float[n]);
        std::memset(outBuffers.back().get(), 0xff, n * sizeof(float)); // NaN: unwritten shows
        outputs.push_back(outBuffers.back().get());
    }
    const std::int32_t status = present(table.render, "render")(id, inputs.data(), numInputs,
                                                                outputs.data(), numOutputs, frames);
    // The output is replaced even when the status is a failure, so samples the module left alone
    // come back as NaN.
    out.assign(static_cast<std::size_t>(numOutputs), {});
    for (int c = 0; c < numOutputs; ++c)
    {
        const float* b = outBuffers[static_cast<std::size_t>(c)].get();
        out[static_cast<std::size_t>(c)].assign(b, b + n);
    }
    return status;
}

std::int32_t Process::delaySamples() const
{
    return answer<std::int32_t>(table.getDelaySamples, "getDelaySamples", id);
}

std::int16_t Process::delaySamplesShort() const
{
    return answer<std::int16_t>(table.getDelaySamplesShort, "getDelaySamplesShort", id);
}

std::int32_t Process::meterCount() const
{
    return answer<std::int32_t>(table.countMeters, "countMeters", id);
}

// Reads the meter values and, if `clipped` is given, one flag per meter, where any nonzero byte
// counts as true. Without meters the module gets null pointers and the count it reported.
std::vector<std::int32_t> Process::meters(std::vector<bool>* clipped) const
{
    const std::int32_t count = meterCount();
    const std::size_t n = count > 0 ? static_cast<std::size_t>(count) : 0;
    std::vector<std::int32_t> values(n);
    std::vector<std::uint8_t> clips(n);
    check(present(table.getMeters, "getMeters")(id, n > 0 ? values.data() : nullptr,
                                                n > 0 ? clips.data() : nullptr, count),
          "getMeters");
    if (clipped != nullptr)
    {
        clipped->assign(clips.begin(), clips.end());
    }
    return values;
}

std::int32_t Process::bypassControlForCategory(std::uint32_t category) const
{
    return answer<std::int32_t>(table.getBypassControlForCategory, "getBypassControlForCategory",
                                id, category);
}

std::int32_t Process::controlCount() const
{
    return answer<std::int32_t>(table.countControls, "countControls", id);
}

std::int32_t Process::masterBypassControl() const
{
    return answer<std::int32_t>(table.getMasterBypassControl, "getMasterBypassControl", id);
}

QfbRtasControlInfo Process::controlInfo(std::int32_t control) const
{
    QfbRtasControlInfo info{};
    // The size is filled in before the call, since the module receives the record as its argument
    // and can read it there.
    info.structSize = sizeof info;
    check(present(table.getControlInfo, "getControlInfo")(id, control, &info), "getControlInfo");
    return info;
}

std::string Process::controlName(std::int32_t control, std::int32_t limit) const
{
    return name(table.getControlName, "getControlName", id, control, limit);
}

std::string Process::controlValueText(std::int32_t control, std::int32_t value,
                                      std::int32_t limit) const
{
    return name(table.getControlValueText, "getControlValueText", id, control, value, limit);
}

std::int32_t Process::controlValue(std::int32_t control) const
{
    return answer<std::int32_t>(table.getControlValue, "getControlValue", id, control);
}

std::int32_t Process::controlDefault(std::int32_t control) const
{
    return answer<std::int32_t>(table.getControlDefaultValue, "getControlDefaultValue", id,
                                control);
}

std::int32_t Process::controlFromContinuous(std::int32_t control, double x) const
{
    return answer<std::int32_t>(table.controlValueFromContinuous, "controlValueFromContinuous", id,
                                control, x);
}

double Process::continuousFromControl(std::int32_t control, std::int32_t value) const
{
    return answer<double>(table.continuousFromControlValue, "continuousFromControlValue", id,
                          control, value);
}

std::int32_t Process::setControlValue(std::int32_t control, std::int32_t value)
{
    return present(table.setControlValue, "setControlValue")(id, control, value);
}

std::int32_t Process::touch(std::int32_t control)
{
    return present(table.touchControl, "touchControl")(id, control);
}

std::int32_t Process::release(std::int32_t control)
{
    return present(table.releaseControl, "releaseControl")(id, control);
}

// Chunks are asked for by index from 1 up to and including the count; a count of 0 gives an empty
// list.
std::vector<std::uint32_t> Process::chunkIDs() const
{
    const auto count = answer<std::int32_t>(table.countChunks, "countChunks", id);
    std::vector<std::uint32_t> ids;
    for (std::int32_t i = 1; i <= count; ++i)
    {
        ids.push_back(answer<std::uint32_t>(table.getChunkID, "getChunkID", id, i));
    }
    return ids;
}

std::string Process::chunkName(std::uint32_t chunk, std::int32_t limit) const
{
    return name(table.getChunkName, "getChunkName", id, chunk, limit);
}

std::vector<std::uint8_t> Process::saveChunk(std::uint32_t chunk) const
{
    const auto size = answer<std::int32_t>(table.getChunkSize, "getChunkSize", id, chunk);
    // Checked before the cast below, where a negative size would turn into a huge allocation.
    if (size < 56)
    {
        throw HostError("getChunkSize reported " + std::to_string(size) +
                            " bytes, less than a chunk header",
                        0);
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    check(present(table.getChunk, "getChunk")(id, chunk, bytes.data(), size), "getChunk");
    // The record's first four bytes, in the machine's byte order, must repeat the size that
    // getChunkSize gave. If it said 120, a field of 116 throws here, before a test relies on the
    // record. memcpy reads them without assuming alignment.
    std::int32_t field = 0;
    std::memcpy(&field, bytes.data(), sizeof field);
    if (field != size)
    {
        throw HostError("the chunk's size field says " + std::to_string(field) +
                            " bytes, getChunkSize said " + std::to_string(size),
                        0);
    }
    return bytes;
}

// The bytes go to the module as they are, with no size check as in `saveChunk`, so tests can offer
// cut or empty records and look at the status.
std::int32_t Process::restoreChunk(std::uint32_t chunk, const std::vector<std::uint8_t>& bytes)
{
    return present(table.setChunk, "setChunk")(id, chunk, recordBytes(bytes),
                                               static_cast<std::int32_t>(bytes.size()));
}

// `equal` is written only when the status is QFB_RTAS_OK; after a failure it keeps the caller's
// earlier value, so look at the status first.
std::int32_t Process::compareChunk(std::uint32_t chunk, const std::vector<std::uint8_t>& bytes,
                                   bool& equal) const
{
    std::int32_t isEqual = 0;
    const std::int32_t status = present(table.compareChunk, "compareChunk")(
        id, chunk, recordBytes(bytes), static_cast<std::int32_t>(bytes.size()), &isEqual);
    if (status == QFB_RTAS_OK)
    {
        equal = isEqual != 0;
    }
    return status;
}

Rect Process::viewRect() const
{
    return answer<Rect>(table.getViewRect, "getViewRect", id);
}

// A null window passes a null port on to the module.
std::int32_t Process::setPort(WindowStandIn* window)
{
    return present(table.setViewPort, "setViewPort")(id,
                                                     window != nullptr ? window->port() : nullptr);
}

std::int32_t Process::draw(const Rect* area)
{
    return present(table.drawView, "drawView")(id, area);
}

std::int32_t Process::mouse(std::int32_t kind, Point where, std::uint16_t modifiers)
{
    return present(table.clickView, "clickView")(id, kind, where, modifiers);
}

// The mouse-up is sent even if the mouse-down failed, so the module sees complete pairs. The first
// failure wins: down -1 and up 0 give -1, down 0 and up -1 also give -1.
std::int32_t Process::click(Point where, std::uint16_t modifiers)
{
    const std::int32_t down = mouse(QFB_RTAS_MOUSE_DOWN, where, modifiers);
    const std::int32_t up = mouse(QFB_RTAS_MOUSE_UP, where, modifiers);
    return down != QFB_RTAS_OK ? down : up;
}

std::int32_t Process::chooseControl(Point where) const
{
    return answer<std::int32_t>(table.chooseControl, "chooseControl", id, where);
}

std::int32_t Process::idle()
{
    return present(table.idle, "idle")(id);
}

} // namespace rtashost
