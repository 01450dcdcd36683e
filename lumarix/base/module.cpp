// Loading the library's modules (module.h). The search order serves the three
// ways the library is found: an installed shared library wherever it was put
// (its private folder beside it), a build tree (its run path names the folder
// the modules are built in, and the run path is dropped when installed), and
// a program linked with the static library (the installed folder).

#include "base/module.h"

#include <dlfcn.h>

#include <cstring>
#include <string>

#include "lumarix.h"

#ifndef LUMARIX_MODULE_DIR
#define LUMARIX_MODULE_DIR "/usr/local/lib/lumarix"
#endif

void module_raise(const module_failure& f) {
    if (f.out_of_memory)
        throw std::bad_alloc();
    lumarix_fail("%s", f.message);
}

namespace {

void* allocate(std::size_t n) noexcept {
    try {
        return ::operator new(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void release(void* p) noexcept { ::operator delete(p); }

// The folder of the object (program or shared library) this code is part of.
std::string own_folder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&own_folder), &info) == 0 || info.dli_fname == nullptr)
        return {};
    const std::string path = info.dli_fname;
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

module_found module_load(const char* file, const char* entry, const module_layout& layout) {
    module_found found{nullptr, {}};
    const std::string beside = own_folder();
    void* handle = nullptr;
    std::string why;
    for (const std::string& path : {beside.empty() ? std::string() : beside + "lumarix/" + file, std::string(file),
                                    std::string(LUMARIX_MODULE_DIR "/") + file}) {
        if (path.empty())
            continue;
        // RTLD_LOCAL: nothing of a module is seen by anything else.
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle != nullptr)
            break;
        // The last reason is kept: it names the folder the module is installed to.
        why = dlerror();
    }
    if (handle == nullptr) {
        std::snprintf(found.why, sizeof found.why, "%s", why.c_str());
        return found;
    }
    static constexpr module_allocator allocator{allocate, release};
    const auto get = reinterpret_cast<module_entry>(dlsym(handle, entry));
    found.table = get != nullptr ? get(&layout, &allocator) : nullptr;
    if (found.table == nullptr)
        std::snprintf(found.why, sizeof found.why, "%s: made for another version of the library", file);
    return found;
}
