// au-host: a small command-line Audio Unit host. Checks a component bundle as a Mac validator
// does, renders sound files through it by brs-host's rules and writes its saved state. Usage and
// exit codes: tools/au-host/README.md.

#include "tests/hosts/au/HostedUnit.h"
#include "tests/hosts/au/LoadedBundle.h"
#include "tests/hosts/au/PropertyListFile.h"
#include "tests/hosts/au/UnitRenderer.h"
#include "tests/hosts/au/Validator.h"
#include "tools/common/CommandLine.h"
#include "tools/common/FileRender.h"
#include "tools/common/SafeOutput.h"
#include "tools/common/SoundFile.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{

using auhost::HostedUnit;
using auhost::LoadedBundle;
using auhost::UnitRenderer;
using qfbtools::FileRender;
using qfbtools::kDefaultBlock;
using qfbtools::kExitFailure;
using qfbtools::kMaxBlock;
using qfbtools::kMaxRate;
using qfbtools::parseInt;
using qfbtools::PendingOutput;
using qfbtools::SoundFile;

const char* const kUsage =
    "usage:\n"
    "  au-host validate BUNDLE\n"
    "  au-host render BUNDLE IN.wav OUT.wav [--preset N] [--state FILE] [--rate HZ] [--block N]\n"
    "  au-host state BUNDLE OUT [--preset N] [--state FILE] [--binary]\n";

// Filled once by parseOptions and only read afterwards.
struct Options
{
    std::string command;
    std::vector<std::string> positional;
    // -1 means no preset was asked for, because 0 is a valid preset number.
    int preset = -1;
    std::string state; // file to restore, empty: none
    int rate = 0;      // Hz, 0: the input file's
    int block = kDefaultBlock;
    bool binary = false;
};

// Temporary outputs are named "OUT.au-host-XXXXXX"; an output that is a link is replaced.
const PendingOutput::Rule kOutputRule{"au-host", false, false};
const qfbtools::ToolName kTool{"au-host", kUsage};
// Each entry holds a command's name, its operands and the options it takes. parseOptions hands the
// chosen entry to checkOption and checkOperands, so a new option must be listed here as well as
// handled in the parsing loop.
const std::vector<qfbtools::CommandForm> kCommands{
    {"validate", "BUNDLE", ""},
    {"render", "BUNDLE IN.wav OUT.wav", "--preset --state --rate --block"},
    {"state", "BUNDLE OUT", "--preset --state --binary"},
};

// Returns the exit status, so a caller can report and leave in one return statement; `failure`
// works the same way.
int usageError(const std::string& message)
{
    return qfbtools::usageError(kTool, message);
}

int failure(const std::string& message)
{
    return qfbtools::failure(kTool, message);
}

/** Parses the command line; returns 0 or kExitUsage after printing the reason. */
int parseOptions(int argc, char** argv, Options& opt)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::size_t i = 0;
    const qfbtools::CommandForm* command = nullptr;
    // `command` stays null until readCommand succeeds, so it is dereferenced only after a status
    // of 0. The loop below carries on from wherever `i` stands then.
    if (const int status = qfbtools::readCommand(kTool, args, i, kCommands, command); status != 0)
        return status;
    opt.command = command->name;
    for (; i < args.size(); ++i)
    {
        // A copy, because splitInlineValue takes it by non-const reference. The comparisons below
        // need the bare option name, while `args` must stay intact for nextValue.
        std::string arg = args[i];
        if (!qfbtools::isOption(arg))
        {
            opt.positional.push_back(arg);
            continue;
        }
        if (arg == "--help")
            qfbtools::printUsage(kTool);
        std::string value;
        const bool inlineValue = qfbtools::splitInlineValue(arg, value);
        if (const int status = qfbtools::checkOption(kTool, *command, arg); status != 0)
            return status;
        // Handled before any value is fetched, so the flag does not swallow the next argument: in
        // "state BUNDLE --binary OUT", OUT remains an operand.
        if (arg == "--binary")
        {
            if (inlineValue)
                return usageError("option --binary takes no value");
            opt.binary = true;
            continue;
        }
        if (!inlineValue && !qfbtools::nextValue(args, i, value))
            return usageError("option " + arg + " needs a value");
        // The upper limit is only a coarse one. Whether the unit has such a preset is not known
        // until it is open, so applySettings checks the number again.
        if (arg == "--preset" && !parseInt(value, 0, 1 << 20, opt.preset))
            return usageError("--preset takes a preset number, got '" + value + "'");
        if (arg == "--state")
        {
            // An empty name would be stored as "no state file" and the option would be silently
            // ignored.
            if (value.empty())
                return usageError("--state takes a file name");
            opt.state = value;
        }
        if (arg == "--rate" && !parseInt(value, 1, kMaxRate, opt.rate))
            return usageError(qfbtools::badRateMessage(value));
        if (arg == "--block" && !parseInt(value, 1, kMaxBlock, opt.block))
            return usageError(qfbtools::badBlockMessage(value, "size"));
    }
    // The run functions index `positional` without checking its size and rely on this check;
    // runRender reads up to element 2.
    return qfbtools::checkOperands(kTool, *command, opt.positional);
}

