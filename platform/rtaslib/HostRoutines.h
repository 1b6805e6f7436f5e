#pragma once

/*
 * The host side of an RTAS module built on our RTAS library: the three exported bundle entries
 * and the table of host routines that `PI_GetRoutineDescriptor` hands out. A host reaches a module
 * only through these; every routine is a plain C function, checks its arguments and answers a
 * status, and no exception ever leaves one.
 *
 * Conventions of every routine:
 * - The result is a status: 0 for success, otherwise one of the QFB_RTAS_* codes below or a
 *   library error's 16-bit code, sign-extended.
 * - Out pointers must not be null (QFB_RTAS_ERR_BAD_ARGUMENT); on an error an out value is left
 *   as the caller had it.
 * - Type indices, control indices and chunk indices count from 1, as the library counts them.
 * - A process is named by the handle that `newProcess` gave; 0 and handles of destroyed
 *   processes are unknown (QFB_RTAS_ERR_UNKNOWN_PROCESS).
 * - Names are length-prefixed (Pascal) strings written into `out`, a buffer of `outSize` bytes:
 *   out[0] is the length, the characters follow, and a terminating 0 is written after them when
 *   the buffer has room. The length never exceeds 255, the given `limit` nor outSize - 1; a
 *   limit below 0 counts as 0 and one above 255 as 255. outSize must be at least 1. A name
 *   list (entries longest first) gives the first entry that fits both limit and buffer, else
 *   its last entry cut to them.
 * - Four-character codes are 32-bit unsigned values whose most significant byte is the first
 *   character; control values are the library's signed 32-bit integers.
 * - Threads: `render` and `getMeters` belong to the host's audio thread; every other routine to
 *   its user-interface thread. The host never calls two routines of one process at once, except
 *   that render may run while control routines run on the other thread.
 *
 * Usable from C and C++; every field has a fixed width, so 32-bit and 64-bit modules agree.
 */

#include "platform/carbon/CarbonTypes.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

/* Statuses. */
#define QFB_RTAS_OK 0
#define QFB_RTAS_ERR_NO_GROUP (-7003)         /* no group: the factory gave none or none loaded */
#define QFB_RTAS_ERR_NO_PROCESS (-7053)       /* the type's creator gave no process */
#define QFB_RTAS_ERR_CHUNK (-7157)            /* unknown chunk, chunk index or foreign chunk */
#define QFB_RTAS_ERR_UNEXPECTED (-7401)       /* an exception other than a library error */
#define QFB_RTAS_ERR_BAD_ARGUMENT (-7700)     /* null pointer, bad size or value */
#define QFB_RTAS_ERR_UNKNOWN_TYPE (-7701)     /* type index outside 1 .. type count */
#define QFB_RTAS_ERR_UNKNOWN_PROCESS (-7702)  /* handle of no live process */
#define QFB_RTAS_ERR_UNKNOWN_CONTROL (-7703)  /* control index outside 1 .. control count */
#define QFB_RTAS_ERR_BUFFER_TOO_SMALL (-7704) /* a buffer smaller than the data */
#define QFB_RTAS_ERR_CHANNELS (-7705)         /* channel count other than the instance's */
#define QFB_RTAS_ERR_BLOCK_LENGTH (-7706)     /* negative length, or not 32 without vqta */
#define QFB_RTAS_ERR_INIT_FAILED (-7707)      /* the process could not be initialised */
#define QFB_RTAS_ERR_RENDER_FAILED (-7708)    /* the block threw; its outputs are zero */
#define QFB_RTAS_ERR_VERSION (-7709)          /* routine table version not offered */

/* Version of the routine table described here. */
#define QFB_RTAS_ROUTINES_VERSION 1u

/* The host question by which the library asks whether blocks may have any length ('vqta'). */
#define QFB_RTAS_SELECTOR_VARIABLE_BLOCKS 0x76717461u

/* Base through which destroyProcess deletes a process. */
#define QFB_RTAS_BASE_PROCESS 0             /* CProcess */
#define QFB_RTAS_BASE_EFFECT_PROCESS 1      /* CEffectProcess */
#define QFB_RTAS_BASE_EFFECT_PROCESS_RTAS 2 /* CEffectProcessRTAS */

