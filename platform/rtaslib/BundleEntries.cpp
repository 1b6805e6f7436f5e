/*
 * Implements the C entry points and the routine table through which an RTAS host drives a plug-in.
 * NewMachOPlugIn creates the process group, PI_GetRoutineDescriptor hands out the table, and
 * CloseMachOPlugIn tears everything down. The table's routines go through nested helpers that turn
 * a type index, process handle or control index into an object, or into an error status, before
 * plug-in code is called. They share one LibraryState, whose slot table maps handles to process
 * records: newProcess publishes a record, and later calls find it by handle until destroyProcess
 * or closing. While no group exists, the table's routines answer QFB_RTAS_ERR_NO_GROUP.
 */
#include "platform/rtaslib/BundleEntries.h"
#include "platform/rtaslib/Controls.h"
#include "platform/rtaslib/FourChar.h"
#include "platform/rtaslib/GroupSide.h"
#include "platform/rtaslib/HostRoutines.h"
#include "platform/rtaslib/LibraryError.h"
#include "platform/rtaslib/NameList.h"
#include "platform/rtaslib/ProcessSide.h"
#include "platform/rtaslib/Views.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Gestalt a type must have before newProcess asks the host whether blocks may vary in length.
constexpr std::uint32_t kVariableBlocksGestalt = 48;
// The one block length render accepts for a process without variable blocks.
constexpr std::int32_t kFixedBlockLength = 32;
// Sizes render's local pointer arrays, so render refuses higher channel counts before filling
// them.
constexpr std::int32_t kMaxChannels = 2;
// A handle keeps slot + 1 in its low byte. That leaves the values 1 to 255 for slots and 0 for "no
// process", so this limit cannot grow without changing the handle layout.
constexpr std::size_t kMaxProcesses = 255;
constexpr std::int32_t kMaxMeters = 64;

/** One live process as the routines know it. */
struct ProcessRecord
{
    // Generation in the upper 24 bits, slot + 1 in the low 8. findProcess compares the whole
    // value, which is how a stale handle is told from a current one.
    std::uint32_t handle;
    // Owned by the record, but through a plain pointer: deleting the record alone would leak the
    // process, so destroyRecord deletes both.
    CEffectProcess* process;
    CEffectProcessRTAS* native; // null for a process that is not host-native
};

/** What the bundle entries keep between the host's calls. The slots are read by the audio
 * thread's render without a lock: a record is published whole and withdrawn before it is freed. */
struct LibraryState
{
    // Set whenever a host bundle has been copied in, even if its retain callback is null.
    // releaseBundle uses it to call release at most once per opening.
    bool bundleRetained = false;
    // Copied by value, so the release callback and its context are still at hand at closing time,
    // whatever the host does with its own structure.
    QfbRtasBundle bundle{};
    // Owned here. Non-null only between a successful NewMachOPlugIn and CloseMachOPlugIn, and so
    // also the test for "library open".
    CProcessGroup* group = nullptr;
    // Slot i serves the handles whose low byte is i + 1. A null entry is free.
    std::array<std::atomic<ProcessRecord*>, kMaxProcesses> slots{};
    // The last generation published in each slot. Destroying a process or closing the library does
    // not reset it, so a reused slot gives out a different handle.
    std::array<std::uint32_t, kMaxProcesses> generations{};
};

// The state is a function-local static, built on first use, so it does not depend on the order in
// which other static objects are initialised.
LibraryState& library()
{
    static LibraryState state;
    return state;
}

/**
 * Runs one host request: its status, a library error's 16-bit code sign-extended, or
 * QFB_RTAS_ERR_UNEXPECTED for any other exception. The one place where exceptions meet the host.
 */
template <typename Call> std::int32_t forward(Call&& call) noexcept
{
    try
    {
        return call();
    }
    catch (const CDAEError& error)
    {
        return error.Status();
    }
    catch (...)
    {
        return QFB_RTAS_ERR_UNEXPECTED;
    }
}

// The cast gives null both when no group exists and when the group is not a CEffectGroup, so
// withGroup reports the two cases with the same status.
CEffectGroup* effectGroup()
{
    return dynamic_cast<CEffectGroup*>(library().group);
}

/** The record of `handle`, or null; safe on the audio thread. */
ProcessRecord* findProcess(std::uint32_t handle) noexcept
{
    // For handle 0x203 the low byte gives slot 3, kept at index 2, and the remaining bits give
    // generation 2. A low byte of 0 is not given out, so handle 0 finds nothing.
    const std::uint32_t slot = handle & 0xFF;
    if (slot == 0 || slot > kMaxProcesses)
    {
        return nullptr;
    }
    // The acquire load pairs with the release store in newProcess: a thread that sees the pointer
    // also sees the record's fields fully written.
    ProcessRecord* record = library().slots[slot - 1].load(std::memory_order_acquire);
    // Comparing the whole handle rejects an outdated generation. If 0x103 was destroyed and its
    // slot now holds 0x203, the old handle finds the record but does not match it.
    return record != nullptr && record->handle == handle ? record : nullptr;
}

// Runs `call` with the effect group. Because the group is looked up first, a missing group wins
// over a bad argument that `call` would report.
template <typename Call> std::int32_t withGroup(Call&& call) noexcept
{
    return forward(
        [&]() -> std::int32_t
        {
            CEffectGroup* group = effectGroup();
            return group != nullptr ? call(*group) : QFB_RTAS_ERR_NO_GROUP;
        });
}

// Adds the type lookup to withGroup. GetType returning null for an index becomes
// QFB_RTAS_ERR_UNKNOWN_TYPE, so `call` can use the type without a test.
template <typename Call> std::int32_t withType(std::int32_t typeIndex, Call&& call) noexcept
{
    return withGroup(
        [&](CEffectGroup& group) -> std::int32_t
        {
            CEffectType* type = group.GetType(typeIndex);
            return type != nullptr ? call(group, *type) : QFB_RTAS_ERR_UNKNOWN_TYPE;
        });
}

// Resolves a handle and runs `call` with the process and its record. It tests the plain group
// pointer and skips the cast to CEffectGroup, since process calls do not use the group itself.
template <typename Call> std::int32_t withProcess(std::uint32_t handle, Call&& call) noexcept
{
    return forward(
        [&]() -> std::int32_t
        {
            if (library().group == nullptr)
            {
                return QFB_RTAS_ERR_NO_GROUP;
            }
            ProcessRecord* record = findProcess(handle);
            return record != nullptr ? call(*record->process, *record)
                                     : QFB_RTAS_ERR_UNKNOWN_PROCESS;
        });
}

