// See-through colours: the "@alpha" forms of a colour spec, and blends that are
// exact at every maxval against a slow reference that finds the one rounded
// value by its defining inequality. Through the command each layer (box,
// outline, text) is laid over the image once, in that order; in the stroke
// rasteriser blended edges multiply their coverage by the alpha.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "draw_ref.h"
#include "ppmd.h"
#include "text/stroke.h"
#include "testutil.h"

namespace {

// Alphas come back as a fraction num / den. Parsed decimals and percentages have den one billion,
// so nine decimal places are kept and the tenth is rounded.
constexpr std::uint32_t billion = 1000000000;

// Row values: "@0.3333333335" rounds half up to 333333334 and "@0.9999999995" rounds up to a whole
// billion. "@1.0000000005" would round past one, so the second loop below refuses it.
TEST(Alpha, ParsesDecimalsAndPercentagesExactly) {
    pm_init("labelcmd");
    struct row {
        const char* spec;
        std::uint32_t num, den;  // den 0: whole
    };
    for (const row& r : {row{"red", 0, 0}, row{"red@0.5", 500000000, billion}, row{"red@.25", 250000000, billion},
                         row{"red@50%", 500000000, billion}, row{"red@12.5%", 125000000, billion},
                         row{"red@1", billion, billion}, row{"red@100%", billion, billion},
                         row{"red@0", 0, billion}, row{"red@0%", 0, billion},
                         row{"red@0.3333333335", 333333334, billion}, row{"red@0.3333333334999", 333333333, billion},
                         row{"red@33.333333349%", 333333333, billion}, row{"red@0.9999999995", billion, billion},
                         row{"#ff0000@0.1", 100000000, billion}, row{"rgb(255, 0, 0)@7%", 70000000, billion}}) {
        pixel c{};
        // Preset to 7/7 so the plain "red" row, expecting den 0, proves the parser overwrites the
        // alpha even when no "@" is given.
        ppm_alpha a{7, 7};
        pm_status st;
        // The parser returns 0 on success and fills st only on failure, so st.message is printed
        // just to explain a failed assertion.
        ASSERT_EQ(ppm_try_parsecolor_alpha(r.spec, 255, &c, &a, &st), 0) << r.spec << ": " << st.message;
        EXPECT_TRUE(c == (pixel{255, 0, 0})) << r.spec;
        EXPECT_EQ(a.num, r.num) << r.spec;
        EXPECT_EQ(a.den, r.den) << r.spec;
    }
    for (const char* bad : {"red@", "red@1.5", "red@-0.5", "red@50", "red@abc", "red@1e-1", "red@0.5%%",
                            "red@101%", "red@.", "red@0..5", "red@ 0.5", "red@1.0000000005", "@0.5", "redd@0.5"}) {
        // Colour and alpha are preset so that a refused spec can be shown to leave both outputs as
        // they were.
        pixel c{1, 2, 3};
        ppm_alpha a{7, 7};
        pm_status st;
        EXPECT_EQ(ppm_try_parsecolor_alpha(bad, 255, &c, &a, &st), -1) << bad;
        EXPECT_TRUE(st.failed) << bad;
        EXPECT_TRUE(c == (pixel{1, 2, 3}) && a.num == 7 && a.den == 7) << bad;
    }
    pm_status st;
    pixel c;
    ppm_alpha a;
    ppm_try_parsecolor_alpha("red@1.5", 255, &c, &a, &st);
    // The message quotes the alpha part and the whole spec, so a user sees which colour on the
    // command line was at fault.
    EXPECT_STREQ(st.message, "bad alpha '1.5' in colour 'red@1.5': give a number from 0 to 1 or a percentage");

    pixel kept{1, 2, 3};
    ppm_alpha kept_alpha{7, 7};
    // "none" and "transparent", with or without an alpha, return 0 and leave the outputs alone. A
    // real colour returns 1 and is scaled to the given maxval, here blue as 1000.
    EXPECT_EQ(ppm_parsecolor_alpha_or_none("none@0.5", 255, &kept, &kept_alpha), 0);
    EXPECT_EQ(ppm_parsecolor_alpha_or_none("transparent", 255, &kept, &kept_alpha), 0);
    EXPECT_TRUE(kept == (pixel{1, 2, 3}) && kept_alpha.num == 7);
    EXPECT_EQ(ppm_parsecolor_alpha_or_none("blue@25%", 1000, &kept, &kept_alpha), 1);
    EXPECT_TRUE(kept == (pixel{0, 0, 1000}) && kept_alpha.num == 250000000);
}

// The one r with r - 1/2 <= bg + (fg - bg) * c * num / den < r + 1/2, found by
// trying the values around an estimate against that inequality in exact
// integers, c being m / 2^e exactly.
pixval ref_blend(pixval bg, pixval fg, double c, ppm_alpha a) {
    // A den of 0 or an alpha of one or more counts as whole, so the blend uses 1/1 and the integer
    // test below still applies.
    if (a.den == 0 || a.num >= a.den)
        a = {1, 1};
    // Coverage above 1 is clamped. Coverage at or below 0, or a zero alpha, leaves the background,
    // which also covers negative coverages from the edge formula below.
    if (c >= 1.0)
        c = 1.0;
    if (c <= 0.0 || a.num == 0)
        return bg;
    int exp;
    // frexp gives c = f * 2^exp with f in [0.5, 1). Scaling f by 2^60 yields an integer m that
    // holds all of a double's 53 significant bits, so c is exactly m / 2^e.
    const double f = std::frexp(c, &exp);
    const ref_wide m = static_cast<ref_wide>(std::ldexp(f, 60));
    const int e = 60 - exp;
    if (e > 100)  // far below half a step at any maxval
        return bg;
    const ref_wide d = static_cast<ref_wide>(fg) - bg;
    const ref_wide scale = static_cast<ref_wide>(a.den) << e;  // den * 2^e
    // The floating estimate only picks where to look; the answer is decided by the exact integer
    // test.
    const long double estimate = bg + static_cast<long double>(fg - static_cast<long double>(bg)) * c * a.num / a.den;
    // Five candidates around the estimate suffice because the estimate's rounding error is far
    // below one step.
    for (long long r = std::llround(estimate) - 2; r <= std::llround(estimate) + 2; ++r) {
        // Multiplying r - 1/2 <= bg + d*m*num/(den*2^e) < r + 1/2 through by 2*den*2^e gives
        // -scale <= 2*d*m*num - 2*(r - bg)*scale < scale, which is tested here without division.
        const ref_wide twice = 2 * d * m * a.num - 2 * (static_cast<ref_wide>(r) - bg) * scale;
        if (-scale <= twice && twice < scale)
            return static_cast<pixval>(r);
    }
    ADD_FAILURE() << "no rounded blend of " << bg << " towards " << fg;
    return 0;
}

// Each channel is blended on its own with the same coverage and alpha.
pixel ref_blend(const pixel& bg, const pixel& fg, double c, const ppm_alpha& a) {
    return {ref_blend(bg.r, fg.r, c, a), ref_blend(bg.g, fg.g, c, a), ref_blend(bg.b, fg.b, c, a)};
}

// Three maxvals cover 8-bit and 16-bit samples and one that is neither.
TEST(Alpha, LibraryBlendIsExactAtEveryMaxval) {
    std::mt19937 rng(21);
    for (pixval maxval : {255u, 1000u, 65535u}) {
        std::uniform_int_distribution<pixval> sample(0, maxval);
        std::uniform_int_distribution<std::uint32_t> num(0, billion);
        std::uniform_real_distribution<double> cover(0.0, 1.0);
        for (int n = 0; n < 20000; ++n) {
            const pixel bg{sample(rng), sample(rng), sample(rng)}, fg{sample(rng), sample(rng), sample(rng)};
            // Every third case uses den 7, so fractions that no decimal can reach are also tested.
            // The rest use a billion as parsing produces.
            const ppm_alpha a{num(rng), n % 3 == 0 ? 7u : billion};
            // Odd cases use coverage exactly 1, where only the alpha scales the step.
            const double c = n % 2 ? 1.0 : cover(rng);
            // Whole or greater alphas are skipped; this loop checks only the partial blend.
            if (a.num >= a.den)
                continue;
            ASSERT_TRUE(ppmd_blend(bg, fg, c, a) == ref_blend(bg, fg, c, a))
                << maxval << " " << a.num << "/" << a.den << " coverage " << c;
        }
    }
    // The halfway cases round up, also towards a darker colour.
    EXPECT_TRUE(ppmd_blend({0, 10, 3}, {5, 5, 0}, 1.0, {1, 2}) == (pixel{3, 8, 2}));
    // 10 * 3/10 is exactly 3, while the next line's 5 * 3/10 is the halfway 1.5 and rounds to 2.
    EXPECT_TRUE(ppmd_blend({0, 0, 0}, {10, 10, 10}, 1.0, {3, 10}) == (pixel{3, 3, 3}));
    EXPECT_TRUE(ppmd_blend({0, 0, 0}, {5, 5, 5}, 1.0, {3, 10}) == (pixel{2, 2, 2}));  // 1.5 exactly
}

// ---- through the command ----

std::string colour_arg(std::mt19937& rng) {
    // Random 16-bit channels in the "rgb:" form, so the library's scaling to each maxval is part
    // of what is checked.
    std::uniform_int_distribution<int> v(0, 65535);
    char text[40];
    std::snprintf(text, sizeof text, "rgb:%04x/%04x/%04x", v(rng), v(rng), v(rng));
    return text;
}

// Both ends 0 and 1, decimals and percentages, a repeating third, and values just above 0 and just
// below 1.
const char* const alphas[] = {"0", "0.3", "0.5", "33.33333%", "0.999", "1", "0.0005", "71%"};

// The alpha is read through the library's own parser, prefixed with any colour, so the expected
// blend uses the same fraction as the command.
ppm_alpha alpha_of(const std::string& a) {
    pixel c;
    ppm_alpha out;
    ppm_parsecolor_alpha(("black@" + a).c_str(), 255, &c, &out);
    return out;
}

// Random samples everywhere, so a pixel blended twice or not at all almost always changes the
// result.
test_image busy_image(std::mt19937& rng, int w, int h, pixval maxval) {
    test_image im = make_image(w, h, {0, 0, 0}, maxval);
    std::uniform_int_distribution<pixval> sample(0, maxval);
    for (pixel& p : im.px)
        p = {sample(rng), sample(rng), sample(rng)};
    return im;
}

// Runs the command with the image on standard input and reads the output back as P6.
test_image labelled(const test_image& in, const std::vector<std::string>& args) {
    const run_result r = run_labelcmd(args, to_p6(in));
    EXPECT_EQ(r.status, 0) << r.err;
    return parse_p6(r.out);
}

// The pixels a layer touches: drawn in white on black.
std::vector<bool> mask(const test_image& black, const std::vector<std::string>& args) {
    // On black, any nonzero channel means the white layer reached that pixel, at any maxval.
    const test_image out = labelled(black, args);
    std::vector<bool> m(out.px.size());
    for (std::size_t i = 0; i < m.size(); ++i)
        m[i] = out.px[i].r != 0 || out.px[i].g != 0 || out.px[i].b != 0;
    return m;
}

TEST(Alpha, CommandLaysBoxOutlineAndTextOverTheImageOnceEach) {
    pm_init("labelcmd");
    std::mt19937 rng(20);
    constexpr int W = 64, H = 40;
    // Odd cases draw at angle 0 and even cases at a random angle; the weight and size vary the
    // outline and glyph shapes.
    std::uniform_int_distribution<int> pick_alpha(0, std::size(alphas) - 1), weight(1, 4), coin(0, 1),
        size(10, 18), angle(-60, 60);
    for (pixval maxval : {255u, 1000u, 65535u}) {
        for (int n = 0; n < 8; ++n) {
            const test_image image = busy_image(rng, W, H, maxval);
            const test_image black = make_image(W, H, {0, 0, 0}, maxval);
            const std::string tc = colour_arg(rng), bc = colour_arg(rng), oc = colour_arg(rng);
            const std::string ta = alphas[pick_alpha(rng)], ba = alphas[pick_alpha(rng)],
                              oa = alphas[pick_alpha(rng)];
            const bool outlined = coin(rng) == 1;
            const std::vector<std::string> pen = {"-size", std::to_string(size(rng)), "-angle",
                                                  std::to_string(n % 2 ? 0 : angle(rng)), "-weight",
                                                  std::to_string(weight(rng)), "-x", "4", "-y", "28"};
            auto args = [&](std::vector<std::string> colours) {
                std::vector<std::string> a = pen;
                a.insert(a.end(), colours.begin(), colours.end());
                a.insert(a.end(), {"-text", "Ag9 #x"});
                return a;
            };
            // When the real run has an outline, the box mask run keeps one too, at alpha 0. It
            // draws nothing, but the options match the real run's apart from colours.
            const std::string outline_off = outlined ? "white@0" : "none";
            const std::vector<bool> box = mask(black, args({"-outline", outline_off, "-background", "white",
                                                            "-color", "white@0"}));
            // The halo mask includes the text's own pixels. The text blend is laid over them
            // afterwards anyway, as the expected order below requires.
            const std::vector<bool> halo = outlined ? mask(black, args({"-outline", "white", "-color", "white"}))
                                                    : std::vector<bool>(box.size());
            const std::vector<bool> text = mask(black, args({"-color", "white"}));
            const test_image got = labelled(
                image, args({"-outline", outlined ? oc + "@" + oa : "none", "-background", bc + "@" + ba,
                             "-color", tc + "@" + ta}));
            const pixel t = ppm_parsecolor(tc.c_str(), maxval), b = ppm_parsecolor(bc.c_str(), maxval),
                        o = ppm_parsecolor(oc.c_str(), maxval);
            std::ostringstream what;
            what << "maxval " << maxval << " text " << tc << "@" << ta << " box " << bc << "@" << ba;
            if (outlined)
                what << " outline " << oc << "@" << oa;
            for (const std::string& a : pen)
                what << " " << a;
            for (std::size_t i = 0; i < got.px.size(); ++i) {
                // Expected pixel: the box, then the outline, then the text, each blended once at
                // full coverage over what the layer below left.
                pixel want = image.px[i];
                if (box[i])
                    want = ref_blend(want, b, 1.0, alpha_of(ba));
                if (halo[i])
                    want = ref_blend(want, o, 1.0, alpha_of(oa));
                if (text[i])
                    want = ref_blend(want, t, 1.0, alpha_of(ta));
                ASSERT_TRUE(got.px[i] == want) << what.str() << " at (" << i % W << ", " << i / W << ")";
            }
        }
    }
}

TEST(Alpha, WholeIsTodaysColourAndNoneDrawsNothing) {
    std::mt19937 rng(3);
    const test_image image = busy_image(rng, 60, 30, 1000);
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{}, {"-antialias", "on"}, {"-weight", "3", "-antialias", "on", "-angle", "20"}}) {
        // The same label is built three ways with each option set: plain colours, explicitly whole
        // alphas, and zero alphas.
        std::vector<std::string> plain = extra, whole = extra, none = extra;
        plain.insert(plain.end(), {"-outline", "blue", "-background", "red", "-color", "yellow", "-text", "Whole"});
        whole.insert(whole.end(),
                     {"-outline", "blue@1", "-background", "red@100%", "-color", "yellow@1.0", "-text", "Whole"});
        none.insert(none.end(), {"-outline", "blue@0", "-background", "red@0%", "-color", "yellow@0", "-text", "Whole"});
        EXPECT_EQ(labelled(image, whole), labelled(image, plain));
        // Zero alpha on every layer must give the input back unchanged, even with antialiasing and
        // a wide pen.
        EXPECT_EQ(labelled(image, none), image);
    }
}

