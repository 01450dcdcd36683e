/* Lumarix drawing: clipped lines, polygon fill, and a stroke font with its
   measurement. Every primitive touches only pixels inside the image. Drawing
   into different images from different threads at once is safe. */
#ifndef LUMARIX_PPMD_H
#define LUMARIX_PPMD_H

#include "ppm.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Called for every point a primitive draws; the point is always inside the image. */
typedef void ppmd_drawproc(pixel** pixels, int cols, int rows, pixval maxval, int x, int y,
                           const void* clientdata);

/* The same for a compact image: the point is always inside it. */
typedef void ppmd_image_drawproc(ppm_image* image, int x, int y, const void* clientdata);

/* Draws the integer line from (x0, y0) to (x1, y1), both ends included: one
   point per step along the longer axis, the other coordinate rounded to nearest,
   a tie going to the smaller coordinate (so the line is the same both ways).
   Each visible point goes to `proc`, or, with a null `proc`, is set to the pixel
   that `clientdata` points to. End points may be anywhere in the 32-bit range;
   only the visible part costs time. With ppmd_fill_drawproc as `proc` the whole
   segment is recorded in the fill object `clientdata` instead. */
void ppmd_line(pixel** pixels, int cols, int rows, pixval maxval, int x0, int y0, int x1, int y1,
               ppmd_drawproc* proc, const void* clientdata);

/* ppmd_line returning its failure instead of ending the run: 0, or -1 with
   the reason in `status` (which may be null) when recording into a fill
   object runs out of memory; the fill object then holds the edges recorded
   before and stays usable. Only recording can fail. */
int ppmd_try_line(pixel** pixels, int cols, int rows, pixval maxval, int x0, int y0, int x1, int y1,
                  ppmd_drawproc* proc, const void* clientdata, pm_status* status);

/* A colour and how much of it shows over what lies below. */
typedef struct ppmd_paint {
    pixel colour;
    ppm_alpha alpha;
} ppmd_paint;

/* bg + (fg - bg) * coverage * alpha for each component, rounded half up, the
   coverage clamped to 0..1. Below a whole alpha the result is exact for the
   alpha's fraction; at a whole alpha, full coverage gives fg itself and a
   partial one is blended in double precision. */
pixel ppmd_blend(pixel bg, pixel fg, double coverage, ppm_alpha alpha);

/* A drawing procedure that blends the ppmd_paint that `clientdata` points to
   over each point it gets. ppmd_line and ppmd_fill hand it each pixel once, so
   a line or a polygon drawn through it is laid over the image once. */
void ppmd_blend_drawproc(pixel** pixels, int cols, int rows, pixval maxval, int x, int y,
                         const void* clientdata);

/* ppmd_blend_drawproc for a compact image (ppmd_image_line, ppmd_image_fill). */
void ppmd_image_blend_drawproc(ppm_image* image, int x, int y, const void* clientdata);

/* A polygon being recorded for ppmd_fill. */
typedef struct ppmd_fill_object ppmd_fill_object;

/* A new, empty fill object, released with ppmd_fill_free; null with "out of
   memory for a polygon" in `status` (which may be null) when memory runs out. */
ppmd_fill_object* ppmd_try_fill_new(pm_status* status);

/* ppmd_try_fill_new, ending the run on failure. */
ppmd_fill_object* ppmd_fill_new(void);

/* ppmd_fill_new under its first name. Running out of memory while recording
   or filling a polygon through ppmd_line and ppmd_fill ends the run through
   pm_exit; ppmd_try_line and ppmd_try_fill return it instead. */
ppmd_fill_object* ppmd_fill_init(void);

/* Given to ppmd_line with a fill object as client data, records the line as an
   edge of the polygon (whole, also where it lies outside the image). Called
   directly, records the one point (x, y). */
void ppmd_fill_drawproc(pixel** pixels, int cols, int rows, pixval maxval, int x, int y,
                        const void* clientdata);

/* ppmd_fill_drawproc for the lines of a compact image (ppmd_image_line). */
void ppmd_image_fill_drawproc(ppm_image* image, int x, int y, const void* clientdata);

