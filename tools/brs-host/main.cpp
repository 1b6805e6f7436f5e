// brs-host: a small command-line VST 2.4 host. Prints a plug-in's identity, renders sound files
// through it and opens its editor in an X11 window. Usage and exit codes: tools/brs-host/README.md.

#include "tools/brs-host/EditorWindow.h"
#include "tools/brs-host/PluginHost.h"
#include "tools/common/CommandLine.h"
#include "tools/common/FileRender.h"
#include "tools/common/SafeOutput.h"
#include "tools/common/SoundFile.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace
{

using brshost::EditorWindow;
using brshost::PluginHost;
using qfbtools::FileRender;
using qfbtools::kDefaultBlock;
using qfbtools::kExitFailure;
using qfbtools::kExitUsage;
using qfbtools::kMaxBlock;
using qfbtools::kMaxRate;
using qfbtools::parseInt;
using qfbtools::PendingOutput;
using qfbtools::sameFile;
using qfbtools::SoundFile;

constexpr int kMaxChannels = 64;     // inputs or outputs a plug-in may report
constexpr int kIdleTickMs = 40;      // editor idle period, as real hosts use
constexpr int kDefaultIdleMs = 200;  // ms
constexpr int kMaxIdleMs = 600000;   // ms
constexpr int kFallbackWidth = 400;  // pixels, until the plug-in reports its size
constexpr int kFallbackHeight = 300; // pixels

const char* const kUsage =
    "usage:\n"
    "  brs-host [--verbose] info PLUGIN.so\n"
    "  brs-host [--verbose] render PLUGIN.so IN.wav OUT.wav [--program N]\n"
    "           [--param NAME|INDEX=VALUE]... [--rate HZ] [--block N]\n"
    "  brs-host [--verbose] editor PLUGIN.so [--screenshot OUT.png] [--click X,Y]...\n"
    "           [--drag X1,Y1,X2,Y2]... [--idle-ms N] [--program N] [--param "
    "NAME|INDEX=VALUE]...\n";

// These strings are sent to the plug-in unchanged, so their exact spelling is part of the
// interface. The info command prints its answers in this order.
const char* const kCapabilities[] = {
    "sendVstEvents",
    "sendVstMidiEvent",
    "receiveVstEvents",
    "receiveVstMidiEvent",
    "receiveVstTimeInfo",
    "offline",
    "midiProgramNames",
    "bypass",
    "plugAsChannelInsert",
    "plugAsSend",
    "mixDryWet",
    "noRealTime",
    "multipass",
    "metapass",
    "1in1out",
    "1in2out",
    "2in1out",
    "2in2out",
    "2in4out",
    "4in2out",
    "4in4out",
    "4in8out",
    "8in4out",
    "8in8out",
};

// Indexed directly by the number the plug-in answers to effGetPlugCategory, so the order is fixed:
// 0 is "unknown", 2 is "synth". A new name can only go at the end.
const char* const kCategories[] = {
    "unknown", "effect",   "synth",       "analysis",        "mastering", "spacializer",
    "roomfx",  "surround", "restoration", "offline process", "shell",     "generator",
};

// The key stays text because no plug-in is loaded while the command line is parsed; applySettings
// turns it into an index later.
struct ParamSetting
{
    std::string key; // name or decimal index
    float value;     // normalised, 0..1
};

/** One editor action, performed in command-line order. */
struct Action
{
    bool drag;  // false: click at (x1, y1)
    int x1, y1; // window pixels
    int x2, y2; // window pixels, drags only
};

// Defaults double as "not given" marks: program -1 leaves the plug-in's own choice, since 0 is a
// valid program, and an empty screenshot name means none is saved. The params and actions lists
// keep command-line order, and both are carried out in that order.
struct Options
{
    std::string command;
    std::vector<std::string> positional;
    bool verbose = false;
    int program = -1;
    std::vector<ParamSetting> params;
    int rate = 0; // Hz, 0: the input file's
    int block = kDefaultBlock;
    std::string screenshot;
    std::vector<Action> actions;
    int idleMs = kDefaultIdleMs;
};

// Temporary outputs are named ".OUT.brs-host-XXXXXX" beside the file an output link points to.
const PendingOutput::Rule kOutputRule{"brs-host", true, true};
const qfbtools::ToolName kTool{"brs-host", kUsage};
// The third field lists the options a command takes. --verbose is missing from it because
// parseOptions handles that option before the check against this table.
const std::vector<qfbtools::CommandForm> kCommands{
    {"info", "PLUGIN.so", ""},
    {"render", "PLUGIN.so IN.wav OUT.wav", "--program --param --rate --block"},
    {"editor", "PLUGIN.so", "--program --param --screenshot --click --drag --idle-ms"},
};

int usageError(const std::string& message)
{
    return qfbtools::usageError(kTool, message);
}

int failure(const std::string& message)
{
    return qfbtools::failure(kTool, message);
}

// Reads exactly `count` comma-separated integers, each within -100000..100000. When it returns
// false, `out` may hold the numbers read so far, so callers use it only after true.
bool parseInts(const std::string& text, std::size_t count, std::vector<int>& out)
{
    out.clear();
    std::size_t start = 0;
    for (std::size_t i = 0; i < count; ++i)
    {
        const std::size_t comma = text.find(',', start);
        const bool last = i + 1 == count;
        // The last number, and no other, must have no comma after it. For a count of 2, "10" fails
        // at the first number and "10,20,30" at the second.
        if (last != (comma == std::string::npos))
            return false;
        int value = 0;
        if (!parseInt(text.substr(start, last ? std::string::npos : comma - start), -100000, 100000,
                      value))
            return false;
        out.push_back(value);
        // After the last number `comma` is npos and this wraps to 0, which does no harm because
        // the loop ends there.
        start = comma + 1;
    }
    return true;
}

/** Digits, at least one, from `i` on; advances `i` past them and answers their count. */
std::size_t skipDigits(const std::string& text, std::size_t& i)
{
    const std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    return i - start;
}

/**
 * A plain decimal number: an optional sign, digits with an optional point, an optional decimal
 * exponent. No spaces, no hexadecimal form, no "inf" or "nan".
 */
bool isDecimalNumber(const std::string& text)
{
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." and
    // "-" fail.
    std::size_t digits = skipDigits(text, i);
    if (i < text.size() && text[i] == '.')
    {
        ++i;
        digits += skipDigits(text, i);
    }
    if (digits == 0)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E'))
    {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        // An exponent mark must be followed by digits: "1e-2" passes, "1e" and "1e+" do not.
        if (skipDigits(text, i) == 0)
            return false;
    }
    // Anything left over makes the text invalid, so "0.5dB" is refused rather than read as 0.5.
    return i == text.size();
}

bool parseParam(const std::string& text, ParamSetting& out)
{
    // Splitting at the last '=' lets a parameter name contain one: "A=B=0.5" gives the key "A=B"
    // and the value 0.5. An empty name or an empty value is refused.
    const std::size_t eq = text.rfind('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == text.size())
        return false;
    const std::string number = text.substr(eq + 1);
    // Checked before strtod, which would also accept leading spaces, hexadecimal forms, "inf" and
    // "nan", and would ignore trailing text.
    if (!isDecimalNumber(number))
        return false;
    const double value = std::strtod(number.c_str(), nullptr);
    // Tested as a double, before narrowing to float. A huge exponent such as "1e999" becomes
    // infinity and fails here.
    if (!(value >= 0.0 && value <= 1.0))
        return false;
    out = {text.substr(0, eq), static_cast<float>(value)};
    return true;
}

/** Parses the command line; returns 0 or kExitUsage after printing the reason. */
int parseOptions(int argc, char** argv, Options& opt)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    std::size_t i = 0;
    // Options before the command name are read here. The short form -v is matched only in this
    // loop; after the command name the long form is the one compared.
    while (i < args.size() && (args[i] == "--verbose" || args[i] == "-v"))
    {
        opt.verbose = true;
        ++i;
    }
    const qfbtools::CommandForm* command = nullptr;
    if (const int status = qfbtools::readCommand(kTool, args, i, kCommands, command); status != 0)
        return status;
    opt.command = command->name;
    for (; i < args.size(); ++i)
    {
        std::string arg = args[i];
        if (!qfbtools::isOption(arg))
        {
            opt.positional.push_back(arg);
            continue;
        }
        if (arg == "--verbose")
        {
            opt.verbose = true;
            continue;
        }
        if (arg == "--help")
            qfbtools::printUsage(kTool);
        std::string value;
        const bool inlineValue = qfbtools::splitInlineValue(arg, value);
        // Checked before a value is fetched, so an option the command does not take is reported as
        // such and not as one lacking a value.
        if (const int status = qfbtools::checkOption(kTool, *command, arg); status != 0)
            return status;
        // Every option that gets this far takes a value, either joined to it or as the next
        // argument. The next argument is consumed only when no joined value was found.
        if (!inlineValue && !qfbtools::nextValue(args, i, value))
            return usageError("option " + arg + " needs a value");
        std::vector<int> xy;
        // At most one of the tests from here on matches. Repeating --program, --rate, --block,
        // --screenshot or --idle-ms replaces the earlier value, while --param, --click and --drag
        // add to their lists.
        if (arg == "--program" && !parseInt(value, 0, 1 << 20, opt.program))
            return usageError("--program takes a program number, got '" + value + "'");
        if (arg == "--param")
        {
            ParamSetting setting{};
            if (!parseParam(value, setting))
                return usageError("--param takes NAME=VALUE or INDEX=VALUE with VALUE a decimal "
                                  "number in 0..1, got '" +
                                  value + "'");
            opt.params.push_back(setting);
        }
        if (arg == "--rate" && !parseInt(value, 1, kMaxRate, opt.rate))
            return usageError(qfbtools::badRateMessage(value));
        if (arg == "--block" && !parseInt(value, 1, kMaxBlock, opt.block))
            return usageError(qfbtools::badBlockMessage(value, "size"));
        if (arg == "--screenshot")
        {
            if (value.empty())
                return usageError("--screenshot takes a file name");
            opt.screenshot = value;
        }
        if (arg == "--click")
        {
            if (!parseInts(value, 2, xy))
                return usageError("--click takes X,Y in window pixels, got '" + value + "'");
            // A click stores its point twice, so perform can check both ends of any action without
            // asking which kind it is.
            opt.actions.push_back({false, xy[0], xy[1], xy[0], xy[1]});
        }
        if (arg == "--drag")
        {
            if (!parseInts(value, 4, xy))
                return usageError("--drag takes X1,Y1,X2,Y2 in window pixels, got '" + value + "'");
            opt.actions.push_back({true, xy[0], xy[1], xy[2], xy[3]});
        }
        if (arg == "--idle-ms" && !parseInt(value, 0, kMaxIdleMs, opt.idleMs))
            return usageError("--idle-ms takes milliseconds (0.." + std::to_string(kMaxIdleMs) +
                              "), got '" + value + "'");
    }
    return qfbtools::checkOperands(kTool, *command, opt.positional);
}

// Shows an identifier as its four bytes, highest first, followed by the hexadecimal value:
// 0x41424301 gives "ABC. (0x41424301)".
std::string fourChars(VstInt32 id)
{
    // Made unsigned first so that an identifier with its top bit set shifts and prints as plain
    // bits.
    const auto bits = static_cast<std::uint32_t>(id);
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        const char c = static_cast<char>((bits >> shift) & 0xffU);
        // Only printable ASCII gets through. Bytes from 0x80 up become dots whether char is signed
        // or not: as negative values they fail the first test, as large ones the second.
        text += (c >= 0x20 && c < 0x7f) ? c : '.';
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08x", static_cast<unsigned>(bits));
    return text + " (" + hex + ")";
}

std::string flagNames(VstInt32 flags)
{
    struct Flag
    {
        VstInt32 bit;
        const char* name;
    };
    static const Flag table[] = {
        {effFlagsHasEditor, "has-editor"},
        {effFlagsCanMono, "can-mono"},
        {effFlagsCanReplacing, "can-replacing"},
        {effFlagsProgramChunks, "program-chunks"},
        {effFlagsIsSynth, "is-synth"},
        {effFlagsNoSoundInStop, "no-sound-in-stop"},
        {effFlagsCanDoubleReplacing, "can-double-replacing"},
    };
    std::string names;
    for (const Flag& f : table)
    {
        // Bits outside the table get no name here; runInfo prints the raw number beside the names,
        // so they still show.
        if ((flags & f.bit) != 0)
            names += std::string(names.empty() ? "" : " ") + f.name;
    }
    return names.empty() ? "none" : names;
}

void printParameter(const PluginHost& host, int index, const char* prefix)
{
    // Fetched first because it decides the space before it: a display of "-6.0" with the label
    // "dB" prints as [-6.0 dB], and without a label as [-6.0].
    const std::string label = host.parameterLabel(index);
    std::printf("%s%d %s = %.6f [%s%s%s]\n", prefix, index, host.parameterName(index).c_str(),
                static_cast<double>(host.parameter(index)), host.parameterDisplay(index).c_str(),
                label.empty() ? "" : " ", label.c_str());
}

/** Loads and opens the plug-in; prints the reason and returns false when it does not load. */
bool start(PluginHost& host, const Options& opt, std::string& error)
{
    // Set before loading so that callbacks made from inside the plug-in's entry point are logged
    // too.
    host.setVerbose(opt.verbose);
    if (!host.load(opt.positional[0], error))
        return false;
    host.open();
    return true;
}

/** Applies --program then --param; returns 0 or kExitUsage. */
int applySettings(const PluginHost& host, const Options& opt)
{
    if (opt.program >= 0)
    {
        // The count is known only from the loaded plug-in, so this range check cannot be made
        // while parsing. With 8 programs, 0..7 pass.
        if (opt.program >= host.numPrograms())
        {
            return usageError("--program " + std::to_string(opt.program) +
                              " is out of range: the plug-in has " +
                              std::to_string(host.numPrograms()) + " programs");
        }
        // The program goes first because it brings its own parameter values, which would otherwise
        // replace the ones set below.
        host.dispatch(effSetProgram, 0, opt.program);
    }
    for (const ParamSetting& p : opt.params)
    {
        // Names are resolved one at a time, so settings before an unknown name have already been
        // sent when the error is returned. If a parameter is given twice, the later value stands.
        const int index = host.findParameter(p.key);
        if (index < 0)
            return usageError("the plug-in has no parameter '" + p.key + "'");
        host.setParameter(index, p.value);
    }
    return 0;
}

int runInfo(const Options& opt)
{
    PluginHost host;
    std::string error;
    if (!start(host, opt, error))
        return failure(error);
    // Points into the plug-in's own record, so it is valid only until host.close().
    const AEffect* e = host.effect();
    const VstIntPtr category = host.dispatch(effGetPlugCategory);
    // The answer comes from the plug-in and may be any number; this test keeps it inside the name
    // table, and the rest print as "other".
    const bool known = category >= 0 && category < static_cast<VstIntPtr>(std::size(kCategories));
    std::printf("effect: %s\n", host.text(effGetEffectName).c_str());
    std::printf("vendor: %s\n", host.text(effGetVendorString).c_str());
    std::printf("product: %s\n", host.text(effGetProductString).c_str());
    std::printf("vendor version: %lld\n",
                static_cast<long long>(host.dispatch(effGetVendorVersion)));
    std::printf("unique id: %s\n", fourChars(e->uniqueID).c_str());
    std::printf("version: %d\n", e->version);
    std::printf("vst version: %lld\n", static_cast<long long>(host.dispatch(effGetVstVersion)));
    std::printf("category: %lld (%s)\n", static_cast<long long>(category),
                known ? kCategories[category] : "other");
    std::printf("flags: %d (%s)\n", e->flags, flagNames(e->flags).c_str());
    std::printf("inputs: %d\n", e->numInputs);
    std::printf("outputs: %d\n", e->numOutputs);
    std::printf("initial delay: %d\n", e->initialDelay);
    std::printf("tail size: %lld\n", static_cast<long long>(host.dispatch(effGetTailSize)));
    std::printf("can do:\n");
    for (const char* capability : kCapabilities)
    {
        const VstIntPtr answer = host.canDo(capability);
        std::printf("  %s: %s\n", capability,
                    answer > 0 ? "yes" : (answer < 0 ? "no" : "no answer"));
    }
    std::printf("parameters: %d\n", host.numParameters());
    for (int i = 0; i < host.numParameters(); ++i)
        printParameter(host, i, "  ");
    // Programs are listed after the parameters because programName may have to select each one in
    // turn. By then the parameter values and the current program have been read.
    std::printf("programs: %d (current %lld)\n", host.numPrograms(),
                static_cast<long long>(host.dispatch(effGetProgram)));
    for (int i = 0; i < host.numPrograms(); ++i)
        std::printf("  %d %s\n", i, host.programName(i).c_str());
    host.close();
    return 0;
}

int runRender(const Options& opt)
{
    const std::string& inPath = opt.positional[1];
    const std::string& outPath = opt.positional[2];
    std::string error;
    FileRender render(kTool, kOutputRule);
    // Input and paths are checked before the plug-in is loaded, so a wrong file name fails without
    // running any plug-in code.
    if (!render.openInput(inPath, error))
        return failure(error);
    const SoundFile& in = render.input();
    if (in.rate() < 1 || in.rate() > kMaxRate)
    {
        return failure(inPath + " has a sample rate of " + std::to_string(in.rate()) +
                       " Hz; brs-host renders at 1.." + std::to_string(kMaxRate) + " Hz");
    }
    // This must precede openOutput, as must the same test for the plug-in's file: afterwards the
    // output could already have replaced what is being read.
    if (sameFile(inPath, outPath))
        return failure("the output " + outPath + " would overwrite the input");
    if (sameFile(opt.positional[0], outPath))
        return failure("the output " + outPath + " would overwrite the plug-in");

    PluginHost host;
    if (!start(host, opt, error))
        return failure(error);
    const AEffect* e = host.effect();
    // processReplacing is preferred, but only when the flag and the pointer are both there.
    // Otherwise the older process call is used, which adds to its output buffers instead of
    // overwriting them.
    const bool replacing = (e->flags & effFlagsCanReplacing) != 0 && e->processReplacing;
    if (!replacing && !e->process)
        return failure("the plug-in has no processing entry point");
    // Checked before the buffers are allocated, since their number follows directly from these two
    // counts.
    if (e->numInputs > kMaxChannels || e->numOutputs > kMaxChannels)
    {
        return failure("the plug-in reports " + std::to_string(e->numInputs) + " inputs and " +
                       std::to_string(e->numOutputs) +
                       " outputs; brs-host renders through at most " +
                       std::to_string(kMaxChannels) + " of each");
    }

    const int channels = in.channels();
    const int rate = opt.rate > 0 ? opt.rate : in.rate();
    const int block = opt.block;
    // Rate and block size are announced while the plug-in is still switched off, as VST expects.
    // The same rate is used to open the output.
    host.dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
    host.dispatch(effSetBlockSize, 0, block);
    if (const int status = applySettings(host, opt); status != 0)
        return status;

    // Every pointer the plug-in may read holds a full block, so a plug-in with more inputs or
    // outputs than the file's channels reads silence and writes into scratch space.
    const int numIn = std::max(e->numInputs, 2);
    // At least two buffers on each side, even for a plug-in that reports one or none, so that
    // index 1 exists for the mono handling below.
    const int numOut = std::max(e->numOutputs, 2);
    std::vector<std::vector<float>> inBuffers(static_cast<std::size_t>(numIn),
                                              std::vector<float>(static_cast<std::size_t>(block)));
    std::vector<std::vector<float>> outBuffers(static_cast<std::size_t>(numOut),
                                               std::vector<float>(static_cast<std::size_t>(block)));
    // Plain pointer arrays in the form the plug-in expects. The sample buffers are never resized
    // after this, so the pointers stay valid for the whole render.
    std::vector<float*> inputs;
    std::vector<float*> outputs;
    inputs.reserve(inBuffers.size());
    outputs.reserve(outBuffers.size());
    for (auto& b : inBuffers)
        inputs.push_back(b.data());
    for (auto& b : outBuffers)
        outputs.push_back(b.data());
    // A mono file takes the plug-in's mono road (null second pointers) when it declares one;
    // otherwise the channel feeds both inputs and the left output is kept.
    const bool monoRoad = channels == 1 && (e->flags & effFlagsCanMono) != 0;
    if (monoRoad)
    {
        // Only the pointers are cleared; the second buffers still exist, so clearing all outputs
        // before process works on this road as well.
        inputs[1] = nullptr;
        outputs[1] = nullptr;
    }

    // Opened only after the plug-in has loaded and taken its settings, so any earlier failure
    // leaves the output path untouched.
    if (!render.openOutput(outPath, rate, error))
        return failure(error);

    host.dispatch(effMainsChanged, 0, 1);
    const auto width = static_cast<std::size_t>(channels);
    const bool rendered = render.run(
        block, true,
        [&](float* interleaved, std::size_t frames, sf_count_t, std::string&)
        {
            // The file's samples are interleaved, while the plug-in wants one buffer per channel:
            // in a stereo file, frame 3 of channel 1 is at 3 * 2 + 1 = 7.
            for (std::size_t f = 0; f < frames; ++f)
            {
                for (std::size_t c = 0; c < width; ++c)
                    inBuffers[c][f] = interleaved[f * width + c];
                if (channels == 1 && !monoRoad)
                    inBuffers[1][f] = inBuffers[0][f];
            }
            if (replacing)
            {
                e->processReplacing(host.effect(), inputs.data(), outputs.data(),
                                    static_cast<VstInt32>(frames));
            }
            else
            {
                // Because process adds to what is there, the outputs must be zeroed for every
                // block, or each block would be mixed with the one before.
                for (auto& b : outBuffers)
                    std::fill(b.begin(), b.end(), 0.0f);
                e->process(host.effect(), inputs.data(), outputs.data(),
                           static_cast<VstInt32>(frames));
            }
            // A plug-in with fewer outputs than the file has channels feeds the rest from its
            // first.
            const auto written = static_cast<std::size_t>(std::max(1, e->numOutputs));
            for (std::size_t f = 0; f < frames; ++f)
            {
                for (std::size_t c = 0; c < width; ++c)
                    interleaved[f * width + c] = outBuffers[c < written ? c : 0][f];
            }
            return true;
        },
        error);
    // Switching off and closing come before the result is tested, so a failed render shuts the
    // plug-in down in the same order as a good one.
    host.dispatch(effMainsChanged, 0, 0);
    host.close();
    if (!rendered)
        return failure(error);
    return render.finish("the plug-in");
}

/** Idles the editor for `ms` milliseconds, at least one tick, sending effEditIdle every tick. */
void idle(const PluginHost& host, EditorWindow& window, int ms)
{
    // Rounds up to whole ticks: 200 ms gives 5, 50 ms gives 2, and 0 ms gives 0, which is raised
    // to 1. The real time is somewhat longer, as the work in each tick adds to its sleep.
    const int ticks = std::max(1, (ms + kIdleTickMs - 1) / kIdleTickMs);
    for (int t = 0; t < ticks; ++t)
    {
        host.dispatch(effEditIdle);
        window.pumpEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(kIdleTickMs));
    }
}