// Adds the control lookup to withProcess. Several callers ignore the control they are given and
// use this only to make sure the index exists before they pass it to the process.
template <typename Call>
std::int32_t withControl(std::uint32_t handle, std::int32_t controlIndex, Call&& call) noexcept
{
    return withProcess(handle,
                       [&](CEffectProcess& process, ProcessRecord&) -> std::int32_t
                       {
                           CPluginControl* control = process.GetControl(controlIndex);
                           return control != nullptr ? call(process, *control)
                                                     : QFB_RTAS_ERR_UNKNOWN_CONTROL;
                       });
}

// A Pascal string starts with a length byte, so even an empty name needs one byte of room.
bool validTextBuffer(const std::uint8_t* out, std::uint32_t outSize)
{
    return out != nullptr && outSize >= 1;
}

/** The limit a name must keep to: the host's, and what its buffer holds. */
std::int32_t fitLimit(std::int32_t limit, std::uint32_t outSize)
{
    // One byte of the buffer goes to the length. Limit 31 with 16 bytes gives 15; limit 8 with 64
    // bytes gives 8. The subtraction is done in 64 bits because outSize may exceed the int32
    // range, and the minimum with `limit` brings the result back into it. Callers check the buffer
    // first, so outSize is at least 1 here.
    return static_cast<std::int32_t>(std::min<std::int64_t>(limit, std::int64_t{outSize} - 1));
}

// Returns a status so that the name getters can use it as one arm of a conditional expression. It
// hands on the host's own limit and the buffer size, not the fitted limit.
std::int32_t writeName(const std::string& text, std::int32_t limit, std::uint8_t* out,
                       std::uint32_t outSize)
{
    platform::rtas::writePascal(text, limit, out, outSize);
    return QFB_RTAS_OK;
}

/** Reads a chunk record's size field from untrusted bytes. */
std::int32_t sizeField(const void* chunk)
{
    // Copied with memcpy because the host's pointer may not be aligned for an int32. The callers
    // first check that the chunk holds at least kChunkHeaderSize bytes.
    std::int32_t size = 0;
    std::memcpy(&size, chunk, sizeof(size));
    return size;
}

/** An aligned copy of `size` bytes of a chunk, with room for the whole record type. */
std::vector<std::uint64_t> alignedCopy(const void* bytes, std::size_t size)
{
    // Rounds up to whole 8-byte words: if the larger of the two sizes is 21, (21 + 7) / 8 gives 3
    // words, or 24 bytes. The words start as zero, so whatever lies past the copied bytes reads as
    // zero when the chunk is shorter than the record type.
    std::vector<std::uint64_t> words((std::max(size, sizeof(SFicPlugInChunk)) + 7) / 8, 0);
    std::memcpy(words.data(), bytes, size);
    return words;
}

// A view into the vector's storage, not a copy. It is valid only while the vector lives and is not
// resized.
SFicPlugInChunk* asChunk(std::vector<std::uint64_t>& words)
{
    return reinterpret_cast<SFicPlugInChunk*>(words.data());
}

// Withdraws a record, then frees its process and the record itself. `base` chooses the pointer
// type the process is deleted through. For QFB_RTAS_BASE_EFFECT_PROCESS_RTAS the record must have
// a native pointer, and any value other than the two tested counts as CEffectProcess, so callers
// must check `base` beforehand.
void destroyRecord(ProcessRecord* record, std::int32_t base)
{
    LibraryState& state = library();
    // The slot is emptied before anything is deleted, so a lookup that starts afterwards gets null
    // instead of a pointer to freed memory.
    state.slots[(record->handle & 0xFF) - 1].store(nullptr, std::memory_order_release);
    if (base == QFB_RTAS_BASE_PROCESS)
    {
        CProcess* asProcess = record->process;
        delete asProcess;
    }
    else if (base == QFB_RTAS_BASE_EFFECT_PROCESS_RTAS)
    {
        delete record->native;
    }
    else
    {
        delete record->process;
    }
    delete record;
}

// Group routines.

std::int32_t getManufacturerName(std::int32_t limit, std::uint8_t* out, std::uint32_t outSize)
{
    // The buffer is checked inside the callback, so a missing group is reported before a bad
    // buffer. The group is asked for a name that already fits: it can choose a shorter form itself
    // instead of having a long one cut.
    return withGroup(
        [&](CEffectGroup& group)
        {
            return validTextBuffer(out, outSize)
                       ? writeName(group.GetManufacturerName(fitLimit(limit, outSize)), limit, out,
                                   outSize)
                       : QFB_RTAS_ERR_BAD_ARGUMENT;
        });
}

std::int32_t getPlugInName(std::int32_t limit, std::uint8_t* out, std::uint32_t outSize)
{
    // Takes the same path as getManufacturerName, including the fitted length passed to the group.
    return withGroup(
        [&](CEffectGroup& group)
        {
            return validTextBuffer(out, outSize)
                       ? writeName(group.GetPlugInName(fitLimit(limit, outSize)), limit, out,
                                   outSize)
                       : QFB_RTAS_ERR_BAD_ARGUMENT;
        });
}

std::int32_t getManufacturerID(std::uint32_t* id)
{
    return withGroup(
        [&](CEffectGroup& group)
        {
            if (id == nullptr)
            {
                return QFB_RTAS_ERR_BAD_ARGUMENT;
            }
            *id = group.GetManufacturerID();
            return QFB_RTAS_OK;
        });
}

std::int32_t getPlugInVersion(std::int32_t* version)
{
    return withGroup(
        [&](CEffectGroup& group)
        {
            if (version == nullptr)
            {
                return QFB_RTAS_ERR_BAD_ARGUMENT;
            }
            *version = static_cast<std::int32_t>(group.GetVersion());
            return QFB_RTAS_OK;
        });
}

std::int32_t countTypes(std::int32_t* count)
{
    return withGroup(
        [&](CEffectGroup& group)
        {
            if (count == nullptr)
            {
                return QFB_RTAS_ERR_BAD_ARGUMENT;
            }
            *count = group.GetNumTypes();
            return QFB_RTAS_OK;
        });
}

std::int32_t getTypeName(std::int32_t typeIndex, std::int32_t limit, std::uint8_t* out,
                         std::uint32_t outSize)
{
    // An unknown type index is reported before a bad buffer, because withType resolves the type
    // before this callback runs.
    return withType(typeIndex,
                    [&](CEffectGroup&, CEffectType& type)
                    {
                        return validTextBuffer(out, outSize)
                                   ? writeName(type.GetTypeName(fitLimit(limit, outSize)), limit,
                                               out, outSize)
                                   : QFB_RTAS_ERR_BAD_ARGUMENT;
                    });
}

