// The Component Manager: registered components, open instances and the one dispatch road.
//
// Handles are numbers, never addresses: a component is (index + 1) << 4 | 2, an instance
// (serial + 1) << 4 | 1, so a stale or foreign handle is recognised without touching memory.
// Instance records live in chunks that are published once and never freed, and a serial is never
// given out twice, so looking an instance up takes no lock (the render thread does it).

#include "platform/mac/AudioUnitApi.h"

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{

// The low four bits of a handle tell its kind, and the bits above them hold the index or serial
// plus one. The first component is therefore 0x12 and the first instance 0x11. Null has tag 0 and
// matches neither kind.
constexpr std::uintptr_t kTagMask = 0xF;
constexpr std::uintptr_t kComponentTag = 0x2;
constexpr std::uintptr_t kInstanceTag = 0x1;
constexpr std::size_t kChunkSize = 256;
constexpr std::size_t kMaxChunks = 4096; // about a million instances per process

// A component is known by its position in Registry::components, so entries are only appended and
// marked. Erasing one would shift the later ones and make their handles name the wrong component.
struct ComponentEntry
{
    ComponentDescription description{};
    ComponentRoutineUPP entry = nullptr;
    bool registered = true;
};

// An entry moves only forwards through these states. A closed entry is never opened again, which
// keeps an old handle from reaching a newer instance.
enum InstanceState : int
{
    kUnused = 0,
    kOpen = 1,
    kClosed = 2
};

struct InstanceEntry
{
    // Publishes the record: entry and component are plain fields written before kOpen is stored
    // with release order, so a reader must see kOpen through an acquire load before reading them.
    std::atomic<int> state{kUnused};
    ComponentRoutineUPP entry = nullptr;
    std::size_t component = 0;
    // Atomic because it can be set while another thread dispatches. It is null until
    // SetComponentInstanceStorage fills it, and again once closing starts.
    std::atomic<Handle> storage{nullptr};
};

struct Registry
{
    // Guards components, nextInstance and the making of chunks. openInstance does not take it.
    std::mutex mutex;
    std::vector<ComponentEntry> components;
    // A fixed array, because lock-free readers index it while chunks are being added; a growing
    // vector would move the slots under them. A null slot means the chunk has not been made yet.
    std::array<std::atomic<InstanceEntry*>, kMaxChunks> chunks{};
    std::size_t nextInstance = 0;
};

Registry& registry()
{
    // Never destroyed: calls made while the process exits still find a registry.
    static Registry* const instance = new Registry;
    return *instance;
}

Component componentHandle(std::size_t index)
{
    // NOLINTNEXTLINE(performance-no-int-to-ptr): a handle is a number
    return reinterpret_cast<Component>(((index + 1) << 4) | kComponentTag);
}

// Checks the form of the handle only. The index may still lie past the end of the list, so callers
// compare it with components.size() under the lock.
bool componentIndex(const void* handle, std::size_t& index)
{
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    // A number part of zero is refused because the subtraction below would wrap round to the
    // largest index.
    if ((value & kTagMask) != kComponentTag || (value >> 4) == 0)
    {
        return false;
    }
    index = (value >> 4) - 1;
    return true;
}

/** The open instance of a handle, or null. Lock-free. */
InstanceEntry* openInstance(const void* handle)
{
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    if ((value & kTagMask) != kInstanceTag || (value >> 4) == 0)
    {
        return nullptr;
    }
    // For example, handle 0x12D1 carries 0x12D = 301, so the serial is 300, found in chunk 300 /
    // 256 = 1 at slot 300 % 256 = 44.
    const std::uintptr_t serial = (value >> 4) - 1;
    // A foreign handle can carry any number, so the chunk index is checked before it reaches the
    // array.
    if (serial / kChunkSize >= kMaxChunks)
    {
        return nullptr;
    }
    // Pairs with the release store in OpenAComponent, so the chunk's constructed entries are
    // visible once its pointer is.
    InstanceEntry* chunk = registry().chunks[serial / kChunkSize].load(std::memory_order_acquire);
    if (chunk == nullptr)
    {
        return nullptr;
    }
    InstanceEntry& entry = chunk[serial % kChunkSize];
    return entry.state.load(std::memory_order_acquire) == kOpen ? &entry : nullptr;
}

// A null pattern accepts everything, and a zero type, subtype or manufacturer accepts any value.
// Only flag bits in the pattern's mask count: with mask 6 and wanted flags 2, flags 3 match (3 & 6
// = 2) but flags 4 do not (4 & 6 = 4).
bool matches(const ComponentDescription& have, const ComponentDescription* looking)
{
    if (looking == nullptr)
    {
        return true;
    }
    const auto field = [](OSType want, OSType value) { return want == 0 || want == value; };
    const UInt32 mask = looking->componentFlagsMask;
    return field(looking->componentType, have.componentType) &&
           field(looking->componentSubType, have.componentSubType) &&
           field(looking->componentManufacturer, have.componentManufacturer) &&
           (have.componentFlags & mask) == (looking->componentFlags & mask);
}

// Calls into a component's code go through here, so that no exception leaves through the extern
// "C" functions.
ComponentResult callEntry(ComponentRoutineUPP entry, ComponentParameters* params, Handle storage)
{
    try
    {
        return entry(params, storage);
    }
    catch (...)
    {
        // An entry must not throw; one that does is answered as a failed call.
        return -1;
    }
}

ComponentParameters makeParameters(SInt16 what, int count)
{
    ComponentParameters params{};
    params.what = what;
    // The size is in bytes, one pointer-sized word per parameter: with 8-byte words, one parameter
    // gives 8. The field is a UInt8, so 31 such words (248 bytes) are the most it can state.
    params.paramSize = static_cast<UInt8>(count * static_cast<int>(sizeof(std::intptr_t)));
    return params;
}

} // namespace

