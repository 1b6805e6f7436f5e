#include "tests/hosts/RtasHost.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

namespace rtashost
{
namespace
{

constexpr std::size_t kNameBufferSize = 257; // length byte, 255 characters, terminator

void check(std::int32_t status, const char* step)
{
    if (status != QFB_RTAS_OK)
    {
        throw HostError(std::string(step) + " answered " + std::to_string(status), status);
    }
}

template <typename Routine> Routine present(Routine routine, const char* name)
{
    if (routine == nullptr)
    {
        throw HostError(std::string("the module's table has no ") + name, 0);
    }
    return routine;
}

/** Calls a name routine with a full-size buffer and returns the text. */
template <typename Call> std::string name(Call call, const char* step)
{
    std::uint8_t buffer[kNameBufferSize] = {};
    check(call(buffer, static_cast<std::uint32_t>(sizeof buffer)), step);
    return fromPascal(buffer);
}

} // namespace

HostError::HostError(const std::string& what, std::int32_t status)
    : std::runtime_error(what), code(status)
{
}

std::string fromPascal(const std::uint8_t* text)
{
    return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}

std::string fourCharText(std::uint32_t code)
{
    std::string text = "'";
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        const auto c = static_cast<char>((code >> shift) & 0xffU);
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
    graf.window = &record;
}

Module::Module(const std::string& path)
{
    // A path without a slash would be searched for in the loader's folders; name the file itself.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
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
        dlclose(library);
        library = nullptr;
        throw HostError(path + " is not an RTAS module: it lacks NewMachOPlugIn, "
                               "CloseMachOPlugIn or PI_GetRoutineDescriptor",
                        0);
    }
    bundle.structSize = sizeof bundle;
    bundle.context = this;
    bundle.retain = &Module::retainBundle;
    bundle.release = &Module::releaseBundle;
}

Module::~Module()
{
    if (opened)
    {
        close();
    }
    dlclose(library);
}

void Module::retainBundle(void* context)
{
    ++static_cast<Module*>(context)->retainCount;
}

void Module::releaseBundle(void* context)
{
    ++static_cast<Module*>(context)->releaseCount;
}

std::int32_t Module::open(const char* resourcePath)
{
    bundle.resourcePath = resourcePath;
    const std::int32_t status = newEntry(&bundle);
    opened = opened || status == QFB_RTAS_OK;
    return status;
}

std::int32_t Module::close()
{
    opened = false;
    return closeEntry();
}

std::int32_t Module::routineDescriptor(std::uint32_t version,
                                       const QfbRtasHostRoutines** table) const
{
    return descriptorEntry(version, table);
}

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
    const auto routine = present(routines().getManufacturerName, "getManufacturerName");
    return name([&](std::uint8_t* out, std::uint32_t size) { return routine(limit, out, size); },
                "getManufacturerName");
}

std::string Module::plugInName(std::int32_t limit) const
{
    const auto routine = present(routines().getPlugInName, "getPlugInName");
    return name([&](std::uint8_t* out, std::uint32_t size) { return routine(limit, out, size); },
                "getPlugInName");
}

std::uint32_t Module::manufacturerID() const
{
    std::uint32_t id = 0;
    check(present(routines().getManufacturerID, "getManufacturerID")(&id), "getManufacturerID");
    return id;
}

std::int32_t Module::plugInVersion() const
{
    std::int32_t version = 0;
    check(present(routines().getPlugInVersion, "getPlugInVersion")(&version), "getPlugInVersion");
    return version;
}

std::int32_t Module::typeCount() const
{
    std::int32_t count = 0;
    check(present(routines().countTypes, "countTypes")(&count), "countTypes");
    return count;
}