// ---- blended edges in the stroke rasteriser ----

// The distance from a pixel centre to a segment as the rasteriser measures it.
double measured_distance(const stroke_segment& s, long long x, long long y) {
    // The distance is computed in doubles from the segment's first end, the same way the
    // rasteriser measures it, so the expected coverage matches its rounding.
    const double px = static_cast<double>(x - s.x0), py = static_cast<double>(y - s.y0);
    const double dx = static_cast<double>(s.x1 - s.x0), dy = static_cast<double>(s.y1 - s.y0);
    const double l2 = static_cast<double>(static_cast<ref_wide>(s.x1 - s.x0) * (s.x1 - s.x0) +
                                          static_cast<ref_wide>(s.y1 - s.y0) * (s.y1 - s.y0));
    const double dot = px * dx + py * dy;
    // When the pixel projects before the first end or past the second, the distance is to that
    // end; otherwise it is the perpendicular distance.
    if (dot <= 0.0)
        return std::sqrt(px * px + py * py);
    if (dot >= l2) {
        const double qx = px - dx, qy = py - dy;
        return std::sqrt(qx * qx + qy * qy);
    }
    return std::fabs(px * dy - py * dx) / std::sqrt(l2);
}

// An exact integer test of distance <= w / 2: squaring and multiplying by 4 removes the half, so
// no rounding is involved.
bool within(const stroke_segment& s, long long w, long long px, long long py) {
    const ref_wide dx = s.x1 - s.x0, dy = s.y1 - s.y0, ax = px - s.x0, ay = py - s.y0;
    const ref_wide w2 = static_cast<ref_wide>(w) * w, l2 = dx * dx + dy * dy, dot = ax * dx + ay * dy;
    // A segment of zero length, or a point behind its first end, is measured to the first end.
    if (l2 == 0 || dot <= 0)
        return 4 * (ax * ax + ay * ay) <= w2;
    if (dot >= l2) {
        const ref_wide bx = px - s.x1, by = py - s.y1;
        return 4 * (bx * bx + by * by) <= w2;
    }
    const ref_wide cross = ax * dy - ay * dx;
    // cross^2 / l2 is the squared perpendicular distance, so multiplying through by l2 keeps the
    // comparison in integers.
    return 4 * cross * cross <= w2 * l2;
}