std::int32_t getTypeIDs(std::int32_t typeIndex, std::uint32_t* typeID, std::uint32_t* productID,
                        std::uint32_t* relationID)
{
    return withType(typeIndex,
                    [&](CEffectGroup&, CEffectType& type)
                    {
                        // All three pointers are required. They are tested together before the
                        // first write, so a null among them leaves the others untouched.
                        if (typeID == nullptr || productID == nullptr || relationID == nullptr)
                        {
                            return QFB_RTAS_ERR_BAD_ARGUMENT;
                        }
                        *typeID = type.GetTypeID();
                        *productID = type.GetProductID();
                        *relationID = type.GetRelationID();
                        return QFB_RTAS_OK;
                    });
}

std::int32_t getGestalt(std::int32_t typeIndex, std::int32_t selector, std::int32_t* answer)
{
    // The group answers, with the type as an argument. The status is OK for any selector unless
    // the group throws, so the host must read the meaning from the answer, not from the status.
    return withType(typeIndex,
                    [&](CEffectGroup& group, CEffectType& type)
                    {
                        if (answer == nullptr)
                        {
                            return QFB_RTAS_ERR_BAD_ARGUMENT;
                        }
                        *answer = group.GetGestaltAnswer(type, selector);
                        return QFB_RTAS_OK;
                    });
}

std::int32_t getStemFormats(std::int32_t typeIndex, std::int32_t* input, std::int32_t* output,
                            std::int32_t* third)
{
    return withType(typeIndex,
                    [&](CEffectGroup&, CEffectType& type)
                    {
                        // As in getTypeIDs, one null pointer refuses the whole request before
                        // anything is written.
                        if (input == nullptr || output == nullptr || third == nullptr)
                        {
                            return QFB_RTAS_ERR_BAD_ARGUMENT;
                        }
                        *input = type.GetInputStemFormat();
                        *output = type.GetOutputStemFormat();
                        *third = type.GetThirdStemFormat();
                        return QFB_RTAS_OK;
                    });
}

std::int32_t getChannelCounts(std::int32_t typeIndex, std::int16_t* inputs, std::int16_t* outputs)
{
    return withType(typeIndex,
                    [&](CEffectGroup&, CEffectType& type)
                    {
                        if (inputs == nullptr || outputs == nullptr)
                        {
                            return QFB_RTAS_ERR_BAD_ARGUMENT;
                        }
                        *inputs = type.GetNumInputs();
                        *outputs = type.GetNumOutputs();
                        return QFB_RTAS_OK;
                    });
}

std::int32_t getBypassableCategories(std::int32_t typeIndex, std::uint32_t* categories)
{
    // The answer is a bit mask. getBypassControlForCategory tests the same mask against a category
    // for a live process.
    return withType(typeIndex,
                    [&](CEffectGroup&, CEffectType& type)
                    {
                        if (categories == nullptr)
                        {
                            return QFB_RTAS_ERR_BAD_ARGUMENT;
                        }
                        *categories = type.GetIsBypassableByCategory();
                        return QFB_RTAS_OK;
                    });
}

// Processes.

std::int32_t newProcess(std::int32_t typeIndex, std::uint32_t flags,
                        const QfbRtasHostCallbacks* host, std::uint32_t* process)
{
    // Builds a process in a fixed order: check arguments, find a slot, create, connect,
    // initialise, settle the block mode, and publish last. Until the final steps a unique_ptr owns
    // the process, so an exception at any earlier point frees it and leaves the slot empty.
    return withType(
        typeIndex,
        [&](CEffectGroup& group, CEffectType& type) -> std::int32_t
        {
            // The host callbacks are optional, but a structure smaller than the one known here is
            // refused because it is copied whole below. A larger one is accepted and only its
            // known part is read.
            if (process == nullptr || (host != nullptr && host->structSize < sizeof(*host)))
            {
                return QFB_RTAS_ERR_BAD_ARGUMENT;
            }
            LibraryState& state = library();
            std::size_t slot = 0;
            // Takes the lowest free slot. Relaxed loads are enough, as the pointers are only
            // compared with null and no record is read through them.
            while (slot < kMaxProcesses &&
                   state.slots[slot].load(std::memory_order_relaxed) != nullptr)
            {
                ++slot;
            }
            // All 255 slots are occupied, so no handle can be formed.
            if (slot == kMaxProcesses)
            {
                return QFB_RTAS_ERR_INIT_FAILED;
            }
            const CEffectType::ProcessCreator creator = type.GetProcessCreator();
            // A type without a creator and a creator that returns null both end in
            // QFB_RTAS_ERR_NO_PROCESS.
            std::unique_ptr<CEffectProcess> made(creator != nullptr ? creator() : nullptr);
            if (!made)
            {
                return QFB_RTAS_ERR_NO_PROCESS;
            }
            // The generation wraps within 24 bits: after 0xFFFFFF comes 0. The handle stays
            // non-zero even then, because its low byte is at least 1.
            const std::uint32_t generation = (state.generations[slot] + 1) & 0xFFFFFF;
            // The first process in slot index 2 has generation 1 and gets (1 << 8) | 3 = 0x103.
            // The next one in that slot gets 0x203.
            const std::uint32_t handle = (generation << 8) | static_cast<std::uint32_t>(slot + 1);

            platform::rtas::HostConnection connection;
            // The handle is set even without a host, while `connected` is set only when there are
            // callbacks to call.
            connection.handle = handle;
            if (host != nullptr)
            {
                connection.callbacks = *host;
                connection.connected = true;
            }
            // Connection and type are set before Initialize, so both are in place while it runs.
            // The slot is still empty at this point: a routine called back with the new handle
            // during Initialize or askHost answers QFB_RTAS_ERR_UNKNOWN_PROCESS.
            made->SetHostConnection(connection);
            made->SetProcessType(&type, &group);
            // The flag is inverted on the way: Initialize receives true unless
            // QFB_RTAS_PROCESS_NO_VIEWS is set.
            made->Initialize((flags & QFB_RTAS_PROCESS_NO_VIEWS) == 0);

            // The same object seen through its RTAS class, or null if it is of another kind. It is
            // a second pointer, not a second owner.
            auto* native = dynamic_cast<CEffectProcessRTAS*>(made.get());
            if (native != nullptr)
            {
                // Variable blocks need agreement from both sides: the type has the gestalt, and
                // the host has an askHost callback that returns 0 with a non-zero answer. If any
                // part is missing, the process keeps to fixed blocks.
                bool variable = false;
                if (type.HasGestalt(kVariableBlocksGestalt) && host != nullptr &&
                    host->askHost != nullptr)
                {
                    std::int32_t answer = 0;
                    variable = host->askHost(host->context, handle,
                                             QFB_RTAS_SELECTOR_VARIABLE_BLOCKS, &answer) == 0 &&
                               answer != 0;
                }
                native->SetVariableBlocks(variable);
            }
            // The record is allocated while `made` still owns the process, so a failed allocation
            // frees the process instead of leaking it.
            auto record =
                std::make_unique<ProcessRecord>(ProcessRecord{handle, made.get(), native});
            // Stored only now that the remaining steps cannot throw, so a failed creation does not
            // use up a generation.
            state.generations[slot] = generation;
            // The slot owns the record, and through it the process, until destroyProcess.
            state.slots[slot].store(record.release(), std::memory_order_release);
            // The published record refers to the process from here on. Without this release,
            // `made` would delete a live process at the end of the scope.
            static_cast<void>(made.release());
            *process = handle;
            return QFB_RTAS_OK;
        });
}

