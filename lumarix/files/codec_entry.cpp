// The codec module's one exported function (codec_module.h): its table, each
// call wrapped to hand its failure over as plain data, for a library whose
// layout is this module's own.

#include "files/codec_module.h"

extern "C" __attribute__((visibility("default"))) const void* lumarix_codecs_0(const module_layout* layout,
                                                                      const module_allocator* allocator) {
    static const codec_calls calls = {
#define LUMARIX_CODEC_GUARDED(name, format, result, parameters, arguments) module_guarded<&::name>::call,
        LUMARIX_CODEC_CALLS(LUMARIX_CODEC_GUARDED)
#undef LUMARIX_CODEC_GUARDED
    };
    return module_table(codec_layout(), layout, allocator, &calls);
}