/* Fills the recorded polygon through `proc` or, with a null `proc`, with the
   pixel that `clientdata` points to: the outline pixels ppmd_line would draw,
   and the pixel centres inside by the even-odd rule. Each visible pixel is
   written once; an empty fill object fills nothing. The object stays usable. */
void ppmd_fill(pixel** pixels, int cols, int rows, pixval maxval, ppmd_fill_object* fill,
               ppmd_drawproc* proc, const void* clientdata);

/* ppmd_fill returning its failure: 0, or -1 with "out of memory filling a
   polygon" in `status` (which may be null), nothing drawn from the row where
   it ran out on. The fill object stays usable. */
int ppmd_try_fill(pixel** pixels, int cols, int rows, pixval maxval, ppmd_fill_object* fill,
                  ppmd_drawproc* proc, const void* clientdata, pm_status* status);

/* Releases a fill object (null is allowed). */
void ppmd_fill_free(ppmd_fill_object* fill);

/* ppmd_fill_free under its first name. */
void ppmd_fill_destroy(ppmd_fill_object* fill);

/* An outline font (TrueType, OpenType or a collection's face) with the
   installed fonts that stand in for the characters it lacks. Draw with it by
   naming it in a ppmd_text_style. A font keeps a cache of the glyphs it has
   drawn and a lock around it: one font may be used from several threads at
   once, its calls then taking turns; a font per thread draws in parallel. */
typedef struct ppmd_font ppmd_font;

/* Opens the font `spec` names: "builtin" is the stroke font (*font becomes
   null, which a style reads as the stroke font); a name with a '/', naming
   an existing file or ending in ".ttf", ".otf", ".ttc" (and the like) is a
   font file, "FILE:INDEX" a face of a collection;
   anything else is a font name: a fontconfig pattern ("DejaVu Sans:bold")
   whose family is installed (any case; generic families such as
   "sans-serif" match the configured one), also written with style words
   ("DejaVu Sans Bold"), hyphens ("DejaVu-Sans") or as a PostScript name
   ("DejaVuSans-Bold"); a family fontconfig's rules stand another in for
   ("Helvetica") opens that one (ppmd_font_describe tells). Returns 0 with
   the font in *font, or -1 with *font null and "SPEC: REASON" in `status`
   (may be null; "out of memory" when memory ran out; a name that finds
   nothing names up to three installed families near it); a build without font support fails for every font but "builtin".
   Never ends the run. */
int ppmd_try_font_open(const char* spec, ppmd_font** font, pm_status* status);

/* A font from `len` bytes of font data (copied), face `index` of a
   collection; as ppmd_try_font_open, with "font data" naming it. It stands
   alone: no installed font is asked for the characters it lacks, which come
   from the stroke font. */
int ppmd_try_font_open_memory(const void* data, size_t len, int index, ppmd_font** font,
                              pm_status* status);

/* ppmd_try_font_open and ppmd_try_font_open_memory under their first names,
   kept for the programs that use them: the same calls. */
int ppmd_font_try_open(const char* spec, ppmd_font** font, pm_status* status);
int ppmd_font_try_open_memory(const void* data, size_t len, int index, ppmd_font** font,
                              pm_status* status);

/* ppmd_try_font_open, ending the run with "PROGNAME: SPEC: REASON" on failure. */
ppmd_font* ppmd_font_open(const char* spec);

/* Releases a font and its cache (null is allowed). No drawing may be using it. */
void ppmd_font_close(ppmd_font* font);

/* Nonzero when the library was built with outline fonts. */
int ppmd_font_support(void);

/* What a font is: its family and style as its face names them, the file and
   face it comes from, and whether it stands in for a family that is not
   installed (fontconfig's rules gave "Helvetica" another sans family). */
typedef struct ppmd_font_info {
    char family[128];  /* "DejaVu Sans"; the stroke font is "builtin" */
    char style[64];    /* "Bold"; "" where the face names none */
    char file[4096];   /* "" for font data and the stroke font */
    int index;         /* the face in that file */
    int substitute;    /* nonzero: another family than the one named */
} ppmd_font_info;

