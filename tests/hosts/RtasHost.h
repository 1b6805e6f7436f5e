#pragma once

#include "platform/rtaslib/HostRoutines.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

/**
 * A host for RTAS modules that reaches a module only through its three exported entries and the
 * routine table `PI_GetRoutineDescriptor` hands out, as a host application does. Used by the RTAS
 * host tests and by the command-line host rtas-host.
 *
 * A `Module` is one loaded module file with its bundle record; a `Process` is one instance of one
 * of its effect types with the host callbacks that record the plug-in's gestures. Everything runs
 * on the caller's thread; nothing here is thread-safe.
 */
namespace rtashost
{

/** A step the module refused or a module that broke a rule of the table; `status()` is the
 * module's answer, 0 when the fault is not a status. */
class HostError : public std::runtime_error
{
public:
    HostError(const std::string& what, std::int32_t status);
    std::int32_t status() const { return code; }

private:
    std::int32_t code;
};

/** The text of a length-prefixed string (first byte the length). */
std::string fromPascal(const std::uint8_t* text);

/** A four-character code as text with its number, e.g. "'elck' (0x656c636b)". */
std::string fourCharText(std::uint32_t code);

/** A window stand-in and its port, made and owned by the host; give `port()` to a process. Neither
 * moves nor copies, since the port points at the window. */
class WindowStandIn
{
public:
    explicit WindowStandIn(Rect bounds);
    WindowStandIn(const WindowStandIn&) = delete;
    WindowStandIn& operator=(const WindowStandIn&) = delete;

    CGrafPtr port() { return &graf; }
    WindowRef window() { return &record; }

private:
    OpaqueWindowPtr record{};
    OpaqueGrafPtr graf{};
};

/** One loaded module file. The destructor closes the group when it is open and unloads the file. */
class Module
{
public:
    /** Loads the file and finds the three entries; calls none of them. Throws HostError with the
     * loader's reason when the file or an entry is missing. */
    explicit Module(const std::string& path);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    /** `NewMachOPlugIn` with this module's bundle record; the module's status. */
    std::int32_t open(const char* resourcePath = nullptr);
    /** `CloseMachOPlugIn`; the module's status. */
    std::int32_t close();
    bool isOpen() const { return opened; }

    /** How often the module retained and released the bundle record so far. */
    int retains() const { return retainCount; }
    int releases() const { return releaseCount; }

    /** `PI_GetRoutineDescriptor` as the module answers it. */
    std::int32_t routineDescriptor(std::uint32_t version, const QfbRtasHostRoutines** table) const;
    /** The table of the version described by HostRoutines.h; throws HostError when refused. */
    const QfbRtasHostRoutines& routines() const;

    /** Group answers; each throws HostError on a status other than 0. */
    std::string manufacturerName(std::int32_t limit) const;
    std::string plugInName(std::int32_t limit) const;
    std::uint32_t manufacturerID() const;
    std::int32_t plugInVersion() const;
    std::int32_t typeCount() const;
    std::string typeName(std::int32_t type, std::int32_t limit) const;
    struct TypeIDs
    {
        std::uint32_t type;
        std::uint32_t product;
        std::uint32_t relation;
    };
    TypeIDs typeIDs(std::int32_t type) const;
    std::int32_t gestalt(std::int32_t type, std::int32_t selector) const;
    struct Stems
    {
        std::int32_t input, output, third; // stem formats: 0 mono, 1 stereo
        std::int16_t inputs, outputs;      // channel counts
    };
    Stems stems(std::int32_t type) const;
    std::uint32_t bypassableCategories(std::int32_t type) const;
    /** The first type with `channels` inputs and outputs, 0 when there is none. */
    std::int32_t typeWithChannels(int channels) const;

private:
    static void retainBundle(void* context);
    static void releaseBundle(void* context);

    void* library = nullptr;
    QfbRtasNewMachOPlugInProc newEntry = nullptr;
    QfbRtasCloseMachOPlugInProc closeEntry = nullptr;
    QfbRtasGetRoutineDescriptorProc descriptorEntry = nullptr;
    QfbRtasBundle bundle{};
    bool opened = false;
    int retainCount = 0;
    int releaseCount = 0;
};

/** What the plug-in told its host, in order. */
struct HostEvent
{
    enum class Kind
    {
        touch,        // first touch of a control: a gesture starts
        release,      // the release that ends its last touch
        valueRequest, // the plug-in asks for a new control value (automation write)
    };
    Kind kind;
    std::int32_t control;
    std::int32_t value; // valueRequest only, else 0

    bool operator==(const HostEvent& other) const
    {
        return kind == other.kind && control == other.control && value == other.value;
    }
};

/** One process of a module's type. The destructor destroys it through the RTAS base when it is
 * still alive. Neither moves nor copies: the module's callbacks point at it. */
class Process
{
public:
    struct Options
    {
        std::uint32_t flags = 0;     // QFB_RTAS_PROCESS_* flags of newProcess
        bool connected = true;       // host callbacks given; false: null host
        bool variableBlocks = true;  // the host's answer to 'vqta'
        bool answersVariable = true; // false: 'vqta' is not answered at all
    };