/** Loads the bundle and opens one instance; false with a reason. */
bool start(LoadedBundle& bundle, HostedUnit& unit, const Options& opt, std::string& error)
{
    // The && matters: the component is asked for only after the bundle has loaded, and `error`
    // comes from the step that failed. Callers declare the bundle before the unit, so the unit is
    // destroyed while the bundle still exists.
    return bundle.load(opt.positional[0], error) && unit.open(bundle.component(), error);
}

/**
 * Applies --preset then --state to an open unit. Returns 0, kExitUsage (a preset the unit lacks),
 * or kExitFailure (an unreadable state file); `restoreStatus` receives the unit's answer to the
 * restore, 0 without --state.
 */
int applySettings(HostedUnit& unit, const Options& opt, OSStatus& restoreStatus)
{
    // Set first, so that every early return leaves a defined value.
    restoreStatus = 0;
    if (opt.preset >= 0)
    {
        std::vector<AUPreset> presets;
        const OSStatus status = unit.factoryPresets(presets);
        if (status != 0)
        {
            return usageError("--preset " + std::to_string(opt.preset) +
                              ": the unit has no factory presets (" + std::to_string(status) + ")");
        }
        // The number is used as an index into the list: with 8 presets, 7 is accepted and 8 is out
        // of range. The cast cannot wrap, because negative values were excluded above.
        if (static_cast<std::size_t>(opt.preset) >= presets.size())
        {
            return usageError("--preset " + std::to_string(opt.preset) +
                              " is out of range: the unit has " + std::to_string(presets.size()) +
                              " factory presets");
        }
        // The number is valid here, so a refusal counts as a failure of the unit and not as a
        // usage error.
        if (const OSStatus set =
                unit.setPresentPreset(presets[static_cast<std::size_t>(opt.preset)]);
            set != 0)
        {
            return failure("the unit refused factory preset " + std::to_string(opt.preset) + " (" +
                           std::to_string(set) + ")");
        }
    }
    // The state comes after the preset, so it is restored on top of the preset's settings.
    if (!opt.state.empty())
    {
        std::string error;
        CFPropertyListRef state = auhost::readPropertyListFile(opt.state, error);
        if (!state)
            return failure(error);
        // A refused restore does not stop the run. The status is printed and handed back, the
        // command still writes its output, and the caller turns a nonzero status into kExitFailure
        // at the end.
        restoreStatus = unit.restoreState(state);
        // The property list belongs to this function and is released whatever the unit answered.
        CFRelease(state);
        std::printf("restore: %d\n", static_cast<int>(restoreStatus));
    }
    return 0;
}