/* Fills *info for `font` (null: the stroke font); names too long for a field
   are cut there. Never fails, never ends the run. */
void ppmd_font_describe(const ppmd_font* font, ppmd_font_info* info);

/* What ppmd_try_font_open would open for `spec`, opened and closed again:
   0 with *info filled, or -1 with *info zeroed and "SPEC: REASON" in `status`
   (may be null), a name that finds nothing naming up to three installed
   families near it. Never ends the run. */
int ppmd_try_font_find(const char* spec, ppmd_font_info* info, pm_status* status);

/* ppmd_try_font_find, ending the run with "PROGNAME: SPEC: REASON" on failure. */
void ppmd_font_find(const char* spec, ppmd_font_info* info);

/* The weight that follows the height: round(|height| * 1.42 / 22), at least 1. */
#define PPMD_WEIGHT_AUTO (-1)

/* How text is drawn. Every field's zero is the plain default (the one-pixel
   pen), so a style can also start from ppmd_text_style_default(). */
typedef struct ppmd_text_style {
    /* Stroke weight in pixels: a round pen covering the pixels whose centre lies
       within weight / 2 of a stroke. 0 or 1: the one-pixel line of ppmd_line;
       PPMD_WEIGHT_AUTO (or any negative value): automatic from the height. */
    int weight;
    /* A halo in outline_colour this many pixels wide on each side of the
       strokes, under them. 0: none; negative: automatic, max(1, (weight + 1) / 2). */
    int outline;
    pixel outline_colour;
    /* Nonzero: each edge pixel is blended towards the colour by how much of it
       the strokes cover, at the image's maxval. 0: pixels are set exactly. */
    int antialias;
    /* How much of the text's colour and of the outline's shows (the zero value:
       all). Each layer is laid over the image once, the outline first: a pixel
       under several strokes, or under a stroke and its outline, is blended once
       per layer, with its coverage times the alpha when blending edges. */
    ppm_alpha alpha;
    ppm_alpha outline_alpha;
    /* The font: null is the stroke font. With an outline font, `height` is
       still the height of a capital (the font's cap height, else the height of
       its "H"); the text is laid out with bidirectional reordering, shaping
       and kerning, a character the font lacks comes from the best installed
       font that has it, then from the stroke font, else the box. Emoji
       (by default presentation, or selector 16) come from a colour font's
       pictures (bitmaps, or COLR layers) in their own colours, over the
       text (the stroke font draws its box for them unless `emoji` asks for
       colour); the box holds them. A weight
       above 1 emboldens the outlines by weight - 1 pixels, the outline strokes
       them with round joins, and blending uses the outlines' coverage;
       without blending a pixel is set when at least half of it is covered.
       The box's top and bottom are the fonts' ascender and descender. */
    const ppmd_font* font;
    /* Pixels added after each character but the last (each cluster of
       characters shaped together, with an outline font); negative draws them
       closer. The box follows: a line of n characters is (n - 1) times this
       wider. 0: the font's own spacing. */
    int letter_spacing;
    /* How emoji are drawn, a ppmd_emoji (an unknown value as PPMD_EMOJI_AUTO):
       in colour, as monochrome text, or left out. */
    int emoji;
} ppmd_text_style;

/* The emoji: the characters whose default presentation is emoji or that a
   variation selector 16 asks to be, with what joins them (skin tones, ZWJ
   sequences, flags, keycaps) as one. AUTO (the zero value): in colour with an
   outline font, the open box with the stroke font. COLOUR: in colour, with
   the stroke font too (from the installed colour font; the letters keep the
   stroke font's pen). TEXT: in the text's colour, from the text font's glyph
   where it has one, else the colour glyph's shape (the stroke font: its box).
   NONE: left out, with no advance. A halo follows a colour glyph's shape. */
