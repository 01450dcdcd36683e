// The command line's numbers: integers as "%d" reads them, shares of the
// image in percent, on/off switches and frame rates. A value that is none of
// these is a usage error naming the option's keyword.
#pragma once

#include <cstddef>
#include <cstdint>

// What "%d" accepts, saturated at the ends of the 32-bit range.
int parse_int(const char* keyword, const char* value);

// A decimal number of hundredths of `extent`, with an optional "%", in whole
// pixels, halves away from zero.
int parse_share(const char* keyword, const char* value, int extent);

// A pen offset or size: pixels, or with `percent` a share of `extent`.
int parse_length(const char* keyword, const char* value, int extent, bool percent);

// The same, 0 or more.
int parse_pixels(const char* keyword, const char* value, int extent, bool percent);

// "on" or "off" in any letter case.
bool parse_switch(const char* keyword, const char* value);

// A frame rate above 0 and up to a million a second, exactly as num / den.
void parse_rate(const char* value, std::uint64_t* num, std::uint64_t* den);

// A colour with numbers after it ("red@0.5,3"): the colour's length, up to
// the first comma past any parenthesised part ("rgb(1,2,3),3").
std::size_t colour_length(const char* value);