std::int32_t destroyProcess(std::uint32_t handle, std::int32_t base)
{
    return withProcess(
        handle,
        [&](CEffectProcess&, ProcessRecord& record)
        {
            // destroyRecord treats an unknown base as CEffectProcess, so unknown values have to be
            // stopped here.
            if (base != QFB_RTAS_BASE_PROCESS && base != QFB_RTAS_BASE_EFFECT_PROCESS &&
                base != QFB_RTAS_BASE_EFFECT_PROCESS_RTAS)
            {
                return QFB_RTAS_ERR_BAD_ARGUMENT;
            }
            // Without a native pointer the delete would act on null and free nothing, while the
            // record and slot were cleared: the process would leak.
            if (base == QFB_RTAS_BASE_EFFECT_PROCESS_RTAS && record.native == nullptr)
            {
                return QFB_RTAS_ERR_BAD_ARGUMENT;
            }
            // Both references passed to this callback dangle after this call, so nothing but the
            // status may follow. A second request with the same handle gets
            // QFB_RTAS_ERR_UNKNOWN_PROCESS.
            destroyRecord(&record, base);
            return QFB_RTAS_OK;
        });
}

std::int32_t setSampleRate(std::uint32_t handle, double rate)
{
    return withProcess(handle,
                       [&](CEffectProcess& process, ProcessRecord&)
                       {
                           // Written as !(rate > 0.0) so that NaN is refused too, since
                           // comparisons with NaN are false. The second test refuses infinity.
                           if (!(rate > 0.0) || !std::isfinite(rate))
                           {
                               return QFB_RTAS_ERR_BAD_ARGUMENT;
                           }
                           process.SetSampleRate(rate);
                           return QFB_RTAS_OK;
                       });
}

std::int32_t getBlockMode(std::uint32_t handle, std::int32_t* variable)
{
    // Writes 1 for variable blocks and 0 for fixed ones. A process that is not host-native also
    // gives 0, although render refuses it.
    return withProcess(
        handle,
        [&](CEffectProcess&, ProcessRecord& record)
        {
            if (variable == nullptr)
            {
                return QFB_RTAS_ERR_BAD_ARGUMENT;
            }
            *variable = record.native != nullptr && record.native->HasVariableBlocks() ? 1 : 0;
            return QFB_RTAS_OK;
        });
}

// Checks everything the plug-in relies on before RenderBlock runs: a native process, channel
// counts, block length and finally each buffer pointer. An exception from the plug-in becomes a
// status in withProcess and does not unwind into the host's audio thread.
std::int32_t render(std::uint32_t handle, const float* const* inputs, std::int32_t numInputs,
                    float* const* outputs, std::int32_t numOutputs, std::int32_t numSamples)
{
    return withProcess(
        handle,
        [&](CEffectProcess& process, ProcessRecord& record)
        {
            CEffectProcessRTAS* native = record.native;
            if (native == nullptr || inputs == nullptr || outputs == nullptr)
            {
                return QFB_RTAS_ERR_BAD_ARGUMENT;
            }
            // The counts must match the process exactly; a mono buffer is not spread over a stereo
            // process. The test against kMaxChannels keeps the copy loops below inside their
            // two-element arrays.
            if (numInputs != process.GetNumInputs() || numOutputs != process.GetNumOutputs() ||
                numInputs > kMaxChannels || numOutputs > kMaxChannels)
            {
                return QFB_RTAS_ERR_CHANNELS;
            }
            // A fixed-block process takes exactly 32 samples: 0, 31 and 64 are all refused. With
            // variable blocks any count from 0 upwards passes.
            if (numSamples < 0 || (!native->HasVariableBlocks() && numSamples != kFixedBlockLength))
            {
                return QFB_RTAS_ERR_BLOCK_LENGTH;
            }
            // Unused entries stay null. With one input, in[1] is null, and RenderBlock is told the
            // number of outputs only, not of inputs.
            float* in[kMaxChannels] = {nullptr, nullptr};
            float* out[kMaxChannels] = {nullptr, nullptr};
            for (std::int32_t c = 0; c < numInputs; ++c)
            {
                // The plug-in's render takes writable pointers; it only reads the inputs.
                in[c] = const_cast<float*>(inputs[c]);
            }
            for (std::int32_t c = 0; c < numOutputs; ++c)
            {
                out[c] = outputs[c];
            }
            // Tests only the entries in use. With no inputs the range is empty and std::all_of is
            // true, so a process without inputs can still render.
            const bool complete = std::all_of(in, in + numInputs, [](float* p) { return p; }) &&
                                  std::all_of(out, out + numOutputs, [](float* p) { return p; });
            if (!complete)
            {
                return QFB_RTAS_ERR_BAD_ARGUMENT;
            }
            // A false result from the plug-in becomes QFB_RTAS_ERR_RENDER_FAILED, which sets it
            // apart from the argument errors above.
            return native->RenderBlock(in, out, numOutputs, numSamples)
                       ? QFB_RTAS_OK
                       : QFB_RTAS_ERR_RENDER_FAILED;
        });
}

std::int32_t getDelaySamples(std::uint32_t handle, std::int32_t* samples)
{
    return withProcess(handle,
                       [&](CEffectProcess& process, ProcessRecord&)
                       {
                           if (samples == nullptr)
                           {
                               return QFB_RTAS_ERR_BAD_ARGUMENT;
                           }
                           *samples = process.GetDelaySamplesLong();
                           return QFB_RTAS_OK;
                       });
}

std::int32_t getDelaySamplesShort(std::uint32_t handle, std::int16_t* samples)
{
    // Takes the 32-bit delay and limits it to the int16 range, so a long delay saturates and does
    // not change sign: 40000 is reported as 32767, where a bare cast would give -25536.
    // getDelaySamples gives the full value.
    return withProcess(handle,
                       [&](CEffectProcess& process, ProcessRecord&)
                       {
                           if (samples == nullptr)
                           {
                               return QFB_RTAS_ERR_BAD_ARGUMENT;
                           }
                           *samples = static_cast<std::int16_t>(std::clamp<std::int32_t>(
                               process.GetDelaySamplesLong(), INT16_MIN, INT16_MAX));
                           return QFB_RTAS_OK;
                       });
}