typedef enum ppmd_emoji {
    PPMD_EMOJI_AUTO,
    PPMD_EMOJI_COLOUR,
    PPMD_EMOJI_TEXT,
    PPMD_EMOJI_NONE
} ppmd_emoji;

/* The defaults: the one-pixel pen (weight 1), no outline, no blending, the
   font's own spacing. */
ppmd_text_style ppmd_text_style_default(void);

/* Draws `text` with its origin, the left end of the baseline, at (x, y). `height`
   is the height of a capital in pixels (negative turns the text half round
   through the origin); the baseline runs along (cos a, -sin a), `angle` a in
   degrees counter-clockwise as seen. The text is UTF-8; a byte outside a
   well-formed sequence stands for its Windows-1252 character (Latin-1 from
   0xA0; quotes, dashes, the euro and the like at 0x80 to 0x9F; the five bytes
   that code page leaves undefined are control characters). A character without a
   glyph, or a control character, draws an open box; a tab moves on to the next
   multiple of eight spaces from the start.
   `style` (null: the defaults) gives the pen; all strokes of the text are one
   union, each of its pixels written once, the outline's pixels included. With
   a procedure, the strokes' points go to it once each; the outline and the
   blending need colours and are left out. Height 0 or empty text draws
   nothing; any height, angle, origin and weight is safe, and the cost follows
   the visible ink. A failure (memory running out, with any font) ends the run
   with "PROGNAME: REASON"; ppmd_try_text_styled returns it instead. */
void ppmd_text_styled(pixel** pixels, int cols, int rows, pixval maxval, int x, int y, int height,
                      int angle, const char* text, const ppmd_text_style* style,
                      ppmd_drawproc* proc, const void* clientdata);

/* ppmd_text_styled, returning 0, or -1 with the reason in `status` (may be
   null) without ending the run; the image may then hold part of the text.
   With a null style it is ppmd_text's form that returns its failure. */
int ppmd_try_text_styled(pixel** pixels, int cols, int rows, pixval maxval, int x, int y, int height,
                         int angle, const char* text, const ppmd_text_style* style,
                         ppmd_drawproc* proc, const void* clientdata, pm_status* status);

/* ppmd_text_styled with the default style. */
void ppmd_text(pixel** pixels, int cols, int rows, pixval maxval, int x, int y, int height,
               int angle, const char* text, ppmd_drawproc* proc, const void* clientdata);

/* The box of `text` at `height` and `angle` drawn with `style` (null: the
   defaults), relative to the origin, y down, edges inclusive. For the one-pixel
   pen at angle 0: across from 0 to the summed advances, widened to any ink
   beyond; down from the font's top to its bottom, the same for every text; at
   other angles the upright box around that box turned. Any other pen widens it
   on every side by its reach, floor(weight / 2 + outline). It holds every pixel
   ppmd_text_styled draws. Empty text gives 0, 0, 0, 0; values saturate to int.
   A failure (an outline font's memory running out) ends the run. */
void ppmd_text_box_styled(int height, int angle, const char* text, const ppmd_text_style* style,
                          int* left, int* top, int* right, int* bottom);

/* ppmd_text_box_styled, returning 0, or -1 with the reason in `status` (may
   be null) and a box of 0, 0, 0, 0, without ending the run. */
int ppmd_try_text_box_styled(int height, int angle, const char* text, const ppmd_text_style* style,
                             int* left, int* top, int* right, int* bottom, pm_status* status);

/* ppmd_text_box_styled with the default style. */
void ppmd_text_box(int height, int angle, const char* text, int* left, int* top, int* right,
                   int* bottom);

/* The left and right columns of ppmd_text_box_styled at angle 0 for each of
   `count` beginnings of `text`, its first ends[i] bytes, into left[i] and
   right[i] (the caller's arrays of `count`): the lines a breaker tries, at
   about the cost of measuring the whole text once. Ends out of order or past
   the text are a failure, which ends the run. */
void ppmd_text_prefix_columns(int height, const char* text, const size_t* ends, size_t count,
                              const ppmd_text_style* style, int* left, int* right);

