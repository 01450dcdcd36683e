// Inside a module: its operator new and delete are the library's (module.h),
// taken when the library first calls the module's entry point; before that
// (the module's own start-up) they are malloc and free, and what they make
// then lives as long as the module.

#include <cstdlib>
#include <new>

#include "base/module.h"

namespace {

module_allocator host{nullptr, nullptr};

void* allocate(std::size_t n) {
    void* p = host.allocate ? host.allocate(n) : std::malloc(n ? n : 1);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void release(void* p) noexcept {
    if (host.release)
        host.release(p);
    else
        std::free(p);
}

}  // namespace

const void* module_table(const module_layout& mine, const module_layout* theirs, const module_allocator* allocator,
                         const void* table) {
    if (!(mine == *theirs))
        return nullptr;
    host = *allocator;
    return table;
}

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return allocate(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