namespace platform::mac
{

// Carries the bit pattern rather than the number: 1.0f travels as 0x3F800000. Converting the value
// itself would lose the fraction and turn 0.5f into 0.
std::intptr_t floatParam(Float32 value) noexcept
{
    UInt32 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return static_cast<std::intptr_t>(bits);
}

Float32 paramFloat(std::intptr_t word) noexcept
{
    // Only the low 32 bits are kept, so the upper half of a 64-bit word has no influence on the
    // result.
    const auto bits = static_cast<UInt32>(static_cast<std::uintptr_t>(word));
    Float32 value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace platform::mac

extern "C"
{

    Component RegisterComponent(ComponentDescription* cd, ComponentRoutineUPP entry,
                                SInt16 /*global*/, Handle /*name*/, Handle /*info*/,
                                Handle /*icon*/)
    {
        if (cd == nullptr || entry == nullptr)
        {
            return nullptr;
        }
        Registry& r = registry();
        const std::lock_guard<std::mutex> lock(r.mutex);
        ComponentEntry added;
        // The description is copied, so the caller's structure need not outlive the call.
        // Registering the same one twice gives two components with different handles.
        added.description = *cd;
        added.entry = entry;
        r.components.push_back(added);
        return componentHandle(r.components.size() - 1);
    }

    OSErr UnregisterComponent(Component aComponent)
    {
        Registry& r = registry();
        const std::lock_guard<std::mutex> lock(r.mutex);
        std::size_t index = 0;
        if (!componentIndex(aComponent, index) || index >= r.components.size() ||
            !r.components[index].registered)
        {
            return static_cast<OSErr>(invalidComponentID);
        }
        // Open instances keep their entry; only finding and opening new ones stops.
        r.components[index].registered = false;
        return noErr;
    }

    // Walks the list: pass null first, then each answer in turn, until null comes back. An
    // unregistered component still serves as a starting point, because its index stays in place.
    Component FindNextComponent(Component aComponent, ComponentDescription* looking)
    {
        Registry& r = registry();
        const std::lock_guard<std::mutex> lock(r.mutex);
        std::size_t start = 0;
        if (aComponent != nullptr)
        {
            if (!componentIndex(aComponent, start))
            {
                return nullptr;
            }
            ++start;
        }
        for (std::size_t i = start; i < r.components.size(); ++i)
        {
            if (r.components[i].registered && matches(r.components[i].description, looking))
            {
                return componentHandle(i);
            }
        }
        return nullptr;
    }

    long CountComponents(ComponentDescription* looking)
    {
        Registry& r = registry();
        const std::lock_guard<std::mutex> lock(r.mutex);
        long count = 0;
        for (const ComponentEntry& c : r.components)
        {
            if (c.registered && matches(c.description, looking))
            {
                ++count;
            }
        }
        return count;
    }

    OSErr GetComponentInfo(Component aComponent, ComponentDescription* cd, Handle /*name*/,
                           Handle /*info*/, Handle /*icon*/)
    {
        std::size_t index = 0;
        // An instance handle leads to the component it was opened from. The tags differ, so a
        // handle can pass only one of the two tests; a closed instance passes neither and answers
        // badComponentInstance.
        if (const InstanceEntry* instance = openInstance(aComponent))
        {
            index = instance->component;
        }
        else if (!componentIndex(aComponent, index))
        {
            return static_cast<OSErr>(badComponentInstance);
        }
        Registry& r = registry();
        const std::lock_guard<std::mutex> lock(r.mutex);
        if (index >= r.components.size())
        {
            return static_cast<OSErr>(invalidComponentID);
        }
        // A null cd is allowed; the call then only tells whether the handle names a component,
        // registered or since unregistered.
        if (cd != nullptr)
        {
            *cd = r.components[index].description;
        }
        return noErr;
    }

    // Works in two steps: the record is set up under the lock, then the unit's open call runs
    // without it. The caller's ci stays null unless the unit accepts.
    OSErr OpenAComponent(Component aComponent, ComponentInstance* ci)
    {
        if (ci == nullptr)
        {
            return static_cast<OSErr>(paramErr);
        }
        *ci = nullptr;
        Registry& r = registry();
        InstanceEntry* instance = nullptr;
        ComponentInstance handle = nullptr;
        {
            const std::lock_guard<std::mutex> lock(r.mutex);
            std::size_t index = 0;
            if (!componentIndex(aComponent, index) || index >= r.components.size() ||
                !r.components[index].registered)
            {
                return static_cast<OSErr>(invalidComponentID);
            }
            const std::size_t serial = r.nextInstance;
            // Serials are not reused, so closed instances count too: after 4096 * 256 = 1048576
            // opens, every further one answers memFullErr.
            if (serial / kChunkSize >= kMaxChunks)
            {
                return static_cast<OSErr>(memFullErr);
            }
            std::atomic<InstanceEntry*>& slot = r.chunks[serial / kChunkSize];
            // Relaxed order is enough here, since slots are written only under the mutex held now.
            InstanceEntry* chunk = slot.load(std::memory_order_relaxed);
            if (chunk == nullptr)
            {
                chunk = new InstanceEntry[kChunkSize];
                slot.store(chunk, std::memory_order_release);
            }
            ++r.nextInstance;
            instance = &chunk[serial % kChunkSize];
            instance->entry = r.components[index].entry;
            instance->component = index;
            // Must follow the writes to entry and component and come before the open call: the
            // unit receives a live handle and can already set its storage while opening.
            instance->state.store(kOpen, std::memory_order_release);
            // NOLINTNEXTLINE(performance-no-int-to-ptr): a handle is a number
            handle = reinterpret_cast<ComponentInstance>(((serial + 1) << 4) | kInstanceTag);
        }
        // The lock is released by now, so the unit may find or open other components from inside
        // its open call; std::mutex must not be locked twice by one thread.
        ComponentParameters params = makeParameters(kComponentOpenSelect, 1);
        params.params[0] = reinterpret_cast<std::intptr_t>(handle);
        const ComponentResult result = callEntry(instance->entry, &params, nullptr);
        if (result != noErr)
        {
            // A refused open kills the handle the unit has already seen. Its serial stays spent,
            // and no close call is sent.
            instance->state.store(kClosed, std::memory_order_release);
            return static_cast<OSErr>(result);
        }
        *ci = handle;
        return noErr;
    }

    ComponentInstance OpenComponent(Component aComponent)
    {
        ComponentInstance ci = nullptr;
        return OpenAComponent(aComponent, &ci) == noErr ? ci : nullptr;
    }

    OSErr CloseComponent(ComponentInstance ci)
    {
        InstanceEntry* instance = openInstance(ci);
        int expected = kOpen;
        // When two threads close one instance at once, the exchange lets just one through; the
        // other answers badComponentInstance, so the unit gets a single close call.
        if (instance == nullptr ||
            !instance->state.compare_exchange_strong(expected, kClosed, std::memory_order_acq_rel))
        {
            return static_cast<OSErr>(badComponentInstance);
        }
        // The handle is dead from here on: calls made while the unit closes, or after, answer
        // badComponentInstance.
        ComponentParameters params = makeParameters(kComponentCloseSelect, 1);
        params.params[0] = reinterpret_cast<std::intptr_t>(ci);
        // The storage is taken out and passed as an argument, because GetComponentInstanceStorage
        // already answers null for this handle.
        const Handle storage = instance->storage.exchange(nullptr, std::memory_order_acq_rel);
        return static_cast<OSErr>(callEntry(instance->entry, &params, storage));
    }

    Handle GetComponentInstanceStorage(ComponentInstance ci)
    {
        const InstanceEntry* instance = openInstance(ci);
        return instance != nullptr ? instance->storage.load(std::memory_order_acquire) : nullptr;
    }

    void SetComponentInstanceStorage(ComponentInstance ci, Handle storage)
    {
        if (InstanceEntry* instance = openInstance(ci))
        {
            instance->storage.store(storage, std::memory_order_release);
        }
    }

    ComponentResult CallComponentDispatch(ComponentInstance ci, ComponentParameters* params)
    {
        // The handle is checked before params, so a dead instance answers badComponentInstance
        // even when params is null. No lock is held, so a unit may dispatch again from inside its
        // entry.
        const InstanceEntry* instance = openInstance(ci);
        if (instance == nullptr)
        {
            return badComponentInstance;
        }
        if (params == nullptr)
        {
            return paramErr;
        }
        return callEntry(instance->entry, params,
                         instance->storage.load(std::memory_order_acquire));
    }

    ComponentResult CallComponentCanDo(ComponentInstance ci, SInt16 ftnNumber)
    {
        ComponentParameters params = makeParameters(kComponentCanDoSelect, 1);
        params.params[0] = ftnNumber;
        return CallComponentDispatch(ci, &params);
    }

    ComponentResult CallComponentVersion(ComponentInstance ci)
    {
        ComponentParameters params = makeParameters(kComponentVersionSelect, 0);
        return CallComponentDispatch(ci, &params);
    }

} // extern "C"