std::int32_t countMeters(std::uint32_t handle, std::int32_t* count)
{
    // This is the count getMeters must be called with.
    return withProcess(handle,
                       [&](CEffectProcess& process, ProcessRecord&)
                       {
                           if (count == nullptr)
                           {
                               return QFB_RTAS_ERR_BAD_ARGUMENT;
                           }
                           *count = process.GetNumMeters();
                           return QFB_RTAS_OK;
                       });
}

std::int32_t getMeters(std::uint32_t handle, std::int32_t* values, std::uint8_t* clipped,
                       std::int32_t count)
{
    return withProcess(handle,
                       [&](CEffectProcess& process, ProcessRecord&)
                       {
                           // The count must equal the process's own, neither more nor less. The
                           // two arrays may be null only when the count is 0.
                           if (count != process.GetNumMeters() ||
                               (count > 0 && (values == nullptr || clipped == nullptr)))
                           {
                               return QFB_RTAS_ERR_BAD_ARGUMENT;
                           }
                           // The meters are read into local arrays first, because the plug-in
                           // writes bools while the host's array holds bytes. Entries the plug-in
                           // leaves unwritten stay 0 and false, and the host's arrays are not
                           // touched if the call throws.
                           std::array<std::int32_t, kMaxMeters> levels{};
                           std::array<bool, kMaxMeters> clips{};
                           process.GetMetersFromDSPorRTAS(levels.data(), clips.data());
                           for (std::int32_t i = 0; i < count; ++i)
                           {
                               values[i] = levels[static_cast<std::size_t>(i)];
                               clipped[i] = clips[static_cast<std::size_t>(i)] ? 1 : 0;
                           }
                           return QFB_RTAS_OK;
                       });
}

std::int32_t getBypassControlForCategory(std::uint32_t handle, std::uint32_t category,
                                         std::int32_t* controlIndex)
{
    return withProcess(handle,
                       [&](CEffectProcess& process, ProcessRecord&)
                       {
                           if (controlIndex == nullptr)
                           {
                               return QFB_RTAS_ERR_BAD_ARGUMENT;
                           }
                           // One shared bit is enough: a type mask of 0x6 matches category 0x4 but
                           // not 0x1. Without a match, or without a type, the index written is 0
                           // and the status is still OK.
                           const CEffectType* type = process.GetProcessType();
                           const bool bypassable =
                               type != nullptr &&
                               (type->GetIsBypassableByCategory() & category) != 0;
                           *controlIndex = bypassable ? process.GetMasterBypassControlIndex() : 0;
                           return QFB_RTAS_OK;
                       });
}

// Controls.

std::int32_t countControls(std::uint32_t handle, std::int32_t* count)
{
    return withProcess(handle,
                       [&](CEffectProcess& process, ProcessRecord&)
                       {
                           if (count == nullptr)
                           {
                               return QFB_RTAS_ERR_BAD_ARGUMENT;
                           }
                           *count = process.GetNumControls();
                           return QFB_RTAS_OK;
                       });
}

std::int32_t getMasterBypassControl(std::uint32_t handle, std::int32_t* controlIndex)
{
    // Gives the index without looking at bypass categories, unlike getBypassControlForCategory.
    return withProcess(handle,
                       [&](CEffectProcess& process, ProcessRecord&)
                       {
                           if (controlIndex == nullptr)
                           {
                               return QFB_RTAS_ERR_BAD_ARGUMENT;
                           }
                           *controlIndex = process.GetMasterBypassControlIndex();
                           return QFB_RTAS_OK;
                       });
}

std::int32_t getControlInfo(std::uint32_t handle, std::int32_t controlIndex,
                            QfbRtasControlInfo* info)
{
    return withControl(handle, controlIndex,
                       [&](CEffectProcess&, CPluginControl& control)
                       {
                           // The caller must fill in structSize before the call. A smaller
                           // structure is refused, since the assignments below would run past its
                           // end.
                           if (info == nullptr || info->structSize < sizeof(*info))
                           {
                               return QFB_RTAS_ERR_BAD_ARGUMENT;
                           }
                           info->id = control.GetID();
                           // The kind comes from IsContinuous, while the range below comes from a
                           // cast to CPluginControl_Continuous. A control class has to satisfy
                           // both to be reported as continuous with its real range.
                           info->kind = control.IsContinuous() ? QFB_RTAS_CONTROL_CONTINUOUS
                                                               : QFB_RTAS_CONTROL_DISCRETE;
                           info->numSteps = control.GetNumSteps();
                           info->isAutomatable = control.IsAutomatable() ? 1 : 0;
                           info->defaultValue = control.GetDefaultValue();
                           const auto* continuous =
                               dynamic_cast<const CPluginControl_Continuous*>(&control);
                           // A control that is not a CPluginControl_Continuous has no range to
                           // give, so both ends are set to 0.0 and do not keep what the host left
                           // there.
                           info->minimum = continuous != nullptr ? continuous->GetMin() : 0.0;
                           info->maximum = continuous != nullptr ? continuous->GetMax() : 0.0;
                           return QFB_RTAS_OK;
                       });
}

std::int32_t getControlName(std::uint32_t handle, std::int32_t controlIndex, std::int32_t limit,
                            std::uint8_t* out, std::uint32_t outSize)
{
    // Like the other name getters, it asks for a name of the fitted length, so the control can
    // supply a form that suits a narrow display.
    return withControl(handle, controlIndex,
                       [&](CEffectProcess&, CPluginControl& control)
                       {
                           return validTextBuffer(out, outSize)
                                      ? writeName(control.GetNameOfLength(fitLimit(limit, outSize)),
                                                  limit, out, outSize)
                                      : QFB_RTAS_ERR_BAD_ARGUMENT;
                       });
}

std::int32_t getControlValueText(std::uint32_t handle, std::int32_t controlIndex,
                                 std::int32_t value, std::int32_t limit, std::uint8_t* out,
                                 std::uint32_t outSize)
{
    // Formats the value passed in, which need not be the control's current one. The host can thus
    // show the text of a value without setting it.
    return withControl(handle, controlIndex,
                       [&](CEffectProcess&, CPluginControl& control)
                       {
                           return validTextBuffer(out, outSize)
                                      ? writeName(
                                            control.GetValueString(value, fitLimit(limit, outSize)),
                                            limit, out, outSize)
                                      : QFB_RTAS_ERR_BAD_ARGUMENT;
                       });
}

std::int32_t getControlValue(std::uint32_t handle, std::int32_t controlIndex, std::int32_t* value)
{
    return withControl(handle, controlIndex,
                       [&](CEffectProcess& process, CPluginControl&)
                       {
                           // The value is read from the process, and the process's status goes
                           // back to the host unchanged. The control object served only to prove
                           // that the index exists.
                           return value != nullptr ? process.GetControlValue(controlIndex, value)
                                                   : QFB_RTAS_ERR_BAD_ARGUMENT;
                       });
}