int runValidate(const Options& opt)
{
    auhost::Validator validator(opt.positional[0]);
    const auhost::ValidationReport report = validator.run();
    // A fatal report ends the command before any PASS or FAIL line is printed.
    if (!report.fatal.empty())
        return failure(report.fatal);
    for (const auhost::CheckResult& check : report.checks)
    {
        if (check.passed)
            std::printf("PASS %s\n", check.name.c_str());
        else
            std::printf("FAIL %s: %s\n", check.name.c_str(), check.detail.c_str());
    }
    std::printf("%zu checks, %zu failed\n", report.checks.size(), report.failures());
    // One failed check is enough for a failing exit status, but all results have been printed by
    // then.
    return report.failures() == 0 ? 0 : kExitFailure;
}

// The order of steps matters. The input file gives the channel count and default rate; format,
// slice size, settings and callback are set on the unit before it is initialised; the output is
// opened last, so a refusal by the unit leaves an existing output untouched.
int runRender(const Options& opt)
{
    const std::string& inPath = opt.positional[1];
    const std::string& outPath = opt.positional[2];
    std::string error;
    FileRender render(kTool, kOutputRule);
    if (!render.openInput(inPath, error))
        return failure(error);
    const SoundFile& in = render.input();
    LoadedBundle bundle;
    HostedUnit unit;
    if (!start(bundle, unit, opt, error))
        return failure(error);
    // This has to follow `start`, because the bundle's own file paths are among those protected.
    // Without --state the empty name in the list is skipped.
    if (!qfbtools::checkOverwrite(
            outPath, {inPath, opt.state, bundle.executablePath(), bundle.infoPlistPath()}, error))
        return failure(error);

    const auto channels = static_cast<UInt32>(in.channels());
    // With --rate 48000 the unit runs at 48000 Hz; without the option, a 44100 Hz file runs at
    // 44100 Hz. parseOptions has already limited --rate, so the range check below matters for the
    // file's own rate.
    const int rate = opt.rate > 0 ? opt.rate : in.rate();
    if (!(rate >= 1 && rate <= kMaxRate))
    {
        return failure(inPath + " has a rate of " + std::to_string(rate) +
                       " Hz; au-host renders at 1.." + std::to_string(kMaxRate) + " Hz");
    }
    const auto block = static_cast<UInt32>(opt.block);
    if (const OSStatus status = unit.setFormats(static_cast<Float64>(rate), channels); status != 0)
    {
        return failure("the unit refused " + std::to_string(channels) + " channel(s) at " +
                       std::to_string(rate) + " Hz (" + std::to_string(status) + ")");
    }
    UInt32 maxSlice = 0;
    if (const OSStatus status = unit.maximumFramesPerSlice(maxSlice); status != 0)
        return failure("the unit reports no maximum slice (" + std::to_string(status) + ")");
    // The limit is only ever raised. If the unit allows 1024 frames, a block of 4096 asks for
    // more, while a block of 512 leaves the unit's value alone.
    if (block > maxSlice)
    {
        if (const OSStatus status = unit.setMaximumFramesPerSlice(block); status != 0)
        {
            return failure("the unit refused a maximum slice of " + std::to_string(block) +
                           " frames (" + std::to_string(status) + ")");
        }
    }
    OSStatus restoreStatus = 0;
    if (const int status = applySettings(unit, opt, restoreStatus); status != 0)
        return status;

    UnitRenderer renderer(unit, channels, block);
    // The callback is connected before initialize, so the unit has its input source when it is
    // prepared for rendering.
    if (const OSStatus status = renderer.connect(); status != 0)
        return failure("the unit refused the input callback (" + std::to_string(status) + ")");
    if (const OSStatus status = unit.initialize(); status != 0)
        return failure("the unit failed to initialise (" + std::to_string(status) + ")");

    if (!render.openOutput(outPath, rate, error))
        return failure(error);

    // The sound file data is interleaved but the unit works on one buffer per channel. These
    // vectors are not resized after this point, so the raw pointers collected below stay valid
    // during the whole render.
    std::vector<std::vector<float>> inBuffers(channels, std::vector<float>(block));
    std::vector<std::vector<float>> outBuffers(channels, std::vector<float>(block));
    std::vector<const float*> inputs;
    std::vector<float*> outputs;
    for (UInt32 c = 0; c < channels; ++c)
    {
        inputs.push_back(inBuffers[c].data());
        outputs.push_back(outBuffers[c].data());
    }
    const bool rendered = render.run(
        opt.block, true,
        [&](float* interleaved, std::size_t frames, sf_count_t first, std::string& why)
        {
            for (std::size_t f = 0; f < frames; ++f)
            {
                // Splits the frames by channel: in stereo, frame 3 of channel 1 is read from index
                // 3 * 2 + 1 = 7. The buffers hold `block` frames, so `frames` must not exceed
                // that.
                for (UInt32 c = 0; c < channels; ++c)
                    inBuffers[c][f] = interleaved[f * channels + c];
            }
            if (const OSStatus status =
                    renderer.render(inputs.data(), outputs.data(), static_cast<UInt32>(frames));
                status != 0)
            {
                // The last block may be shorter than the rest, so the message gives the actual
                // frame count as well as the position.
                why = "the unit failed to render " + std::to_string(frames) + " frames at frame " +
                      std::to_string(first) + " (" + std::to_string(status) + ")";
                return false;
            }
            for (std::size_t f = 0; f < frames; ++f)
            {
                // The result goes back into the same interleaved buffer, replacing the input
                // samples that were split out above.
                for (UInt32 c = 0; c < channels; ++c)
                    interleaved[f * channels + c] = outBuffers[c][f];
            }
            return true;
        },
        error);
    // The unit is shut down before the result is looked at, so a failed render takes the same
    // path.
    unit.uninitialize();
    unit.close();
    if (!rendered)
        return failure(error);
    // Reached only after a complete render; a failed one has returned without calling finish.
    if (const int status = render.finish("the unit"); status != 0)
        return status;
    // The sound file is complete here, yet a refused state still makes the command fail.
    return restoreStatus == 0 ? 0 : kExitFailure;
}

