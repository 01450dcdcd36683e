// The codecs' stand-ins in the library (codec_module.h): each loads the codec
// module on its first call and calls through its table; where the module is
// missing, reading or writing such a file fails, saying so.

#include "files/codec_module.h"

namespace {

const codec_calls& codecs(const char* format) {
    static const module_found found = module_load(LUMARIX_CODEC_MODULE, LUMARIX_CODEC_ENTRY, codec_layout());
    if (found.table == nullptr)
        lumarix_fail("%s support is not installed (%s)", format, found.why);
    return *static_cast<const codec_calls*>(found.table);
}

}  // namespace

#define LUMARIX_CODEC_STAND_IN(name, format, result, parameters, arguments) \
    result name parameters { return (result)module_call(codecs(format).name, LUMARIX_EXPAND arguments); }
#define LUMARIX_EXPAND(...) __VA_ARGS__
LUMARIX_CODEC_CALLS(LUMARIX_CODEC_STAND_IN)