std::int32_t getControlDefaultValue(std::uint32_t handle, std::int32_t controlIndex,
                                    std::int32_t* value)
{
    // Asks the process for the default, whereas getControlInfo takes its defaultValue from the
    // control object.
    return withControl(handle, controlIndex,
                       [&](CEffectProcess& process, CPluginControl&)
                       {
                           return value != nullptr
                                      ? process.GetControlDefaultValue(controlIndex, value)
                                      : QFB_RTAS_ERR_BAD_ARGUMENT;
                       });
}

std::int32_t setControlValue(std::uint32_t handle, std::int32_t controlIndex, std::int32_t value)
{
    return withControl(handle, controlIndex,
                       [&](CEffectProcess& process, CPluginControl&)
                       {
                           // The value is handed on as it came. The status is OK unless the update
                           // throws, in which case forward supplies the error.
                           process.UpdateControlValue(controlIndex, value);
                           return QFB_RTAS_OK;
                       });
}

std::int32_t controlValueFromContinuous(std::uint32_t handle, std::int32_t controlIndex, double x,
                                        std::int32_t* value)
{
    return withControl(handle, controlIndex,
                       [&](CEffectProcess&, CPluginControl& control)
                       {
                           // NaN is refused for both kinds of control, before either conversion
                           // sees it.
                           if (value == nullptr || std::isnan(x))
                           {
                               return QFB_RTAS_ERR_BAD_ARGUMENT;
                           }
                           // For a continuous control, x is in the control's own units. Values
                           // beyond its range, infinity included, are left to its conversion.
                           if (const auto* continuous =
                                   dynamic_cast<const CPluginControl_Continuous*>(&control))
                           {
                               *value = continuous->ConvertContinuousToControl(x);
                               return QFB_RTAS_OK;
                           }
                           // For other controls x is the control value itself and must be a whole
                           // number: 3.0 gives 3 and 2.5 is refused. The range test comes first
                           // because casting a double outside the int32 range is undefined;
                           // infinities fail it as well.
                           if (!(x >= -2147483648.0 && x <= 2147483647.0) || x != std::floor(x))
                           {
                               return QFB_RTAS_ERR_BAD_ARGUMENT;
                           }
                           *value = static_cast<std::int32_t>(x);
                           return QFB_RTAS_OK;
                       });
}

std::int32_t continuousFromControlValue(std::uint32_t handle, std::int32_t controlIndex,
                                        std::int32_t value, double* x)
{
    return withControl(handle, controlIndex,
                       [&](CEffectProcess&, CPluginControl& control)
                       {
                           if (x == nullptr)
                           {
                               return QFB_RTAS_ERR_BAD_ARGUMENT;
                           }
                           // The inverse of controlValueFromContinuous. For a control that is not
                           // continuous the value becomes a double unchanged, which is exact
                           // because a double holds every int32.
                           const auto* continuous =
                               dynamic_cast<const CPluginControl_Continuous*>(&control);
                           *x = continuous != nullptr
                                    ? continuous->ConvertControlToContinuous(value)
                                    : static_cast<double>(value);
                           return QFB_RTAS_OK;
                       });
}

std::int32_t touchControl(std::uint32_t handle, std::int32_t controlIndex)
{
    // Unknown indexes are stopped by withControl. Beyond that, the process's own status is the
    // answer, as in releaseControl.
    return withControl(handle, controlIndex,
                       [&](CEffectProcess& process, CPluginControl&)
                       { return process.TouchControl(controlIndex); });
}

std::int32_t releaseControl(std::uint32_t handle, std::int32_t controlIndex)
{
    return withControl(handle, controlIndex,
                       [&](CEffectProcess& process, CPluginControl&)
                       { return process.ReleaseControl(controlIndex); });
}

// Chunks.

std::int32_t countChunks(std::uint32_t handle, std::int32_t* count)
{
    return withProcess(handle,
                       [&](CEffectProcess& process, ProcessRecord&)
                       {
                           if (count == nullptr)
                           {
                               return QFB_RTAS_ERR_BAD_ARGUMENT;
                           }
                           *count = process.GetNumChunks();
                           return QFB_RTAS_OK;
                       });
}

std::int32_t getChunkID(std::uint32_t handle, std::int32_t chunkIndex, std::uint32_t* chunkID)
{
    // Turns an index into the chunk ID that the name, size, get and set routines take.
    return withProcess(handle,
                       [&](CEffectProcess& process, ProcessRecord&)
                       {
                           return chunkID != nullptr
                                      ? process.GetChunkIDFromIndex(chunkIndex, chunkID)
                                      : QFB_RTAS_ERR_BAD_ARGUMENT;
                       });
}

std::int32_t getChunkName(std::uint32_t handle, std::uint32_t chunkID, std::int32_t limit,
                          std::uint8_t* out, std::uint32_t outSize)
{
    return withProcess(handle,
                       [&](CEffectProcess& process, ProcessRecord&)
                       {
                           if (!validTextBuffer(out, outSize))
                           {
                               return QFB_RTAS_ERR_BAD_ARGUMENT;
                           }
                           std::string name;
                           // A failing status goes back with the host's buffer untouched. The name
                           // arrives here at full length, unlike the control and type names, so
                           // writePascal gets both the host's limit and the buffer size to keep
                           // to.
                           const std::int32_t status = process.GetChunkName(chunkID, &name);
                           return status != 0 ? status : writeName(name, limit, out, outSize);
                       });
}

std::int32_t getChunkSize(std::uint32_t handle, std::uint32_t chunkID, std::int32_t* size)
{
    return withProcess(handle,
                       [&](CEffectProcess& process, ProcessRecord&) {
                           return size != nullptr ? process.GetChunkSize(chunkID, size)
                                                  : QFB_RTAS_ERR_BAD_ARGUMENT;
                       });
}

std::int32_t getChunk(std::uint32_t handle, std::uint32_t chunkID, void* buffer,
                      std::int32_t bufferSize)
{
    // Asks the process for the chunk size again and does not rely on the size the host learned
    // earlier, then fills a local record and copies it out on success.
    return withProcess(handle,
                       [&](CEffectProcess& process, ProcessRecord&) -> std::int32_t
                       {
                           if (buffer == nullptr || bufferSize < 0)
                           {
                               return QFB_RTAS_ERR_BAD_ARGUMENT;
                           }
                           std::int32_t size = 0;
                           const std::int32_t status = process.GetChunkSize(chunkID, &size);
                           if (status != 0)
                           {
                               return status;
                           }
                           // Stops sizes too small for a header. It also keeps a negative size
                           // away from the unsigned conversions below, where it would turn into a
                           // huge length.
                           if (size < kChunkHeaderSize)
                           {
                               return QFB_RTAS_ERR_CHUNK;
                           }
                           // A larger buffer is fine: with a 100-byte chunk and a 128-byte buffer,
                           // the last 28 bytes are neither read nor written.
                           if (bufferSize < size)
                           {
                               return QFB_RTAS_ERR_BUFFER_TOO_SMALL;
                           }
                           // The record is filled in an aligned copy of the host's bytes, so what the plug-in leaves
                           // unwritten keeps the host's contents.
                           std::vector<std::uint64_t> words =
                               alignedCopy(buffer, static_cast<std::size_t>(size));
                           // The plug-in writes into the copy, so a failing status leaves the
                           // host's buffer as it was.
                           const std::int32_t written = process.GetChunk(chunkID, asChunk(words));
                           if (written != 0)
                           {
                               return written;
                           }
                           // Copies the size measured before GetChunk ran, not the size field the
                           // plug-in may have written into the record.
                           std::memcpy(buffer, words.data(), static_cast<std::size_t>(size));
                           return QFB_RTAS_OK;
                       });
}