bool insideWindow(const EditorWindow& window, int x, int y)
{
    // Width and height are themselves outside: in a 400-pixel window the valid x are 0..399.
    return x >= 0 && y >= 0 && x < window.width() && y < window.height();
}

/** Performs one click or drag; returns 0, kExitUsage for a point outside, or kExitFailure. */
int perform(const PluginHost& host, EditorWindow& window, const Action& a, int idleMs)
{
    // Both ends are tested before the pointer moves, so a drag that would leave the window does
    // nothing at all. The size is the current one, which may differ from the size at opening.
    if (!insideWindow(window, a.x1, a.y1) || !insideWindow(window, a.x2, a.y2))
    {
        return usageError("point outside the " + std::to_string(window.width()) + "x" +
                          std::to_string(window.height()) + " editor");
    }
    std::string error;
    if (!window.movePointer(a.x1, a.y1, error))
        return failure(error);
    // A tick after each step lets the plug-in handle that event before the next arrives, so it has
    // seen the pointer's position before the press.
    idle(host, window, kIdleTickMs);
    if (!window.button(true, error))
        return failure(error);
    idle(host, window, 2 * kIdleTickMs);
    if (a.drag)
    {
        constexpr int kSteps = 8; // motion events along the drag
        for (int s = 1; s <= kSteps; ++s)
        {
            // Multiplying before dividing keeps the steps even and makes the last one land exactly
            // on the end point: from 10 to 50 the positions are 15, 20, 25 and so on up to 50.
            if (!window.movePointer(a.x1 + (a.x2 - a.x1) * s / kSteps,
                                    a.y1 + (a.y2 - a.y1) * s / kSteps, error))
                return failure(error);
            idle(host, window, kIdleTickMs);
        }
    }
    if (!window.button(false, error))
        return failure(error);
    // The full idle time comes only after the release, giving the editor time to redraw before the
    // next action or the screenshot.
    idle(host, window, idleMs);
    return 0;
}

