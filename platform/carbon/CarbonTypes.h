#pragma once

/*
 * The few Carbon records and calls that the RTAS front end and library pass: rectangles, points,
 * event records, graphics ports and windows. Plain C layouts with fixed-width fields, so the
 * 32-bit and 64-bit builds see the same records; usable from C and C++.
 *
 * Windows are stand-ins: a host makes an `OpaqueWindowPtr` record and a port that refers to it,
 * and hands the port to the plug-in. The editor's control kit shows its frame in a window through
 * its offscreen back end, found by the window's address (the host registers an offscreen window
 * under that address), so the host reads pixels and sends mouse events there.
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

    /** A rectangle in pixels, 16-bit signed edges in Carbon's field order. */
    typedef struct Rect
    {
        int16_t top;
        int16_t left;
        int16_t bottom;
        int16_t right;
    } Rect;

    /** A point in pixels: vertical coordinate first. */
    typedef struct Point
    {
        int16_t v;
        int16_t h;
    } Point;

    /** One user event; the RTAS views read only `where`. */
    typedef struct EventRecord
    {
        uint16_t what;      /* event kind: 1 mouse down, 2 mouse up */
        uint32_t message;   /* kind-dependent */
        uint32_t when;      /* ticks (1/60 s) since start-up */
        Point where;        /* in the window's pixels */
        uint16_t modifiers; /* modifier key bits */
    } EventRecord;

    /** Window stand-in: made and owned by the host; the plug-in never frees it. */
    typedef struct OpaqueWindowPtr
    {
        uint32_t structSize; /* sizeof(OpaqueWindowPtr) */
        Rect bounds;         /* content area in pixels, origin at the top left */
    } OpaqueWindowPtr;
    typedef OpaqueWindowPtr* WindowRef;

    /** Graphics port stand-in: the drawing port of one window. Made and owned by the host. */
    typedef struct OpaqueGrafPtr
    {
        WindowRef window; /* the window the port draws into, or null */
    } OpaqueGrafPtr;
    typedef OpaqueGrafPtr* CGrafPtr;
    typedef OpaqueGrafPtr* GrafPtr;

    /** The window of `port`; null for a null port or a port without a window. */
    static inline WindowRef GetWindowFromPort(CGrafPtr port)
    {
        return port != 0 ? port->window : 0;
    }

#ifdef __cplusplus
} /* extern "C" */
#endif