/* ppmd_text_prefix_columns, returning 0, or -1 with the reason in `status`
   (may be null) and every column 0, without ending the run. */
int ppmd_try_text_prefix_columns(int height, const char* text, const size_t* ends, size_t count,
                                 const ppmd_text_style* style, int* left, int* right, pm_status* status);

/* Where ppmd_anchor puts a box: nowhere (the offsets are the position itself),
   or at an edge, a corner or the centre of the image. */
typedef enum ppmd_gravity {
    PPMD_GRAVITY_NONE,
    PPMD_GRAVITY_NORTHWEST,
    PPMD_GRAVITY_NORTH,
    PPMD_GRAVITY_NORTHEAST,
    PPMD_GRAVITY_WEST,
    PPMD_GRAVITY_CENTER,
    PPMD_GRAVITY_EAST,
    PPMD_GRAVITY_SOUTHWEST,
    PPMD_GRAVITY_SOUTH,
    PPMD_GRAVITY_SOUTHEAST
} ppmd_gravity;

/* The gravity a name gives: "none", "northwest", "north", ... "southeast" and
   "center" or "centre", in any letter case; -1 for any other text or null. */
int ppmd_gravity_from_name(const char* name);

/* The name of a gravity ("none", "northwest", ... "center"); null for a value
   that is none of them. The returned text is static. */
const char* ppmd_gravity_name(int gravity);

/* The top-left pixel (*left, *top) of a box `width` by `height` pixels anchored
   in an image of `cols` by `rows`, `dx` and `dy` in from the anchored edges:
   west gravities put its left column at dx, east ones its right column at
   cols - 1 - dx, the others its left column at floor((cols - width) / 2) + dx;
   north gravities put its top row at dy, south ones its bottom row at
   rows - 1 - dy, the others its top row at floor((rows - height) / 2) + dy.
   PPMD_GRAVITY_NONE gives (dx, dy) itself. A box larger than the image, or
   offsets past its size, put the box partly or wholly outside; the results
   saturate to int. An unknown gravity counts as none. */
void ppmd_anchor(int cols, int rows, int gravity, int dx, int dy, int width, int height, int* left,
                 int* top);

/* The origin (*x, *y) at which `text`'s box, ppmd_text_box_styled at `height`,
   `angle` and `style`, stands anchored as ppmd_anchor says; with
   PPMD_GRAVITY_NONE, (dx, dy). Empty text has a box of one pixel at the
   origin. Drawing the text there keeps all of it inside the image whenever
   its box fits. */
void ppmd_text_anchor(int cols, int rows, int gravity, int dx, int dy, int height, int angle,
                      const char* text, const ppmd_text_style* style, int* x, int* y);

/* A text's box as ppmd_text_box_styled gives it, and the pen's reach: how far
   `style`'s pen reaches past the one-pixel strokes on each side (0 for the
   one-pixel pen; the left edges of the two boxes apart, saturated to int). */
typedef struct ppmd_text_metrics {
    int left, top, right, bottom;
    int reach;
} ppmd_text_metrics;

/* Measures `text` at `height` and `angle` with `style` (null: the defaults)
   into *metrics. Returns 0, or -1 with the reason in `status` (may be null)
   when an outline font fails; *metrics is then all zeros. Never exits. */
int ppmd_try_text_measure(int height, int angle, const char* text, const ppmd_text_style* style,
                          ppmd_text_metrics* metrics, pm_status* status);

/* ppmd_try_text_measure, ending the run with "PROGNAME: REASON" on failure. */
void ppmd_text_measure(int height, int angle, const char* text, const ppmd_text_style* style,
                       ppmd_text_metrics* metrics);

/* A box in a text's own frame, relative to the pen: along the baseline from
   `left` to left + width, and from `bottom` below the baseline up by `height`
   (pixels, y down; whole numbers kept exactly in doubles). */
typedef struct ppmd_frame_box {
    double left, bottom, width, height;
} ppmd_frame_box;

/* The corners of a box turned with its text: x[k], y[k] for the bottom-left,
   top-left, top-right and bottom-right corner; and the upright rectangle of
   the pixels the box covers, edges inclusive (the corners' extremes). */
