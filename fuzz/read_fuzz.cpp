// The image reader on arbitrary bytes: a clean failure goes through the library's
// failure path; a success must give a sane image that survives a write as P6 and
// as P3 and reads back identical. Read in place from memory, the bytes a stream
// read must give the same image or the same reason. The bytes are also read as a stream,
// image after image, into the previous image's storage and fresh, with the same
// result.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "check.h"
#include "coded.h"
#include "ppm.h"

namespace {

struct read_result {
    pixel** pixels = nullptr;
    int cols = 0;
    int rows = 0;
    pixval maxval = 0;
};

// Reads through a stream over the bytes, then in place the bytes the stream
// read (a coded file ends where its format says, which may come before the
// bytes end); false when the library refused them.
bool read_bytes(const char* bytes, std::size_t size, read_result& r) {
    static char empty[1];
    FILE* f = fmemopen(size ? const_cast<char*>(bytes) : empty, size, "rb");
    FUZZ_CHECK(f != nullptr);
    std::string refusal;
    try {
        r.pixels = ppm_readppm(f, &r.cols, &r.rows, &r.maxval);
    } catch (const pm_failure& e) {
        FUZZ_CHECK(e.status == 1);
        FUZZ_CHECK(std::strncmp(e.text.c_str(), "labelcmd: ", 10) == 0);
        FUZZ_CHECK(e.text.size() > 11 && e.text.back() == '\n');
        refusal = e.text;
    }
    const long read_to = std::ftell(f);
    std::fclose(f);
    FUZZ_CHECK(read_to >= 0 && static_cast<std::size_t>(read_to) <= size);
    read_result m;
    pm_status status{};
    m.pixels = ppm_try_readppm_memory(bytes, static_cast<std::size_t>(read_to), &m.cols, &m.rows, &m.maxval,
                                      nullptr, &status);
    FUZZ_CHECK((m.pixels == nullptr) == (status.failed != 0));
    if (r.pixels == nullptr) {
        FUZZ_CHECK(m.pixels == nullptr && refusal == std::string("labelcmd: ") + status.message + "\n");
        return false;
    }
    FUZZ_CHECK(m.pixels != nullptr && m.cols == r.cols && m.rows == r.rows && m.maxval == r.maxval);
    for (int y = 0; y < r.rows; ++y)
        FUZZ_CHECK(std::memcmp(m.pixels[y], r.pixels[y], sizeof(pixel) * r.cols) == 0);
    pm_freearray(m.pixels, m.rows);
    return true;
}

void check_sane(const read_result& r) {
    FUZZ_CHECK(r.pixels != nullptr && r.cols > 0 && r.rows > 0);
    FUZZ_CHECK(r.maxval >= 1 && r.maxval <= 65535);
    for (int y = 0; y < r.rows; ++y)
        for (int x = 0; x < r.cols; ++x) {
            const pixel& p = r.pixels[y][x];
            FUZZ_CHECK(p.r <= r.maxval && p.g <= r.maxval && p.b <= r.maxval);
        }
}

// Writes the image, reads the output back and compares.
void check_round_trip(const read_result& r, int plain) {
    char* out = nullptr;
    std::size_t out_size = 0;
    FILE* f = open_memstream(&out, &out_size);
    FUZZ_CHECK(f != nullptr);
    ppm_writeppm(f, r.pixels, r.cols, r.rows, r.maxval, plain);
    std::fclose(f);
    FUZZ_CHECK(std::strncmp(out, plain ? "P3" : "P6", 2) == 0);

    read_result back;
    const bool ok = read_bytes(out, out_size, back);
    std::free(out);
    FUZZ_CHECK(ok);
    FUZZ_CHECK(back.cols == r.cols && back.rows == r.rows && back.maxval == r.maxval);
    for (int y = 0; y < r.rows; ++y)
        FUZZ_CHECK(std::memcmp(back.pixels[y], r.pixels[y], sizeof(pixel) * r.cols) == 0);
    pm_freearray(back.pixels, back.rows);
}

// Up to 8 images of the stream, read side by side from two streams: fresh each
// time, and into the previous image's storage. Both end, or fail, at the same
// image, with the same pixels until then.
void check_stream(std::vector<char>& bytes) {
    static char empty[1];
    char* data = bytes.empty() ? empty : bytes.data();
    FILE* fresh = fmemopen(data, bytes.size(), "rb");
    FILE* reused = fmemopen(data, bytes.size(), "rb");
    FUZZ_CHECK(fresh != nullptr && reused != nullptr);
    read_result kept;
    for (int k = 0; k < 8; ++k) {
        const int more = ppm_nextimage(fresh);
        FUZZ_CHECK(ppm_nextimage(reused) == more);
        if (!more)
            break;
        read_result a;
        bool fresh_ok = true, reused_ok = true;
        try {
            a.pixels = ppm_readppm(fresh, &a.cols, &a.rows, &a.maxval);
        } catch (const pm_failure&) {
            fresh_ok = false;
        }
        try {
            ppm_readppm_into(reused, &kept.pixels, &kept.cols, &kept.rows, &kept.maxval);
        } catch (const pm_failure&) {
            reused_ok = false;
        }
        FUZZ_CHECK(fresh_ok == reused_ok);
        if (!fresh_ok)
            break;
        FUZZ_CHECK(a.cols == kept.cols && a.rows == kept.rows && a.maxval == kept.maxval);
        for (int y = 0; y < a.rows; ++y)
            FUZZ_CHECK(std::memcmp(a.pixels[y], kept.pixels[y], sizeof(pixel) * a.cols) == 0);
        pm_freearray(a.pixels, a.rows);
    }
    pm_freearray(kept.pixels, kept.rows);
    std::fclose(fresh);
    std::fclose(reused);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pm_init("labelcmd");
    pm_set_exit_handler(pm_throwing_handler);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The other formats' sizes are limited as their own targets limit them.
    if (coded_too_large(data, size))
        return 0;
    // fmemopen wants a writable buffer even for reading.
    std::vector<char> bytes(data, data + size);
    read_result r;
    if (!read_bytes(bytes.data(), bytes.size(), r))
        return 0;
    check_sane(r);
    check_round_trip(r, 0);
    check_round_trip(r, 1);
    pm_freearray(r.pixels, r.rows);
    check_stream(bytes);
    return 0;
}