int runState(const Options& opt)
{
    const std::string& outPath = opt.positional[1];
    std::string error;
    LoadedBundle bundle;
    HostedUnit unit;
    if (!start(bundle, unit, opt, error))
        return failure(error);
    // Protects the state file being read and the bundle's own files before anything is written.
    if (!qfbtools::checkOverwrite(
            outPath, {opt.state, bundle.executablePath(), bundle.infoPlistPath()}, error))
        return failure(error);
    OSStatus restoreStatus = 0;
    if (const int status = applySettings(unit, opt, restoreStatus); status != 0)
        return status;
    CFPropertyListRef state = nullptr;
    // A zero status with a null state also counts as a failure, since there would be nothing to
    // write.
    if (const OSStatus status = unit.saveState(state); status != 0 || !state)
        return failure("the unit gave no saved state (" + std::to_string(status) + ")");
    PendingOutput pending(kOutputRule);
    // `state` is owned from here on, so this early return has to release it just as the normal
    // path does.
    if (!pending.create(outPath, error))
    {
        CFRelease(state);
        return failure(error);
    }
    // The data goes to the temporary file. If writing fails, the function returns without a commit
    // and an existing output keeps its old content.
    const bool written = auhost::writePropertyListFile(
        pending.temporaryPath(), state,
        opt.binary ? kCFPropertyListBinaryFormat_v1_0 : kCFPropertyListXMLFormat_v1_0, error);
    CFRelease(state);
    unit.close();
    if (!written)
        return failure(error);
    if (!pending.commit(error))
        return failure(error);
    std::printf("state -> %s (%s)\n", outPath.c_str(), opt.binary ? "binary" : "XML");
    return restoreStatus == 0 ? 0 : kExitFailure;
}

} // namespace

int main(int argc, char** argv)
{
    Options opt;
    if (const int status = parseOptions(argc, argv, opt); status != 0)
        return status;
    if (opt.command == "validate")
        return runValidate(opt);
    if (opt.command == "render")
        return runRender(opt);
    // parseOptions accepts only names listed in kCommands, so "state" is the one left. A new
    // command needs its own branch above, or it would run as "state".
    return runState(opt);
}
