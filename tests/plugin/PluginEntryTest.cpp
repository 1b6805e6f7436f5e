// The replaced allocator below pairs malloc with free, which the optimiser cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// The exported entry point: what it asks the host, and that no exception crosses it.

#include "platform/vst/Vst24Abi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

extern "C" AEffect* VSTPluginMain(audioMasterCallback audioMaster);

// Allocation that fails at a chosen count: the n-th allocation while `failAt` is n throws (or
// answers null in the nothrow forms).
namespace
{
std::atomic<long> allocationsLeft{-1}; // -1: never fail

void* allocate(std::size_t size) noexcept
{
    long left = allocationsLeft.load();
    if (left >= 0)
    {
        if (left == 0)
        {
            return nullptr;
        }
        allocationsLeft.store(left - 1);
    }
    return std::malloc(size == 0 ? 1 : size);
}

void* allocateOrThrow(std::size_t size)
{
    void* p = allocate(size);
    if (p == nullptr)
    {
        throw std::bad_alloc();
    }
    return p;
}
} // namespace

void* operator new(std::size_t size)
{
    return allocateOrThrow(size);
}
void* operator new[](std::size_t size)
{
    return allocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace
{

std::vector<VstInt32> opcodes;
VstIntPtr versionAnswer = kVstVersion;

VstIntPtr host(AEffect* /*e*/, VstInt32 opcode, VstInt32 /*index*/, VstIntPtr /*value*/,
               void* /*ptr*/, float /*opt*/)
{
    opcodes.push_back(opcode);
    return opcode == audioMasterVersion ? versionAnswer : 0;
}

TEST(PluginEntry, AsksForTheHostVersionAndMakesNothingForZero)
{
    opcodes.clear();
    opcodes.reserve(16);
    versionAnswer = 0;
    EXPECT_EQ(VSTPluginMain(&host), nullptr);
    EXPECT_EQ(opcodes, std::vector<VstInt32>{audioMasterVersion});
    EXPECT_EQ(VSTPluginMain(nullptr), nullptr);

    versionAnswer = kVstVersion;
    opcodes.clear();
    AEffect* effect = VSTPluginMain(&host);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(opcodes, std::vector<VstInt32>{audioMasterVersion});
    EXPECT_EQ(effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f), 1);
}

TEST(PluginEntry, AFailedConstructionAnswersNullAndReleasesWhatWasMade)
{
    // Every allocation of the construction fails once in turn; under the leak checker this also
    // shows that a partial construction releases everything it made.
    versionAnswer = kVstVersion;
    opcodes.reserve(16);
    bool built = false;
    for (long n = 0; n < 100000 && !built; ++n)
    {
        opcodes.clear();
        allocationsLeft = n;
        AEffect* effect = VSTPluginMain(&host);
        allocationsLeft = -1;
        if (effect != nullptr)
        {
            built = true;
            EXPECT_GT(n, 0);
            EXPECT_EQ(effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f), 1);
        }
    }
    EXPECT_TRUE(built);
}

} // namespace
