#pragma once

#include "platform/rtaslib/HostRoutines.h"

#include <cstdint>

/**
 * The module's exported entries, defined by the library. NewMachOPlugIn retains the bundle, makes
 * the one group with CProcessGroup::CreateProcessGroup and initialises it: 0, or -7003 without a
 * group, a library error's 16-bit code sign-extended, -7401 for any other exception; a group that
 * fails is deleted and the bundle released. While a group exists a second call makes none and
 * answers 0. CloseMachOPlugIn destroys the processes left, deletes the group and releases the
 * bundle. Host's user-interface thread.
 */
#define QFB_RTAS_EXPORT __attribute__((visibility("default")))

extern "C"
{
    QFB_RTAS_EXPORT std::int32_t NewMachOPlugIn(const QfbRtasBundle* bundle);
    QFB_RTAS_EXPORT std::int32_t CloseMachOPlugIn(void);
    QFB_RTAS_EXPORT std::int32_t PI_GetRoutineDescriptor(std::uint32_t version,
                                                         const QfbRtasHostRoutines** routines);
}