typedef struct ppmd_corners {
    int x[4];
    int y[4];
    int left, top, right, bottom;
} ppmd_corners;

/* Turns `box` by `angle` degrees counter-clockwise as seen, with the pen at
   (x, y), into *corners. Each coordinate is rounded as trunc(v + 0.5) and
   saturated to int, the last three from the rounded first; with c and s the
   angle's cosine and sine, in exactly this grouping:
   x0 = rnd((L*c + x) + B*s), y0 = rnd((B*c + y) - L*s),
   x1 = rnd(x0 - s*H), y1 = rnd(y0 - c*H),
   x2 = rnd((c*W + x0) - s*H), y2 = rnd(y0 - (c*H + s*W)),
   x3 = rnd(c*W + x0), y3 = rnd(y0 - s*W). Any input is safe. */
void ppmd_frame_box_turn(const ppmd_frame_box* box, int angle, int x, int y, ppmd_corners* corners);

/* Grows *box, `text`'s box in its own frame as the caller measured it level
   (ppmd_text_measure at angle 0, with any room of its own), until
   ppmd_frame_box_turn at `angle` covers every pixel ppmd_text_styled draws
   from the same pen: an outline font's glyphs land on pixels of their own
   at each angle. Stroke text, null or empty text leave it as it is. A
   failure (an outline font's memory running out) ends the run. */
void ppmd_text_frame_box(int height, int angle, const char* text, const ppmd_text_style* style,
                         ppmd_frame_box* box);

/* ppmd_text_frame_box, returning 0, or -1 with the reason in `status` (may be
   null) and *box as it was, without ending the run. */
int ppmd_try_text_frame_box(int height, int angle, const char* text, const ppmd_text_style* style,
                            ppmd_frame_box* box, pm_status* status);

/* The pens x[i], y[i] of `count` lines whose boxes in the text's frame are
   boxes[i], as one block anchored in an image of `cols` by `rows` the way
   ppmd_anchor says: line i's pen is (step_x, step_y) times i from the first
   (whole pixels, kept exactly in doubles), moved along the baseline so that
   its box stands in the widest box's width as the gravity aligns the block
   (left, right or centred); the upright rectangle of the pixels all turned
   boxes cover (ppmd_frame_box_turn) is what is anchored, `dx` and `dy` in
   from the anchored edges. With PPMD_GRAVITY_NONE the first pen is (dx, dy).
   Pens saturate to int. Returns 0, or -1 with "out of memory" in `status`
   (may be null). The arrays are the caller's. */
int ppmd_try_text_block_anchor(int cols, int rows, int gravity, int dx, int dy, int angle, double step_x,
                               double step_y, const ppmd_frame_box* boxes, size_t count, int* x, int* y,
                               pm_status* status);

/* ppmd_try_text_block_anchor, ending the run on failure. */
void ppmd_text_block_anchor(int cols, int rows, int gravity, int dx, int dy, int angle, double step_x,
                            double step_y, const ppmd_frame_box* boxes, size_t count, int* x, int* y);

/* How the lines of a block stand in the widest line's width: as the gravity
   aligns the block in the image (west gravities left, east ones right, the
   others centred; no gravity: each line's pen where the steps put it), or
   left, centred or right whatever the gravity. Justified lines stand as
   left ones do; the caller stretches each one it justifies to the widest
   box's width by widening the spaces between its words. */
typedef enum ppmd_align {
    PPMD_ALIGN_GRAVITY,
    PPMD_ALIGN_LEFT,
    PPMD_ALIGN_CENTER,
    PPMD_ALIGN_RIGHT,
    PPMD_ALIGN_JUSTIFY
} ppmd_align;

/* ppmd_try_text_block_anchor with the lines aligned as `align` says (an
   unknown value as PPMD_ALIGN_GRAVITY, which is ppmd_try_text_block_anchor
   itself). Without a gravity an alignment puts the widest line's pen at
   (dx, dy) and the others' boxes left, centred or right in its width. Returns
   0, or -1 with "out of memory" in `status` (may be null). */