// Asks the plug-in for its editor rectangle. The plug-in supplies the pointer and keeps the
// record, so nothing is freed here, and a pointer still null means no answer. On false, width and
// height may already have been overwritten.
bool editorSize(const PluginHost& host, int& width, int& height)
{
    ERect* rect = nullptr;
    host.dispatch(effEditGetRect, 0, 0, &rect);
    if (!rect)
        return false;
    width = rect->right - rect->left;
    height = rect->bottom - rect->top;
    return width > 0 && height > 0;
}

/** The part of the editor command between effEditOpen and effEditClose. */
int editorSession(PluginHost& host, EditorWindow& window, const Options& opt)
{
    int width = 0;
    int height = 0;
    if (!editorSize(host, width, height))
        return failure("the plug-in reports no editor size");
    // The size is asked for again now that the editor is open, since some plug-ins know it only
    // then. The window may still have the fallback size.
    if (width != window.width() || height != window.height())
        window.resize(width, height);
    std::printf("editor %dx%d\n", window.width(), window.height());
    // Applied with the editor open, so the changes reach it as they would in a host, and the idle
    // time after them lets it redraw.
    if (const int status = applySettings(host, opt); status != 0)
        return status;
    idle(host, window, opt.idleMs);
    for (const Action& a : opt.actions)
    {
        // The first action that fails ends the session, so neither the parameter list nor the
        // screenshot follows.
        if (const int status = perform(host, window, a, opt.idleMs); status != 0)
            return status;
    }
    // Read after the last action, so the values include what the clicks and drags changed.
    for (int i = 0; i < host.numParameters(); ++i)
        printParameter(host, i, "param ");
    // The list is not cleared anywhere in this command, so it holds every automation message since
    // the plug-in was loaded.
    for (const brshost::AutomationEvent& a : host.automation())
        std::printf("automate %d %.6f\n", a.index, static_cast<double>(a.value));
    if (!opt.screenshot.empty())
    {
        std::string error;
        if (!window.saveScreenshot(opt.screenshot, error))
            return failure(error);
        std::printf("screenshot %s %dx%d\n", opt.screenshot.c_str(), window.width(),
                    window.height());
    }
    return 0;
}

