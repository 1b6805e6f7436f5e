// Cost of the RTAS plug-in's render path against the VST block path of the same module: the
// module is loaded once, a stereo or mono process of its effect types renders 512-frame blocks at
// 44.1 kHz through the routine table (the library's render, the process's RenderAudio, the
// effect), and an effect made through the same module's VSTPluginMain renders the same blocks
// through its AEffect record. Quality high and low. Counters: frames per second and the
// real-time factor (seconds of audio per second, one core).

#include "bench/BenchSupport.h"
#include "platform/rtaslib/HostRoutines.h"
#include "platform/vst/Vst24Abi.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{

using bench::kBlock;
using bench::kRate;
constexpr std::int32_t kQualityControl = 7;
constexpr VstInt32 kQualityParameter = 6;

VstIntPtr stubHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

std::int32_t askHost(void*, std::uint32_t, std::uint32_t selector, std::int32_t* answer)
{
    *answer = selector == QFB_RTAS_SELECTOR_VARIABLE_BLOCKS ? 1 : 0;
    return 0;
}

void noBundleCall(void*) {}

/** The module, loaded and opened once for the program. */
struct LoadedModule
{
    LoadedModule()
    {
        library = dlopen(QFB_RTAS_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
        {
            std::fprintf(stderr, "cannot load the RTAS plug-in: %s\n", dlerror());
            std::exit(1);
        }
        auto open = reinterpret_cast<QfbRtasNewMachOPlugInProc>(dlsym(library, "NewMachOPlugIn"));
        auto describe = reinterpret_cast<QfbRtasGetRoutineDescriptorProc>(
            dlsym(library, "PI_GetRoutineDescriptor"));
        vstMain =
            reinterpret_cast<AEffect* (*)(audioMasterCallback)>(dlsym(library, "VSTPluginMain"));
        bundle.structSize = sizeof bundle;
        bundle.retain = &noBundleCall;
        bundle.release = &noBundleCall;
        if (open == nullptr || describe == nullptr || vstMain == nullptr || open(&bundle) != 0 ||
            describe(QFB_RTAS_ROUTINES_VERSION, &routines) != 0)
        {
            std::fprintf(stderr, "the RTAS plug-in refused to open\n");
            std::exit(1);
        }
    }

    void* library = nullptr;
    QfbRtasBundle bundle{};
    const QfbRtasHostRoutines* routines = nullptr;
    AEffect* (*vstMain)(audioMasterCallback) = nullptr;
};

LoadedModule& module()
{
    static LoadedModule loaded;
    return loaded;
}

void rtasBlock(benchmark::State& state)
{
    const int channels = static_cast<int>(state.range(0));
    const QfbRtasHostRoutines& r = *module().routines;
    QfbRtasHostCallbacks host{};
    host.structSize = sizeof host;
    host.askHost = &askHost;
    std::uint32_t process = 0;
    if (r.newProcess(channels == 2 ? 2 : 1, QFB_RTAS_PROCESS_NO_VIEWS, &host, &process) != 0)
    {
        state.SkipWithError("no process");
        return;
    }
    r.setSampleRate(process, kRate);
    std::int32_t quality = 0;
    r.controlValueFromContinuous(process, kQualityControl, static_cast<double>(state.range(1)),
                                 &quality);
    r.setControlValue(process, kQualityControl, quality);

    std::vector<float> srcL = bench::source(0.0);
    std::vector<float> srcR = bench::source(0.9);
    std::vector<float> outL(kBlock);
    std::vector<float> outR(kBlock);
    std::size_t pos = 0;
    for (auto _ : state)
    {
        const float* inputs[2] = {srcL.data() + pos, srcR.data() + pos};
        float* outputs[2] = {outL.data(), outR.data()};
        r.render(process, inputs, channels, outputs, channels, kBlock);
        pos = (pos + kBlock) % srcL.size();
        bench::keepOutputs(outL, outR);
    }
    r.destroyProcess(process, QFB_RTAS_BASE_EFFECT_PROCESS_RTAS);
    bench::setFrameCounters(state);
}

void vstBlock(benchmark::State& state)
{
    AEffect* e = module().vstMain(&stubHost);
    // The effect in the state the RTAS front end keeps it in: told the rate and the Quality, and
    // nothing else (no open, block size or resume), so the two paths run the same engine work.
    e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
    e->setParameter(e, kQualityParameter, static_cast<float>(state.range(1)));
    bench::timeProcessReplacing(state, e);
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
    bench::setFrameCounters(state);
}

} // namespace

BENCHMARK(rtasBlock)->Apply(bench::channelsAndQuality)->Unit(benchmark::kMicrosecond);
BENCHMARK(vstBlock)->Apply(bench::channelsAndQuality)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