int ppmd_try_text_block_align(int cols, int rows, int gravity, int align, int dx, int dy, int angle,
                              double step_x, double step_y, const ppmd_frame_box* boxes, size_t count, int* x,
                              int* y, pm_status* status);

/* ppmd_try_text_block_align, ending the run on failure. */
void ppmd_text_block_align(int cols, int rows, int gravity, int align, int dx, int dy, int angle, double step_x,
                           double step_y, const ppmd_frame_box* boxes, size_t count, int* x, int* y);

/* The box in the frame of the first of `count` lines that holds every line's
   box: line i's box is boxes[i] with its pen at (x[i], y[i]), all turned by
   `angle`. Off the axes its edges go out to whole pixels and one more, to
   hold the lines' rounded corners. A count of 0 or null arrays give a box of
   zeros; any other input is safe. */
void ppmd_text_block_box(const ppmd_frame_box* boxes, size_t count, int angle, const int* x, const int* y,
                         ppmd_frame_box* block);

/* Measures what a caller would draw at text height `size` (1 or more): the
   width and height in pixels of the upright box it covers into *width and
   *height. Returns 0, or -1 with the reason in `status` to end the search. */
typedef int ppmd_fit_measure(int size, void* data, int* width, int* height, pm_status* status);

/* The size from `smallest` to `largest` at which `measure`'s box (given
   `data`) is at most `width` by `height`: one that fits while the next size up
   does not or is past `largest`, found by doubling and halving, the largest
   such size wherever the box grows with the size. Returns 0 with it in *size,
   or -1 with the reason in `status` (may be null) and *size 0: nothing fits
   at `smallest` ("nothing fits WxH: at size N the box is WxH"), `measure`
   failed, or the sizes are not 1 <= smallest <= largest. Never ends the run. */
int ppmd_try_fit_size(int width, int height, int smallest, int largest, ppmd_fit_measure* measure, void* data,
                      int* size, pm_status* status);

/* The largest size (as ppmd_try_fit_size finds it, from 1) at which the
   one-line `text` drawn with `style` (null: the defaults) at `angle` covers at
   most `width` by `height` pixels: its box as ppmd_text_measure and
   ppmd_text_frame_box give it, turned with the text. Returns 0 with it in
   *size, or -1 with the reason in `status` (may be null) and *size 0. */
int ppmd_try_text_fit(int width, int height, int angle, const char* text, const ppmd_text_style* style, int* size,
                      pm_status* status);

/* ppmd_try_text_fit returning the size, ending the run with "PROGNAME: REASON"
   when nothing fits or measuring fails. */
int ppmd_text_fit(int width, int height, int angle, const char* text, const ppmd_text_style* style);

/* How a box is drawn: its inside in `fill` when `filled` is nonzero, its
   corners rounded to `radius` pixels (0: square; held to half the shorter
   side), a border `border_width` pixels wide in `border` inside its edges (0:
   none), and with `antialias` nonzero the round edges blended by coverage. */
typedef struct ppmd_box_style {
    int filled;
    ppmd_paint fill;
    int radius;
    int border_width;
    ppmd_paint border;
    int antialias;
} ppmd_box_style;

/* Draws `count` boxes in a text's frame, box i with its pen at (x[i], y[i]),
   turned by `angle` as ppmd_frame_box_turn turns them, as one layer: a pixel
   is written once, in the fill where the inside of any box holds its centre,
   else in the border where any box's edge does. A square box at angle 0
   covers the pixels its turned corners bound. Pens anywhere in the int range
   are safe; the cost follows the visible pixels. Returns 0, or -1 with the
   reason in `status` (may be null): a null image, array or style, a negative radius
   or width, memory running out. The arrays are the caller's. */
int ppmd_try_boxes(pixel** pixels, int cols, int rows, pixval maxval, const ppmd_frame_box* boxes, size_t count,
                   int angle, const int* x, const int* y, const ppmd_box_style* style, pm_status* status);

