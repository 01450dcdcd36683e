// Hostile font data (truncated, huge tables, bad offsets; colour bitmap
// tables too) opened from memory
// and drawn with at any size, angle and pen. Opening either fails with a
// reason or gives a font; drawing with it stays inside the image, leaves the
// frame untouched and keeps the ink inside the measured box.
//
// Input: canvas width and height, size, angle, pen (canvas.h), text choice,
// then the font's bytes.

#include <cstdint>
#include <string>

#include "canvas.h"

namespace {

const char* const texts[] = {
    "Hamburg AVA fi", "مرحبا بالعالم 12", "שלום", "नमस्ते", "中文 かな", "\t x\x01y",
    "ﬁ\xcc\x81\xe2\x80\x8d",
    // Emoji, which a colour font draws as pictures: a face, a family joined by
    // ZWJ, a flag, a keycap, a skin tone.
    "😀 👨\xe2\x80\x8d👩\xe2\x80\x8d👧 🇫🇷 1\xef\xb8\x8f\xe2\x83\xa3 👍🏽",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_input in{data, size};
    canvas c = make_canvas(1 + take_u8(in) % 40, 1 + take_u8(in) % 40);
    const int height = static_cast<std::int8_t>(take_u8(in));
    const int angle = static_cast<int>(take_u8(in)) * 360 / 256 * (take_u8(in) & 1 ? 1 : -1);
    ppmd_text_style st = take_style(in);
    // The text, and above its choice how emoji are drawn (0, the default, for
    // the seeds that predate the modes).
    const std::uint8_t pick = take_u8(in);
    const char* text = texts[pick % 16 % (sizeof texts / sizeof texts[0])];
    st.emoji = pick / 16 % 4;
    const int x = static_cast<std::int8_t>(take_u8(in)), y = static_cast<std::int8_t>(take_u8(in));

    ppmd_font* font = nullptr;
    pm_status status;
    if (ppmd_font_try_open_memory(in.data, in.size, 0, &font, &status) != 0) {
        FUZZ_CHECK(font == nullptr && status.failed && status.message[0] != '\0');
        return 0;
    }
    FUZZ_CHECK(font != nullptr);
    st.font = font;
    int left, top, right, bottom;
    ppmd_text_box_styled(height, angle, text, &st, &left, &top, &right, &bottom);
    FUZZ_CHECK(left <= 0 && left <= right && top <= bottom);
    // Every point the text draws inside its box, then drawn straight into the image.
    const proc_data boxed{&c, static_cast<long long>(x) + left, static_cast<long long>(y) + top,
                          static_cast<long long>(x) + right, static_cast<long long>(y) + bottom};
    ppmd_text_styled(c.row_ptrs.data(), c.cols, c.rows, maxval, x, y, height, angle, text, &st, checking_proc,
                     &boxed);
    ppmd_text_styled(c.row_ptrs.data(), c.cols, c.rows, maxval, x, y, height, angle, text, &st, nullptr, &ink);
    check_frame(c);
    ppmd_font_close(font);
    return 0;
}
