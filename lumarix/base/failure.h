// The library's one way out of a failure. Code inside raises it with
// lumarix_fail; each public entry point catches it at the boundary and either
// returns it in a pm_status (the try forms) or ends the run with it (the
// exiting forms). Whatever was being built is released by its destructor on
// the way out, so neither form leaks; the exit handler runs only once all of
// that is gone. Code inside never calls pm_error while it holds memory.
#pragma once

#include <cstdio>
#include <new>
#include <string>
#include <string_view>

#include "pm.h"

struct lumarix_error {
    std::string message;
};

[[noreturn]] void lumarix_fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Fills `status` (may be null): failed with `message`, or cleared when null.
void lumarix_set_status(pm_status* status, const char* message) noexcept;

// Runs `work`; returns 0, or -1 with the failure it raised in `status`.
template <class Work>
int lumarix_try(pm_status* status, Work&& work) noexcept {
    try {
        work();
        lumarix_set_status(status, nullptr);
        return 0;
    } catch (const lumarix_error& e) {
        lumarix_set_status(status, e.message.c_str());
    } catch (const std::bad_alloc&) {
        lumarix_set_status(status, "out of memory");
    }
    return -1;
}

// Ends the run with "PROGNAME: MESSAGE" (pm_error) from a frame that holds no
// C++ object, so that an exit handler may leave by longjmp.
[[noreturn]] void lumarix_exit(const char* message);

// Runs `work`; a failure it raised ends the run with "PROGNAME: MESSAGE". The
// message is copied out and the exception is gone before the handler runs:
// nothing of the library's is left to destroy when a handler leaves by
// longjmp.
template <class Work>
auto lumarix_or_exit(Work&& work) -> decltype(work()) {
    char message[1024];
    try {
        return work();
    } catch (const lumarix_error& e) {
        std::snprintf(message, sizeof message, "%s", e.message.c_str());
    } catch (const std::bad_alloc&) {
        std::snprintf(message, sizeof message, "out of memory");
    }
    lumarix_exit(message);
}

// Text from users as every message shows it, in at most `room` bytes:
// control characters and bytes outside well-formed UTF-8 escaped (\n, \x1b),
// and text too long kept at its start and its end around "..." (abc...xyz).
std::string lumarix_shown(std::string_view text, std::size_t room);

// A file name as a message shows it: lumarix_shown in 64 bytes, so the
// reason after it still fits.
std::string lumarix_short_name(const std::string& name);

// The name of a stream for messages: "standard input", the name it was opened
// under with pm_openr, or empty when unknown.
std::string lumarix_stream_name(FILE* file);

// How many images have been read from a stream from pm_openr (or standard
// input), and the count moved on after one more.
unsigned long lumarix_stream_images(FILE* file);
void lumarix_stream_counted(FILE* file);

// Frames a stream holds beyond its bytes: an animation read a frame at a time
// keeps its decoder here, so that the PNM layer's look for a next image sees
// them and pm_close releases them. Holding replaces (and releases) what the
// stream held; null `frames` lets go of it.
void lumarix_hold_frames(FILE* file, void* frames, void (*release)(void*));
// What the stream holds, or null. A stream no longer where it was when it
// began to hold them is another stream (one closed without pm_close, its
// FILE reused) or one read by other means: what it held is let go.
void* lumarix_held_frames(FILE* file);