/* ppmd_try_boxes, ending the run with "PROGNAME: REASON" on failure. */
void ppmd_boxes(pixel** pixels, int cols, int rows, pixval maxval, const ppmd_frame_box* boxes, size_t count,
                int angle, const int* x, const int* y, const ppmd_box_style* style);

/* A shadow under a text and its halo: `paint` laid over the image where the
   text and its halo would cover it moved by (dx, dy) pixels, softened with
   `blur` above 0 by a blur that spreads no further than `blur` pixels. */
typedef struct ppmd_shadow {
    ppmd_paint paint;
    int dx, dy;
    int blur;
} ppmd_shadow;

/* The drawing calls for compact images (ppm_image): the same geometry, the
   same rules and the same samples as the calls above draw into rows of pixel
   of the same size and maxval, through a ppmd_image_drawproc or, with a null
   procedure, with the pixel `clientdata` points to (each sample above maxval
   stored as maxval). Blending works at the image's own maxval. A fill object
   records the lines of ppmd_image_line given ppmd_image_fill_drawproc; the
   box of a text is ppmd_text_box_styled, whatever the image. */
void ppmd_image_line(ppm_image* image, int x0, int y0, int x1, int y1, ppmd_image_drawproc* proc,
                     const void* clientdata);
void ppmd_image_fill(ppm_image* image, ppmd_fill_object* fill, ppmd_image_drawproc* proc,
                     const void* clientdata);
/* ppmd_try_line and ppmd_try_fill for a compact image. */
int ppmd_try_image_line(ppm_image* image, int x0, int y0, int x1, int y1, ppmd_image_drawproc* proc,
                        const void* clientdata, pm_status* status);
int ppmd_try_image_fill(ppm_image* image, ppmd_fill_object* fill, ppmd_image_drawproc* proc,
                        const void* clientdata, pm_status* status);
void ppmd_image_text_styled(ppm_image* image, int x, int y, int height, int angle, const char* text,
                            const ppmd_text_style* style, ppmd_image_drawproc* proc, const void* clientdata);
void ppmd_image_text(ppm_image* image, int x, int y, int height, int angle, const char* text,
                     ppmd_image_drawproc* proc, const void* clientdata);
/* Draws the shadow of `text` as ppmd_image_text_styled would draw it at
   (x, y) with `style` (null: the defaults): its union with its halo is one
   layer, each pixel blended once, a hard shadow (blur 0) exactly the text's
   pixels moved. The cost follows the visible part; offsets and blur saturate.
   Returns 0, or -1 with the reason in `status` (may be null): a null image or
   shadow, a negative blur, an outline font failing, memory running out.
   Compact images only. */
int ppmd_try_image_text_shadow(ppm_image* image, int x, int y, int height, int angle, const char* text,
                               const ppmd_text_style* style, const ppmd_shadow* shadow, pm_status* status);
/* ppmd_try_image_text_shadow, ending the run with "PROGNAME: REASON" on failure. */
void ppmd_image_text_shadow(ppm_image* image, int x, int y, int height, int angle, const char* text,
                            const ppmd_text_style* style, const ppmd_shadow* shadow);
/* ppmd_try_boxes and ppmd_boxes for a compact image. */
int ppmd_try_image_boxes(ppm_image* image, const ppmd_frame_box* boxes, size_t count, int angle, const int* x,
                         const int* y, const ppmd_box_style* style, pm_status* status);
void ppmd_image_boxes(ppm_image* image, const ppmd_frame_box* boxes, size_t count, int angle, const int* x,
                      const int* y, const ppmd_box_style* style);
/* ppmd_image_text_styled, returning 0, or -1 with the reason in `status`
   (may be null) without ending the run; the image may then hold part of the
   text. */
int ppmd_try_image_text_styled(ppm_image* image, int x, int y, int height, int angle, const char* text,
                               const ppmd_text_style* style, ppmd_image_drawproc* proc,
                               const void* clientdata, pm_status* status);

#ifdef __cplusplus
}
#endif

#endif