int runEditor(const Options& opt)
{
    PluginHost host;
    std::string error;
    if (!start(host, opt, error))
        return failure(error);
    if ((host.effect()->flags & effFlagsHasEditor) == 0)
        return failure("the plug-in has no editor");
    // This command has no rate or block option, so fixed values are announced. No audio is
    // processed, but the plug-in is switched on as it would be in a running host.
    host.dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
    host.dispatch(effSetBlockSize, 0, kDefaultBlock);
    host.dispatch(effMainsChanged, 0, 1);

    int width = kFallbackWidth;
    int height = kFallbackHeight;
    // Before the editor is opened a plug-in may have no size to give. Both values are set again
    // because a failed request can leave a zero or negative size in them.
    if (!editorSize(host, width, height))
    {
        width = kFallbackWidth;
        height = kFallbackHeight;
    }
    EditorWindow window;
    if (!window.open(width, height, host.text(effGetEffectName), error))
        return failure(error);
    // Linux convention: the parent window's XID travels in ptr.
    // Its answer is not checked: plug-ins differ in what they return for a successful open.
    host.dispatch(effEditOpen, 0, 0,
                  reinterpret_cast<void*>(window.xid())); // NOLINT(performance-no-int-to-ptr)
    // The status is kept rather than returned at once, so that the shutdown below also runs when
    // the session fails.
    const int status = editorSession(host, window, opt);
    host.dispatch(effEditClose);
    // Events caused by closing the editor are handled while the parent window still exists; the
    // window goes next, and the plug-in is unloaded last.
    window.pumpEvents();
    window.close();
    host.dispatch(effMainsChanged, 0, 0);
    host.close();
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    Options opt;
    // A non-zero status is the exit code itself, and the reason has already been printed.
    if (const int status = parseOptions(argc, argv, opt); status != 0)
        return status;
    if (opt.command == "info")
        return runInfo(opt);
    if (opt.command == "render")
        return runRender(opt);
    // The command table has three names and two are handled above, so editor is what remains. A
    // command added to the table needs its own test before this line.
    return runEditor(opt);
}