// The union's coverage of a pixel at pen weight w: whole within (w - 1) / 2 of
// some stroke, else the largest w / 2 + 1/2 - distance, in 0..1.
double coverage(const std::vector<stroke_segment>& segs, long long w, long long x, long long y) {
    double c = 0.0;
    for (const stroke_segment& s : segs) {
        // Pixels deep inside any stroke are fully covered at once. A weight of 1 has no core and
        // uses only the edge formula.
        if (w > 1 && within(s, w - 1, x, y))
            return 1.0;
        // Worked: at weight 3 and distance 1.5, coverage is 1.5 + 0.5 - 1.5 = 0.5. Beyond distance
        // 2 it drops to zero or below, and ref_blend then leaves the pixel alone.
        c = std::max(c, std::min(static_cast<double>(w) / 2.0 + 0.5 - measured_distance(s, x, y), 1.0));
    }
    return c;
}

TEST(Alpha, BlendedEdgesMultiplyCoverageByAlphaExactly) {
    std::mt19937 rng(8);
    constexpr int W = 36, H = 28;
    // Ends range six pixels past every edge, so strokes start, end and cross outside the canvas.
    std::uniform_int_distribution<int> coord(-6, W + 6), count(1, 4), weight(1, 7), outline(0, 3);
    // num stays below a billion, so both alphas are always partial and every edge blend is scaled.
    std::uniform_int_distribution<std::uint32_t> num(0, billion - 1);
    for (pixval maxval : {255u, 1000u, 65535u}) {
        std::uniform_int_distribution<pixval> sample(0, maxval);
        for (int n = 0; n < 60; ++n) {
            std::vector<stroke_segment> segs(count(rng));
            for (stroke_segment& s : segs)
                s = {coord(rng), coord(rng), coord(rng), coord(rng)};
            const pixel fg{sample(rng), sample(rng), sample(rng)}, halo{sample(rng), sample(rng), sample(rng)};
            // Antialiasing is on, so edge pixels get fractional coverage that the alpha then
            // multiplies.
            const stroke_paint p{weight(rng), outline(rng), halo, true, {num(rng), billion}, {num(rng), billion}};
            canvas c(W, H);
            std::vector<pixel> before(W * H);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    before[y * W + x] = c.px[y][x] = {sample(rng), sample(rng), sample(rng)};
            draw_target t = target_of_rows(c.px, W, H, maxval, nullptr, &fg);
            draw_strokes(t, segs.data(), segs.size(), p);
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    pixel want = before[y * W + x];
                    if (p.outline > 0)
                        want = ref_blend(want, halo, coverage(segs, p.weight + 2 * p.outline, x, y), p.outline_alpha);
                    want = ref_blend(want, fg, coverage(segs, p.weight, x, y), p.alpha);
                    ASSERT_TRUE(c.px[y][x] == want) << "maxval " << maxval << " case " << n << " at (" << x << ", "
                                                     << y << ")";
                }
        }
    }
}