std::int32_t setChunk(std::uint32_t handle, std::uint32_t chunkID, const void* chunk,
                      std::int32_t byteCount)
{
    // Distinguishes two kinds of bad input. A null pointer or negative count is an error, while a
    // chunk whose length or size field does not add up is ignored with an OK status and the
    // process keeps its state.
    return withProcess(handle,
                       [&](CEffectProcess& process, ProcessRecord&) -> std::int32_t
                       {
                           if (chunk == nullptr || byteCount < 0)
                           {
                               return QFB_RTAS_ERR_BAD_ARGUMENT;
                           }
                           // Must come before sizeField, which reads the start of the chunk
                           // without knowing its length.
                           if (byteCount < kChunkHeaderSize)
                           {
                               return QFB_RTAS_OK;
                           }
                           const std::int32_t size = sizeField(chunk);
                           // The record's own size must cover a header and lie within the bytes
                           // supplied. A 120-byte record in 200 bytes is accepted and 120 bytes
                           // are copied; a record claiming 300 would make the copy read past the
                           // host's data.
                           if (size < kChunkHeaderSize || size > byteCount)
                           {
                               return QFB_RTAS_OK;
                           }
                           std::vector<std::uint64_t> words =
                               alignedCopy(chunk, static_cast<std::size_t>(size));
                           // The aligned copy is freed when this callback returns, so the pointer
                           // is good only for the length of the call.
                           return process.SetChunk(chunkID, asChunk(words));
                       });
}

std::int32_t compareChunk(std::uint32_t handle, std::uint32_t /*chunkID*/, const void* chunk,
                          std::int32_t byteCount, std::int32_t* isEqual)
{
    // Applies the same size rules as setChunk. The chunk ID plays no part here: the process
    // receives only the record.
    return withProcess(handle,
                       [&](CEffectProcess& process, ProcessRecord&) -> std::int32_t
                       {
                           if (chunk == nullptr || byteCount < 0 || isEqual == nullptr)
                           {
                               return QFB_RTAS_ERR_BAD_ARGUMENT;
                           }
                           // The size field is read only when a header is present. Otherwise 0
                           // stands in for it and leads into the branch for unusable chunks.
                           const std::int32_t size =
                               byteCount >= kChunkHeaderSize ? sizeField(chunk) : 0;
                           // An unusable chunk counts as equal, in line with setChunk, which would
                           // ignore it and so change nothing.
                           if (size < kChunkHeaderSize || size > byteCount)
                           {
                               *isEqual = 1;
                               return QFB_RTAS_OK;
                           }
                           std::vector<std::uint64_t> words =
                               alignedCopy(chunk, static_cast<std::size_t>(size));
                           bool equal = true;
                           const std::int32_t status = process.CompareChunk(asChunk(words), &equal);
                           // The answer is written only when the comparison succeeded; otherwise
                           // the host's variable keeps its value.
                           if (status == 0)
                           {
                               *isEqual = equal ? 1 : 0;
                           }
                           return status;
                       });
}

// Views.

std::int32_t getViewRect(std::uint32_t handle, Rect* rect)
{
    return withProcess(handle,
                       [&](CEffectProcess& process, ProcessRecord&)
                       {
                           if (rect == nullptr)
                           {
                               return QFB_RTAS_ERR_BAD_ARGUMENT;
                           }
                           process.GetViewRect(rect);
                           return QFB_RTAS_OK;
                       });
}

std::int32_t setViewPort(std::uint32_t handle, CGrafPtr port)
{
    return withProcess(handle,
                       [&](CEffectProcess& process, ProcessRecord&)
                       {
                           // Any port goes on to the process, null included.
                           process.SetViewPort(port);
                           return QFB_RTAS_OK;
                       });
}

std::int32_t drawView(std::uint32_t handle, const Rect* area)
{
    return withProcess(handle,
                       [&](CEffectProcess& process, ProcessRecord&)
                       {
                           // A process without a root view draws nothing, and the host still gets
                           // an OK status.
                           if (CPlugInView* root = process.GetPlugInView())
                           {
                               root->Draw(area);
                           }
                           return QFB_RTAS_OK;
                       });
}

std::int32_t clickView(std::uint32_t handle, std::int32_t kind, Point where,
                       std::uint16_t modifiers)
{
    return withProcess(
        handle,
        [&](CEffectProcess& process, ProcessRecord&)
        {
            // Only the two mouse kinds pass, so the narrowing cast to 16 bits below works on known
            // values.
            if (kind != QFB_RTAS_MOUSE_DOWN && kind != QFB_RTAS_MOUSE_UP)
            {
                return QFB_RTAS_ERR_BAD_ARGUMENT;
            }
            CPlugInView* root = process.GetPlugInView();
            // Finds the view under the point. No root view, or no view at that point, means the
            // click has no effect, which is not an error.
            CPlugInView* view = root != nullptr ? root->FindViewAt(where) : nullptr;
            if (view != nullptr)
            {
                // The kind becomes the event code. The message and time fields are zero, so a view
                // can rely only on the position and the modifiers.
                EventRecord event{static_cast<std::uint16_t>(kind), 0, 0, where, modifiers};
                view->MouseCommand(&event);
            }
            return QFB_RTAS_OK;
        });
}

std::int32_t setCursor(std::uint32_t handle, Point where)
{
    return withProcess(handle,
                       [&](CEffectProcess& process, ProcessRecord&)
                       {
                           // Only the position is filled in; the event code and modifiers are
                           // zero.
                           EventRecord event{0, 0, 0, where, 0};
                           return process.DoSetCursor(&event);
                       });
}

std::int32_t chooseControl(std::uint32_t handle, Point where, std::int32_t* controlIndex)
{
    return withProcess(handle,
                       [&](CEffectProcess& process, ProcessRecord&)
                       {
                           return controlIndex != nullptr
                                      ? process.ChooseControl(where, controlIndex)
                                      : QFB_RTAS_ERR_BAD_ARGUMENT;
                       });
}