/* Flags of newProcess. */
#define QFB_RTAS_PROCESS_NO_VIEWS 1u /* initialise without making the process's view */

/* Control kinds of getControlInfo. */
#define QFB_RTAS_CONTROL_CONTINUOUS 1
#define QFB_RTAS_CONTROL_DISCRETE 2

/* Mouse event kinds of clickView. */
#define QFB_RTAS_MOUSE_DOWN 1
#define QFB_RTAS_MOUSE_UP 2

    /*
 * The bundle a host loads. The module retains it in NewMachOPlugIn and releases it in
 * CloseMachOPlugIn (or when NewMachOPlugIn fails); the host owns the record.
 */
    typedef struct QfbRtasBundle
    {
        uint32_t structSize; /* sizeof(QfbRtasBundle) */
        void* context;       /* the host's, passed to retain and release */
        void (*retain)(void* context);
        void (*release)(void* context);
        const char* resourcePath; /* the bundle's resource folder, or null */
    } QfbRtasBundle;

    /*
 * What a host offers one process; given to newProcess, copied by the library. Every routine may
 * be null: the library then takes the answer in brackets.
 */
    typedef struct QfbRtasHostCallbacks
    {
        uint32_t structSize; /* sizeof(QfbRtasHostCallbacks) */
        void* context;       /* the host's, passed to every callback */
        /* A host question by selector ('vqta': 1 when blocks may have any length); returns a status,
     * the answer in *answer. [status -1: not answered, which for 'vqta' means no] */
        int32_t (*askHost)(void* context, uint32_t process, uint32_t selector, int32_t* answer);
        /* The plug-in asks for a new control value; the library applies it once this returns (the
     * host's record of an automation write). [the value is applied] */
        void (*controlValueRequested)(void* context, uint32_t process, int32_t controlIndex,
                                      int32_t value);
        /* The first touch of a control and the release that ends its last touch (a gesture). */
        void (*controlTouched)(void* context, uint32_t process, int32_t controlIndex);
        void (*controlReleased)(void* context, uint32_t process, int32_t controlIndex);
    } QfbRtasHostCallbacks;

    /* One control as the host lists it. */
    typedef struct QfbRtasControlInfo
    {
        uint32_t structSize; /* set by the caller: sizeof(QfbRtasControlInfo) */
        uint32_t id;         /* four-character code */
        int32_t kind;        /* QFB_RTAS_CONTROL_CONTINUOUS or QFB_RTAS_CONTROL_DISCRETE */
        int32_t numSteps;    /* positions: 1001 for a linear control of step 0.001, 2 for on/off */
        int32_t isAutomatable; /* 1 or 0 */
        int32_t defaultValue;  /* control value */
        double minimum;        /* range of a continuous control in its own units; 0 for discrete */
        double maximum;
    } QfbRtasControlInfo;

    typedef struct QfbRtasHostRoutines
    {
        uint32_t version;    /* QFB_RTAS_ROUTINES_VERSION */
        uint32_t structSize; /* sizeof(QfbRtasHostRoutines) of the module; a host reads no routine
                            beyond it */

        /* Group: names, identity, types, gestalts. */
        int32_t (*getManufacturerName)(int32_t limit, uint8_t* out, uint32_t outSize);
        int32_t (*getPlugInName)(int32_t limit, uint8_t* out, uint32_t outSize);
        int32_t (*getManufacturerID)(uint32_t* id);
        int32_t (*getPlugInVersion)(int32_t* version);
        int32_t (*countTypes)(int32_t* count);
        int32_t (*getTypeName)(int32_t typeIndex, int32_t limit, uint8_t* out, uint32_t outSize);
        /* Type, product and relation IDs of a type. */
        int32_t (*getTypeIDs)(int32_t typeIndex, uint32_t* typeID, uint32_t* productID,
                              uint32_t* relationID);
        /* Answer to a gestalt selector for a type: the group's gestalts first (1), then the type's
     * (1 for a present selector, 21 the category, 32 the sample-rate support), 0 otherwise. */
        int32_t (*getGestalt)(int32_t typeIndex, int32_t selector, int32_t* answer);
        /* Stem formats (0 mono, 1 stereo) and the channel counts they give. */
        int32_t (*getStemFormats)(int32_t typeIndex, int32_t* input, int32_t* output,
                                  int32_t* third);
        int32_t (*getChannelCounts)(int32_t typeIndex, int16_t* inputs, int16_t* outputs);
        /* Category mask by which the host may bypass processes of the type. */
        int32_t (*getBypassableCategories)(int32_t typeIndex, uint32_t* categories);

        /* Processes. newProcess creates a process of a type with the type's creator, initialises it
     * (controls, chunks, view unless QFB_RTAS_PROCESS_NO_VIEWS) and asks the host 'vqta'; host
     * may be null (no host connection: control values are applied at once, gestures go nowhere).
     * A creator that gives no process answers QFB_RTAS_ERR_NO_PROCESS; a failed initialisation
     * destroys the process and answers its status. */
        int32_t (*newProcess)(int32_t typeIndex, uint32_t flags, const QfbRtasHostCallbacks* host,
                              uint32_t* process);
        /* Destroys through one of the QFB_RTAS_BASE_* bases. */
        int32_t (*destroyProcess)(uint32_t process, int32_t base);
        int32_t (*setSampleRate)(uint32_t process, double rate);
        /* Block length the process renders with: the host's (any, 0 included) after a yes to 'vqta'
     * for a type with gestalt 48, else 32; *variable is 1 or 0. */
        int32_t (*getBlockMode)(uint32_t process, int32_t* variable);
        /* One block: `inputs` and `outputs` hold one channel pointer per input and output of the
     * instance (numInputs and numOutputs must equal its counts), each channel `numSamples`
     * floats. Without variable blocks numSamples must be 32. A block that throws leaves its
     * outputs zero and answers QFB_RTAS_ERR_RENDER_FAILED. */
        int32_t (*render)(uint32_t process, const float* const* inputs, int32_t numInputs,
                          float* const* outputs, int32_t numOutputs, int32_t numSamples);
        /* Delay in samples, long and short form. */
        int32_t (*getDelaySamples)(uint32_t process, int32_t* samples);
        int32_t (*getDelaySamplesShort)(uint32_t process, int16_t* samples);
        /* Meters: count meters; getMeters fills `count` entries (count must equal the number of
     * meters; null arrays are allowed for 0 meters). */
        int32_t (*countMeters)(uint32_t process, int32_t* count);
        int32_t (*getMeters)(uint32_t process, int32_t* values, uint8_t* clipped, int32_t count);
        /* The control that bypasses the process for a host category: the master bypass when the
     * category shares a bit with the type's, else 0 (none). */
        int32_t (*getBypassControlForCategory)(uint32_t process, uint32_t category,
                                               int32_t* controlIndex);

        /* Controls. */
        int32_t (*countControls)(uint32_t process, int32_t* count);
        int32_t (*getMasterBypassControl)(uint32_t process, int32_t* controlIndex);
        int32_t (*getControlInfo)(uint32_t process, int32_t controlIndex, QfbRtasControlInfo* info);
        int32_t (*getControlName)(uint32_t process, int32_t controlIndex, int32_t limit,
                                  uint8_t* out, uint32_t outSize);
        /* Display text of a control value (the control's own, or any value). */
        int32_t (*getControlValueText)(uint32_t process, int32_t controlIndex, int32_t value,
                                       int32_t limit, uint8_t* out, uint32_t outSize);
        int32_t (*getControlValue)(uint32_t process, int32_t controlIndex, int32_t* value);
        int32_t (*getControlDefaultValue)(uint32_t process, int32_t controlIndex, int32_t* value);
        /* The host's own change of a control (automation playback, its control surface): applied at
     * once; the process hears it through its algorithm update. */
        int32_t (*setControlValue)(uint32_t process, int32_t controlIndex, int32_t value);
        /* A continuous control's conversions between its own units and control values (a NaN
     * answers QFB_RTAS_ERR_BAD_ARGUMENT); for a discrete control the value passes unchanged. */
        int32_t (*controlValueFromContinuous)(uint32_t process, int32_t controlIndex, double x,
                                              int32_t* value);
        int32_t (*continuousFromControlValue)(uint32_t process, int32_t controlIndex, int32_t value,
                                              double* x);
        /* Touch and release as the plug-in's own user interface does it (counted per control). */
        int32_t (*touchControl)(uint32_t process, int32_t controlIndex);
        int32_t (*releaseControl)(uint32_t process, int32_t controlIndex);

        /* Chunks: whole chunk records (56-byte header in native byte order, then the data). */
        int32_t (*countChunks)(uint32_t process, int32_t* count);
        /* ID of a chunk by index; beyond the list four spaces and QFB_RTAS_ERR_CHUNK. */
        int32_t (*getChunkID)(uint32_t process, int32_t chunkIndex, uint32_t* chunkID);
        int32_t (*getChunkName)(uint32_t process, uint32_t chunkID, int32_t limit, uint8_t* out,
                                uint32_t outSize);
        /* Size of a listed chunk; an unknown ID gives size 0 and QFB_RTAS_ERR_CHUNK. */
        int32_t (*getChunkSize)(uint32_t process, uint32_t chunkID, int32_t* size);
        /* Writes the chunk into `buffer` of `bufferSize` bytes, which must hold the size reported. */
        int32_t (*getChunk)(uint32_t process, uint32_t chunkID, void* buffer, int32_t bufferSize);
        /* Restores from `byteCount` bytes. A record whose size field is not within 56 .. byteCount
     * restores nothing and answers 0, as does an ID the process does not know. */
        int32_t (*setChunk)(uint32_t process, uint32_t chunkID, const void* chunk,
                            int32_t byteCount);
        /* *isEqual = 1 when the stored chunk equals the live state, else 0. The comparison goes by
     * the record's own chunk ID (one other than the controls chunk counts as equal), and a
     * record whose size field is not within 56 .. byteCount counts as equal. */
        int32_t (*compareChunk)(uint32_t process, uint32_t chunkID, const void* chunk,
                                int32_t byteCount, int32_t* isEqual);

        /* Views. */
        int32_t (*getViewRect)(uint32_t process, Rect* rect);
        /* Shows the process's view in the port's window; null hides it. The port and its window
     * belong to the host and must outlive the view's use of them (until a null port or the
     * process's destruction). */
        int32_t (*setViewPort)(uint32_t process, CGrafPtr port);
        /* Draws the enabled views of the tree where they meet `area` (null: all of it). */
        int32_t (*drawView)(uint32_t process, const Rect* area);
        /* A mouse event at a point of the window, delivered to the innermost enabled view holding
     * it; nothing when no view holds it. */
        int32_t (*clickView)(uint32_t process, int32_t kind, Point where, uint16_t modifiers);
        int32_t (*setCursor)(uint32_t process, Point where);
        /* The control under a point, 0 for none. */
        int32_t (*chooseControl)(uint32_t process, Point where, int32_t* controlIndex);
        int32_t (*setControlHighlight)(uint32_t process, int32_t controlIndex, int16_t on,
                                       int16_t colour);
        /* Idle time for every process of the group (process 0) or one process. */
        int32_t (*idle)(uint32_t process);
    } QfbRtasHostRoutines;

    /* Exported entries, by these names (look them up with dlsym). */
    typedef int32_t (*QfbRtasNewMachOPlugInProc)(const QfbRtasBundle* bundle);
    typedef int32_t (*QfbRtasCloseMachOPlugInProc)(void);
    /* Gives the table for `version`: QFB_RTAS_ERR_VERSION for a version not offered,
 * QFB_RTAS_ERR_BAD_ARGUMENT for a null out pointer. The table is static and valid while the module
 * is loaded; its routines answer QFB_RTAS_ERR_NO_GROUP while no group is loaded. */
    typedef int32_t (*QfbRtasGetRoutineDescriptorProc)(uint32_t version,
                                                       const QfbRtasHostRoutines** routines);

#ifdef __cplusplus
} /* extern "C" */
#endif