std::string Module::typeName(std::int32_t type, std::int32_t limit) const
{
    const auto routine = present(routines().getTypeName, "getTypeName");
    return name([&](std::uint8_t* out, std::uint32_t size)
                { return routine(type, limit, out, size); },
                "getTypeName");
}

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
    std::int32_t answer = 0;
    check(present(routines().getGestalt, "getGestalt")(type, selector, &answer), "getGestalt");
    return answer;
}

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
    std::uint32_t categories = 0;
    check(present(routines().getBypassableCategories, "getBypassableCategories")(type, &categories),
          "getBypassableCategories");
    return categories;
}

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
    const Module::Stems s = module.stems(type);
    numInputs = s.inputs;
    numOutputs = s.outputs;
    callbacks.structSize = sizeof callbacks;
    callbacks.context = this;
    callbacks.askHost = &Process::askHost;
    callbacks.controlValueRequested = &Process::valueRequested;
    callbacks.controlTouched = &Process::touched;
    callbacks.controlReleased = &Process::released;
    check(present(table.newProcess, "newProcess")(type, options.flags,
                                                  options.connected ? &callbacks : nullptr, &id),
          "newProcess");
    alive = true;
}

Process::~Process()
{
    if (alive)
    {
        destroy(QFB_RTAS_BASE_EFFECT_PROCESS_RTAS);
    }
}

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
    alive = alive && status != QFB_RTAS_OK;
    return status;
}

std::int32_t Process::askHost(void* context, std::uint32_t /*process*/, std::uint32_t selector,
                              std::int32_t* answer)
{
    auto* self = static_cast<Process*>(context);
    if (selector != QFB_RTAS_SELECTOR_VARIABLE_BLOCKS || answer == nullptr)
    {
        return -1;
    }
    ++self->vqtaQuestions;
    if (!self->options.answersVariable)
    {
        return -1;
    }
    *answer = self->options.variableBlocks ? 1 : 0;
    return QFB_RTAS_OK;
}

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

std::int32_t Process::setSampleRate(double rate)
{
    return present(table.setSampleRate, "setSampleRate")(id, rate);
}

bool Process::variableBlocks() const
{
    std::int32_t variable = 0;
    check(present(table.getBlockMode, "getBlockMode")(id, &variable), "getBlockMode");
    return variable != 0;
}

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
    std::int32_t samples = 0;
    check(present(table.getDelaySamples, "getDelaySamples")(id, &samples), "getDelaySamples");
    return samples;
}

std::int16_t Process::delaySamplesShort() const
{
    std::int16_t samples = 0;
    check(present(table.getDelaySamplesShort, "getDelaySamplesShort")(id, &samples),
          "getDelaySamplesShort");
    return samples;
}

std::int32_t Process::meterCount() const
{
    std::int32_t count = 0;
    check(present(table.countMeters, "countMeters")(id, &count), "countMeters");
    return count;
}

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
    std::int32_t control = 0;
    check(present(table.getBypassControlForCategory, "getBypassControlForCategory")(id, category,
                                                                                    &control),
          "getBypassControlForCategory");
    return control;
}

std::int32_t Process::controlCount() const
{
    std::int32_t count = 0;
    check(present(table.countControls, "countControls")(id, &count), "countControls");
    return count;
}

std::int32_t Process::masterBypassControl() const
{
    std::int32_t control = 0;
    check(present(table.getMasterBypassControl, "getMasterBypassControl")(id, &control),
          "getMasterBypassControl");
    return control;
}

QfbRtasControlInfo Process::controlInfo(std::int32_t control) const
{
    QfbRtasControlInfo info{};
    info.structSize = sizeof info;
    check(present(table.getControlInfo, "getControlInfo")(id, control, &info), "getControlInfo");
    return info;
}

std::string Process::controlName(std::int32_t control, std::int32_t limit) const
{
    const auto routine = present(table.getControlName, "getControlName");
    return name([&](std::uint8_t* out, std::uint32_t size)
                { return routine(id, control, limit, out, size); },
                "getControlName");
}

std::string Process::controlValueText(std::int32_t control, std::int32_t value,
                                      std::int32_t limit) const
{
    const auto routine = present(table.getControlValueText, "getControlValueText");
    return name([&](std::uint8_t* out, std::uint32_t size)
                { return routine(id, control, value, limit, out, size); },
                "getControlValueText");
}

