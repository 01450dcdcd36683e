// Internal: reading from a named stream. A failure names the input when it
// has a name, and the image after the first of a stream by its number
// ("in.ppm: image 1: premature end of file"), running out of memory too.
#pragma once

#include <cstdio>
#include <new>
#include <string>

#include "base/failure.h"

// Runs `work`, running out of memory said as such, as any other failure is.
template <class Work>
void lumarix_memory_said(Work&& work) {
    try {
        work();
    } catch (const std::bad_alloc&) {
        throw lumarix_error{"out of memory"};
    }
}

template <class Read>
void lumarix_named_read(FILE* file, const std::string& name, Read&& read) {
    try {
        // Running out of memory is said as such, with the input's name too.
        lumarix_memory_said(read);
    } catch (lumarix_error& e) {
        std::string where = lumarix_short_name(name);
        if (const unsigned long n = lumarix_stream_images(file))
            where += (where.empty() ? "image " : ": image ") + std::to_string(n);
        if (!where.empty())
            e.message = where + ": " + e.message;
        throw;
    }
}