std::int32_t setControlHighlight(std::uint32_t handle, std::int32_t controlIndex, std::int16_t on,
                                 std::int16_t colour)
{
    // The index is checked first; `on` and `colour` are passed through as they are, and the
    // process decides the status.
    return withControl(handle, controlIndex,
                       [&](CEffectProcess& process, CPluginControl&)
                       { return process.SetControlHighliteInfo(controlIndex, on, colour); });
}

std::int32_t idle(std::uint32_t handle)
{
    // Handle 0 belongs to no process, so it is free to mean "all of them" here. Any other handle
    // idles one process.
    if (handle != 0)
    {
        return withProcess(handle, [&](CEffectProcess& process, ProcessRecord&)
                           { return process.DoIdle(nullptr); });
    }
    return forward(
        [&]() -> std::int32_t
        {
            LibraryState& state = library();
            if (state.group == nullptr)
            {
                return QFB_RTAS_ERR_NO_GROUP;
            }
            // Keeps the first failure while the loop goes on: results 0, -5, 0, -7 give -5.
            std::int32_t status = QFB_RTAS_OK;
            for (auto& slot : state.slots)
            {
                ProcessRecord* record = slot.load(std::memory_order_relaxed);
                if (record != nullptr)
                {
                    // Each process gets its own forward, so an exception in one becomes its status
                    // and the remaining processes still get their idle time.
                    const std::int32_t one =
                        forward([&] { return record->process->DoIdle(nullptr); });
                    status = status != QFB_RTAS_OK ? status : one;
                }
            }
            return status;
        });
}

// Filled by position, so the order must follow the members of QfbRtasHostRoutines. Swapping two
// routines with the same signature, such as touchControl and releaseControl, would compile and go
// unnoticed. The table has static storage, so the pointer given to the host outlives any opening
// and closing of the library.
constexpr QfbRtasHostRoutines kRoutines = {
    QFB_RTAS_ROUTINES_VERSION,
    sizeof(QfbRtasHostRoutines),
    getManufacturerName,
    getPlugInName,
    getManufacturerID,
    getPlugInVersion,
    countTypes,
    getTypeName,
    getTypeIDs,
    getGestalt,
    getStemFormats,
    getChannelCounts,
    getBypassableCategories,
    newProcess,
    destroyProcess,
    setSampleRate,
    getBlockMode,
    render,
    getDelaySamples,
    getDelaySamplesShort,
    countMeters,
    getMeters,
    getBypassControlForCategory,
    countControls,
    getMasterBypassControl,
    getControlInfo,
    getControlName,
    getControlValueText,
    getControlValue,
    getControlDefaultValue,
    setControlValue,
    controlValueFromContinuous,
    continuousFromControlValue,
    touchControl,
    releaseControl,
    countChunks,
    getChunkID,
    getChunkName,
    getChunkSize,
    getChunk,
    setChunk,
    compareChunk,
    getViewRect,
    setViewPort,
    drawView,
    clickView,
    setCursor,
    chooseControl,
    setControlHighlight,
    idle,
};

// Used both when opening fails and when closing. It clears the flag and the copied bundle, so
// calling it again has no effect.
void releaseBundle()
{
    LibraryState& state = library();
    if (state.bundleRetained && state.bundle.release != nullptr)
    {
        state.bundle.release(state.bundle.context);
    }
    state.bundleRetained = false;
    state.bundle = QfbRtasBundle{};
}

} // namespace

// Opens the library. Calls do not nest: while a group exists, a further call returns OK without
// looking at its bundle or retaining it, and a single CloseMachOPlugIn undoes the opening.
extern "C" std::int32_t NewMachOPlugIn(const QfbRtasBundle* bundle)
{
    LibraryState& state = library();
    if (state.group != nullptr)
    {
        return QFB_RTAS_OK;
    }
    // A null bundle is allowed and just means there is nothing to retain. A structure smaller than
    // the one known here is refused, as it is copied whole.
    if (bundle != nullptr && bundle->structSize < sizeof(*bundle))
    {
        return QFB_RTAS_ERR_BAD_ARGUMENT;
    }
    if (bundle != nullptr)
    {
        // Copied and marked before the group is created, so every failure below can be undone by
        // releaseBundle.
        state.bundle = *bundle;
        state.bundleRetained = true;
        if (bundle->retain != nullptr)
        {
            bundle->retain(bundle->context);
        }
    }
    const std::int32_t status = forward(
        [&]() -> std::int32_t
        {
            // A group whose initialisation fails is deleted here and never recorded.
            std::unique_ptr<CProcessGroup> group(CProcessGroup::CreateProcessGroup());
            if (!group)
            {
                return QFB_RTAS_ERR_NO_GROUP;
            }
            // The group is recorded only after Initialize returns, so a table routine called
            // during it still answers QFB_RTAS_ERR_NO_GROUP.
            group->Initialize();
            state.group = group.release();
            return QFB_RTAS_OK;
        });
    // Gives back the bundle taken above, so a failed opening leaves nothing held and the host may
    // try again.
    if (status != QFB_RTAS_OK)
    {
        releaseBundle();
    }
    return status;
}

// Closes in reverse order of creation: processes, then the group they came from, then the bundle.
// With nothing open each step finds nothing to do and the status is still OK. Slot generations are
// kept, so handles from before the closing do not match processes created after a new opening.
extern "C" std::int32_t CloseMachOPlugIn(void)
{
    LibraryState& state = library();
    for (auto& slot : state.slots)
    {
        if (ProcessRecord* record = slot.load(std::memory_order_relaxed))
        {
            // QFB_RTAS_BASE_EFFECT_PROCESS fits any record, as the process pointer is always set
            // while the native one may be null.
            destroyRecord(record, QFB_RTAS_BASE_EFFECT_PROCESS);
        }
    }
    if (state.group != nullptr)
    {
        CProcessGroup* group = state.group;
        // Cleared before the delete, so a table routine called while the group is being destroyed
        // sees no group instead of a half-destroyed one.
        state.group = nullptr;
        delete group;
    }
    releaseBundle();
    return QFB_RTAS_OK;
}

// Hands out the table without needing an open library. Until NewMachOPlugIn succeeds, the routines
// in it answer QFB_RTAS_ERR_NO_GROUP.
extern "C" std::int32_t PI_GetRoutineDescriptor(std::uint32_t version,
                                                const QfbRtasHostRoutines** routines)
{
    if (routines == nullptr)
    {
        return QFB_RTAS_ERR_BAD_ARGUMENT;
    }
    // The version must match exactly, since the table has one fixed layout. On a mismatch the
    // host's pointer is left unwritten.
    if (version != QFB_RTAS_ROUTINES_VERSION)
    {
        return QFB_RTAS_ERR_VERSION;
    }
    *routines = &kRoutines;
    return QFB_RTAS_OK;
}