    /** Makes a process of `type`; throws HostError with the module's status when refused. */
    Process(const Module& module, std::int32_t type, const Options& options);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    /** newProcess's status for a type, the process destroyed at once when one is made. */
    static std::int32_t creationStatus(const Module& module, std::int32_t type,
                                       const Options& options);

    /** Destroys through a QFB_RTAS_BASE_* base; the module's status. A refused call leaves the
     * process to the destructor; later calls answer what the module answers for the dead handle. */
    std::int32_t destroy(std::int32_t base);

    std::uint32_t handle() const { return id; }
    int inputs() const { return numInputs; }
    int outputs() const { return numOutputs; }
    /** How often the module asked this host 'vqta'. */
    int variableBlockQuestions() const { return vqtaQuestions; }

    std::int32_t setSampleRate(double rate);
    /** True when the process renders blocks of the host's length, false for 32 frames. */
    bool variableBlocks() const;
    /**
     * One block of `frames` frames: each channel of `in` (one per input, at least `frames` samples)
     * is copied into a buffer of exactly `frames` floats, and each output is written into a fresh
     * buffer of exactly `frames` floats and then into `out` (one vector per output, resized). A
     * mono process gets arrays of one pointer. The module's status.
     */
    std::int32_t render(const std::vector<std::vector<float>>& in,
                        std::vector<std::vector<float>>& out, std::int32_t frames);
    std::int32_t delaySamples() const;
    std::int16_t delaySamplesShort() const;
    std::int32_t meterCount() const;
    /** The meter values and clip flags, one entry per meter; throws HostError on a status. */
    std::vector<std::int32_t> meters(std::vector<bool>* clipped = nullptr) const;
    std::int32_t bypassControlForCategory(std::uint32_t category) const;

    /** Controls, numbered from 1; each throws HostError on a status other than 0. */
    std::int32_t controlCount() const;
    std::int32_t masterBypassControl() const;
    QfbRtasControlInfo controlInfo(std::int32_t control) const;
    std::string controlName(std::int32_t control, std::int32_t limit = 255) const;
    std::string controlValueText(std::int32_t control, std::int32_t value,
                                 std::int32_t limit = 255) const;
    std::int32_t controlValue(std::int32_t control) const;
    std::int32_t controlDefault(std::int32_t control) const;
    std::int32_t controlFromContinuous(std::int32_t control, double x) const;
    double continuousFromControl(std::int32_t control, std::int32_t value) const;
    /** The host's own control change, touch and release: the module's status. */
    std::int32_t setControlValue(std::int32_t control, std::int32_t value);
    std::int32_t touch(std::int32_t control);
    std::int32_t release(std::int32_t control);

    /** The gestures and value requests the plug-in sent this host, oldest first. */
    const std::vector<HostEvent>& events() const { return recorded; }
    void clearEvents() { recorded.clear(); }

    /** Chunks as byte vectors: the whole record, header included. */
    std::vector<std::uint32_t> chunkIDs() const;
    std::string chunkName(std::uint32_t chunk, std::int32_t limit = 255) const;
    /** Asks the size, then the record into a buffer of exactly that size; throws HostError on a
     * status or when the record's size field differs from the size reported. */
    std::vector<std::uint8_t> saveChunk(std::uint32_t chunk) const;
    std::int32_t restoreChunk(std::uint32_t chunk, const std::vector<std::uint8_t>& bytes);
    /** The module's status; `equal` set only on success. */
    std::int32_t compareChunk(std::uint32_t chunk, const std::vector<std::uint8_t>& bytes,
                              bool& equal) const;

    /** Views. A window given to `setPort` must outlive its use (until a null port or destroy). */
    Rect viewRect() const;
    std::int32_t setPort(WindowStandIn* window);
    std::int32_t draw(const Rect* area = nullptr);
    std::int32_t mouse(std::int32_t kind, Point where, std::uint16_t modifiers = 0);
    /** A mouse down and up at one point; the first status other than 0, else 0. */
    std::int32_t click(Point where, std::uint16_t modifiers = 0);
    std::int32_t chooseControl(Point where) const;
    std::int32_t idle();

private:
    static std::int32_t askHost(void* context, std::uint32_t process, std::uint32_t selector,
                                std::int32_t* answer);
    static void valueRequested(void* context, std::uint32_t process, std::int32_t control,
                               std::int32_t value);
    static void touched(void* context, std::uint32_t process, std::int32_t control);
    static void released(void* context, std::uint32_t process, std::int32_t control);

    const QfbRtasHostRoutines& table;
    Options options;
    QfbRtasHostCallbacks callbacks{};
    std::uint32_t id = 0;
    bool alive = false;
    int numInputs = 0;
    int numOutputs = 0;
    int vqtaQuestions = 0;
    std::vector<HostEvent> recorded;
};

} // namespace rtashost