std::int32_t Process::controlValue(std::int32_t control) const
{
    std::int32_t value = 0;
    check(present(table.getControlValue, "getControlValue")(id, control, &value),
          "getControlValue");
    return value;
}

std::int32_t Process::controlDefault(std::int32_t control) const
{
    std::int32_t value = 0;
    check(present(table.getControlDefaultValue, "getControlDefaultValue")(id, control, &value),
          "getControlDefaultValue");
    return value;
}

std::int32_t Process::controlFromContinuous(std::int32_t control, double x) const
{
    std::int32_t value = 0;
    check(present(table.controlValueFromContinuous, "controlValueFromContinuous")(id, control, x,
                                                                                  &value),
          "controlValueFromContinuous");
    return value;
}

double Process::continuousFromControl(std::int32_t control, std::int32_t value) const
{
    double x = 0.0;
    check(present(table.continuousFromControlValue, "continuousFromControlValue")(id, control,
                                                                                  value, &x),
          "continuousFromControlValue");
    return x;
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

std::vector<std::uint32_t> Process::chunkIDs() const
{
    std::int32_t count = 0;
    check(present(table.countChunks, "countChunks")(id, &count), "countChunks");
    std::vector<std::uint32_t> ids;
    for (std::int32_t i = 1; i <= count; ++i)
    {
        std::uint32_t chunk = 0;
        check(present(table.getChunkID, "getChunkID")(id, i, &chunk), "getChunkID");
        ids.push_back(chunk);
    }
    return ids;
}

std::string Process::chunkName(std::uint32_t chunk, std::int32_t limit) const
{
    const auto routine = present(table.getChunkName, "getChunkName");
    return name([&](std::uint8_t* out, std::uint32_t size)
                { return routine(id, chunk, limit, out, size); },
                "getChunkName");
}

std::vector<std::uint8_t> Process::saveChunk(std::uint32_t chunk) const
{
    std::int32_t size = 0;
    check(present(table.getChunkSize, "getChunkSize")(id, chunk, &size), "getChunkSize");
    if (size < 56)
    {
        throw HostError("getChunkSize reported " + std::to_string(size) +
                            " bytes, less than a chunk header",
                        0);
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    check(present(table.getChunk, "getChunk")(id, chunk, bytes.data(), size), "getChunk");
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

std::int32_t Process::restoreChunk(std::uint32_t chunk, const std::vector<std::uint8_t>& bytes)
{
    // An empty vector may have no storage; the module still gets a valid pointer to 0 bytes.
    static const std::uint8_t none = 0;
    return present(table.setChunk, "setChunk")(id, chunk, bytes.empty() ? &none : bytes.data(),
                                               static_cast<std::int32_t>(bytes.size()));
}

std::int32_t Process::compareChunk(std::uint32_t chunk, const std::vector<std::uint8_t>& bytes,
                                   bool& equal) const
{
    static const std::uint8_t none = 0;
    std::int32_t isEqual = 0;
    const std::int32_t status = present(table.compareChunk, "compareChunk")(
        id, chunk, bytes.empty() ? &none : bytes.data(), static_cast<std::int32_t>(bytes.size()),
        &isEqual);
    if (status == QFB_RTAS_OK)
    {
        equal = isEqual != 0;
    }
    return status;
}

Rect Process::viewRect() const
{
    Rect rect{};
    check(present(table.getViewRect, "getViewRect")(id, &rect), "getViewRect");
    return rect;
}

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

std::int32_t Process::click(Point where, std::uint16_t modifiers)
{
    const std::int32_t down = mouse(QFB_RTAS_MOUSE_DOWN, where, modifiers);
    const std::int32_t up = mouse(QFB_RTAS_MOUSE_UP, where, modifiers);
    return down != QFB_RTAS_OK ? down : up;
}

std::int32_t Process::chooseControl(Point where) const
{
    std::int32_t control = 0;
    check(present(table.chooseControl, "chooseControl")(id, where, &control), "chooseControl");
    return control;
}

std::int32_t Process::idle()
{
    return present(table.idle, "idle")(id);
}

} // namespace rtashost
