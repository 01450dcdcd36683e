// The GIF decoder on arbitrary bytes (see coded.h), an animation's frames too.
#include "coded.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pm_init("labelcmd");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return run_coded(coded::gif, data, size);
}
