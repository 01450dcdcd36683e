// Internal: the parts of the library that load with dlopen on first use. The
// codecs and the outline-font engine each live in a module of their own
// (files/codec_module.h, text/outline_module.h), so that a run that reads and
// writes PNM, in the stroke font, maps none of the libraries behind them: the
// dynamic loader's mapping of those libraries costs more than such a run.
//
// A module is built from the same sources as the library and holds its own
// copy of the lower layers it uses and its own C++ runtime; nothing of it is
// visible but its entry point. So no C++ exception crosses the boundary: each
// call of a module's table is wrapped (module_guarded) to catch its failure and
// hand it over as plain data, and the library raises it again (module_call)
// through its one failure path. Objects that cross (images, sinks, metadata)
// are the same types compiled from the same headers; the entry point checks
// that both sides agree on their layout before anything is called.
#pragma once

#include <cstddef>
#include <cstdio>
#include <new>
#include <type_traits>
#include <utility>

#include "base/failure.h"

// A failure raised inside a module, as plain data.
struct module_failure {
    bool out_of_memory;
    char message[1024];
};

// What both sides compare before the first call: the library's version and
// the sizes of what crosses. A module of another build is refused.
struct module_layout {
    char version[16];
    std::size_t sizes[8];
    bool operator==(const module_layout&) const = default;
};

// The library's allocator, which a module's operator new and delete use, so
// that memory crosses either way (a string a codec fills, an image the library
// frees) and a program that replaces operator new sees all of its library's
// memory. `allocate` returns null when it fails.
struct module_allocator {
    void* (*allocate)(std::size_t n) noexcept;
    void (*release)(void* p) noexcept;
};

// Module side: the table a module's entry point returns for a library of
// layout `theirs`, taking its allocator; null when the layouts differ.
const void* module_table(const module_layout& mine, const module_layout* theirs, const module_allocator* allocator,
                         const void* table);

// Module side: runs `work`, catching what it raises into `f`; false when it failed.
template <class Work>
bool module_guard(module_failure* f, Work&& work) noexcept {
    try {
        work();
        return true;
    } catch (const lumarix_error& e) {
        f->out_of_memory = false;
        std::snprintf(f->message, sizeof f->message, "%s", e.message.c_str());
    } catch (const std::bad_alloc&) {
        f->out_of_memory = true;
    }
    return false;
}

// A function of a module as its table holds it: the result, if any, through
// `out`, the failure through `f`.
template <auto F>
struct module_guarded;
template <class R, class... A, R (*F)(A...)>
struct module_guarded<F> {
    using result = std::conditional_t<std::is_void_v<R>, char, R>;
    static bool call(module_failure* f, result* out, A... a) noexcept {
        return module_guard(f, [&] {
            if constexpr (std::is_void_v<R>)
                (void)out, F(std::forward<A>(a)...);
            else
                *out = F(std::forward<A>(a)...);
        });
    }
};
// The type of a table's entry for the function named `name`.
#define LUMARIX_MODULE_ENTRY(name) decltype(&module_guarded<&::name>::call)

// Library side: raises a module's failure again, as if raised here.
[[noreturn]] void module_raise(const module_failure& f);

// Library side: calls a table's entry, raising its failure.
template <class R, class... A, class... B>
R module_call(bool (*entry)(module_failure*, R*, A...), B&&... b) {
    module_failure f;
    R out{};
    if (!entry(&f, &out, std::forward<B>(b)...))
        module_raise(f);
    return out;
}

// A module's entry point: lumarix_codecs_0 and lumarix_outline_0.
using module_entry = const void* (*)(const module_layout* layout, const module_allocator* allocator);

// A module's table, or why it did not load.
struct module_found {
    const void* table;
    char why[512];
};

// Loads the module `file` ("liblumarix-codecs.so.0") and returns the table its
// exported function `entry` gives for the library's layout; once loaded it
// stays. Looked for in a "lumarix" folder beside the object this code is in
// (dladdr: an installed shared library's private folder, or a build tree's),
// then by the dynamic loader's own search (a build tree's run path), then in
// the folder the library is installed to. Never fails: a null table comes with
// the reason.
module_found module_load(const char* file, const char* entry, const module_layout& layout);
