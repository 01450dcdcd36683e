// The outline-font module's one exported function (outline_module.h): its
// table, each call wrapped to hand its failure over as plain data, for a
// library whose layout is this module's own.

#include "text/outline_module.h"

extern "C" __attribute__((visibility("default"))) const void* lumarix_outline_0(const module_layout* layout,
                                                                      const module_allocator* allocator) {
    static const outline_calls calls = {
#define LUMARIX_OUTLINE_GUARDED(name, ...) module_guarded<&::name>::call,
        LUMARIX_OUTLINE_CALLS(LUMARIX_OUTLINE_GUARDED)
        LUMARIX_OUTLINE_PUBLIC(LUMARIX_OUTLINE_GUARDED)
#undef LUMARIX_OUTLINE_GUARDED
    };
    return module_table(outline_layout(), layout, allocator, &calls);
}
