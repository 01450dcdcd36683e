// Internal to the JPEG codec (jpeg_codec.cpp, jpeg_patch.cpp): what the
// whole-image encoder and the patcher share. libjpeg reports a failure through
// a call that must not return; `jpeg_jump` takes it back, by longjmp, to the
// one function that made the calls, which has nothing to destroy, and the
// caller turns the reason into our failure (or, patching, into a full encode).
#pragma once

// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <csetjmp>

#include "files/codec.h"

struct jpeg_jump {
    jpeg_error_mgr mgr;
    std::jmp_buf stop;
    bool out_of_memory = false;
    char reason[JMSG_LENGTH_MAX] = {};
};

// The error manager for a libjpeg object: failures jump to `jump.stop`,
// warnings are counted in mgr.num_warnings and otherwise ignored (the file
// they would be about was read whole before).
jpeg_error_mgr* jpeg_jump_errors(jpeg_jump& jump);

// Puts the metadata's segments into an encoded file, after its start and its
// JFIF segment, which readers expect first.
void add_jpeg_metadata(encoded_file& file, const file_metadata& meta);

// Gives `file` the bytes libjpeg's memory destination made (malloc'd).
void take_malloced(encoded_file& file, unsigned char* data, unsigned long len);