// A pen far wider than the image, from a stroke end inside it, covers every
// pixel: see-through layers are still laid over each pixel's own samples, the
// halo under the text, with or without blended edges.
TEST(Alpha, EnormousSeeThroughPensBlendEveryPixelOverItsOwn) {
    std::mt19937 rng(9);
    constexpr int W = 30, H = 20;
    std::uniform_int_distribution<int> coord(0, W - 1);
    std::uniform_int_distribution<std::uint32_t> num(0, billion - 1);
    for (pixval maxval : {255u, 65535u})
        for (const bool antialias : {false, true})
            for (const int w : {80, 2000000}) {
                std::uniform_int_distribution<pixval> sample(0, maxval);
                const std::vector<stroke_segment> segs{{coord(rng), coord(rng), coord(rng), coord(rng)}};
                const pixel fg{sample(rng), sample(rng), sample(rng)}, halo{sample(rng), sample(rng), sample(rng)};
                const stroke_paint p{w, 3, halo, antialias, {num(rng), billion}, {num(rng), billion}};
                canvas c(W, H);
                std::vector<pixel> before(W * H);
                for (int y = 0; y < H; ++y)
                    for (int x = 0; x < W; ++x)
                        before[y * W + x] = c.px[y][x] = {sample(rng), sample(rng), sample(rng)};
                draw_strokes(target_of_rows(c.px, W, H, maxval, nullptr, &fg), segs.data(), segs.size(), p);
                for (int y = 0; y < H; ++y)
                    for (int x = 0; x < W; ++x) {
                        // Every pixel is fully covered by both layers, so each is the halo blend
                        // of its own starting sample with the text blend over that.
                        const pixel want = ref_blend(ref_blend(before[y * W + x], halo, 1.0, p.outline_alpha), fg, 1.0,
                                                     p.alpha);
                        ASSERT_TRUE(c.px[y][x] == want) << "weight " << w << " at (" << x << ", " << y << ")";
                    }
            }
}

}  // namespace
