// Opening outline fonts and finding the faces that stand in for characters a
// font lacks. Binds fontconfig (names and patterns to files; the installed
// fonts sorted for a family) and FreeType's face loading (files, collections'
// faces, fonts in memory).
//
// A font is named as the command line names it: "builtin" is the stroke font
// (no ppmd_font at all); a name with a '/', naming an existing file or ending
// as font files do is a file, "FILE:INDEX" a collection's face; anything else
// is a fontconfig pattern, which must match an installed family (a generic
// family matches the configured one). Every failure names the font as it was
// asked for ("font data" for a font in memory) and says why. Each face is read
// once for its metrics: the cap height from the OS/2 table, else the height of
// its "H", else 0.7 em, and the ascender and descender around it.
//
// Fallback is lazy: the installed fonts are sorted for the font's family only
// when a character first needs a face the font does not have, and each is
// opened only when it has such a character (at most fallback_limit of them).
// A font from memory stands alone; what it lacks comes from the stroke font.
// A character may ask for a colour face (an emoji) or a text face: the first
// face of that kind that has it, else the first that has it.

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BBOX_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <fontconfig/fontconfig.h>
#include <hb-ft.h>
#include <hb.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "base/failure.h"
#include "text/outline/outline.h"

using namespace outline;

namespace {

// Fallback faces opened at most.
constexpr std::size_t fallback_limit = 64;

// fontconfig's configuration is made once per process.
std::once_flag fc_once;
bool fc_ready = false;
void fc_start() {
    std::call_once(fc_once, [] { fc_ready = FcInit() == FcTrue; });
}

std::string shown_name(const char* spec) {
    char out[96];
    return pm_printable(out, sizeof out, spec, std::strlen(spec));
}

// Opens a face and reads its metrics; fails naming `name`.
std::unique_ptr<face_info> open_face(ppmd_font& f, const char* path, const void* data, std::size_t len,
                                     long index, const std::string& name) {
    auto fi = std::make_unique<face_info>();
    FT_Error err = data ? FT_New_Memory_Face(f.lib, static_cast<const FT_Byte*>(data),
                                             static_cast<FT_Long>(len), index, &fi->ft)
                        : FT_New_Face(f.lib, path, index, &fi->ft);
    if (err == FT_Err_Cannot_Open_Resource)
        lumarix_fail("%s: cannot open the file", name.c_str());
    if (err == FT_Err_Out_Of_Memory)
        lumarix_fail("%s: out of memory", name.c_str());
    if (err == FT_Err_Invalid_Argument && index > 0) {
        // Say how many faces there are, so the user can pick one that is.
        FT_Face all = nullptr;
        const FT_Error counted = data ? FT_New_Memory_Face(f.lib, static_cast<const FT_Byte*>(data),
                                                           static_cast<FT_Long>(len), -1, &all)
                                      : FT_New_Face(f.lib, path, -1, &all);
        const long faces = counted == 0 && all != nullptr ? all->num_faces : 0;
        if (all != nullptr)
            FT_Done_Face(all);
        if (faces > 0)
            lumarix_fail("%s: no face %ld: the file holds %ld, numbered from 0", name.c_str(), index, faces);
        lumarix_fail("%s: no face %ld in the file (faces are numbered from 0)", name.c_str(), index);
    }
    if (err != 0 || fi->ft == nullptr)
        lumarix_fail("%s: not a font file FreeType can read", name.c_str());
    FT_Face ft = fi->ft;
    // A face of colour pictures alone (CBDT, sbix) is scaled from its strike
    // by the em its font header gives, as HarfBuzz reads it.
    fi->colour = !FT_IS_SCALABLE(ft) && FT_HAS_COLOR(ft) && FT_HAS_FIXED_SIZES(ft) && ft->num_fixed_sizes > 0;
    fi->layered = FT_IS_SCALABLE(ft) && FT_HAS_COLOR(ft);
    hb_face_t* hf = hb_ft_face_create_referenced(ft);
    fi->upem = fi->colour ? hb_face_get_upem(hf) : ft->units_per_EM;
    if ((!FT_IS_SCALABLE(ft) && !fi->colour) || !(fi->upem > 0) || fi->upem > 16384) {
        hb_face_destroy(hf);
        lumarix_fail("%s: not an outline font", name.c_str());
    }
    fi->hb = hb_font_create(hf);
    hb_face_destroy(hf);
    hb_font_set_scale(fi->hb, static_cast<int>(fi->upem), static_cast<int>(fi->upem));
    FT_Select_Charmap(ft, FT_ENCODING_UNICODE);
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
    if (os2 && os2->version != 0xFFFF && os2->version >= 2 && os2->sCapHeight > 0 &&
        os2->sCapHeight <= 2 * fi->upem)
        fi->cap = os2->sCapHeight;
    if (fi->cap <= 0) {
        const FT_UInt h = FT_Get_Char_Index(ft, 'H');
        if (h != 0 && FT_Load_Glyph(ft, h, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
            ft->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
            FT_BBox b;
            FT_Outline_Get_BBox(&ft->glyph->outline, &b);
            if (b.yMax > b.yMin)
                fi->cap = static_cast<double>(b.yMax - std::max<FT_Pos>(b.yMin, 0));
        }
    }
    if (!(fi->cap > 0) || fi->cap > 4 * fi->upem)
        fi->cap = 0.7 * fi->upem;
    double ascender = ft->ascender, descender = ft->descender;
    if (fi->colour) {
        colour_face_start(*fi);
        hb_font_extents_t e{};
        hb_font_get_h_extents(fi->hb, &e);
        ascender = std::clamp<double>(e.ascender, 0, 4 * fi->upem);
        descender = std::clamp<double>(e.descender, -4 * fi->upem, 0);
    }
    fi->ascender = std::max(ascender, fi->cap);
    fi->descender = std::min(descender, 0.0);
    return fi;
}


// fontconfig's installed fonts sorted for the font: for a named font by its
// pattern, for a font file by its family.
void sort_fallbacks(ppmd_font& f) {
    if (f.sorted || f.stands_alone)
        return;
    fc_start();
    if (!fc_ready) {
        f.sorted = true;
        return;
    }
    if (!f.sort_pattern) {
        f.sort_pattern = FcPatternCreate();
        if (!f.sort_pattern) {
            f.sorted = true;
            return;
        }
        FcPatternAddString(f.sort_pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(f.family.c_str()));
        FcConfigSubstitute(nullptr, f.sort_pattern, FcMatchPattern);
        FcDefaultSubstitute(f.sort_pattern);
    }
    // Memory running out leaves the font unsorted, to be sorted next time.
    FcResult res;
    FcFontSet* sorted = FcFontSort(nullptr, f.sort_pattern, FcTrue, nullptr, &res);
    try {
        f.fallback_opened.assign(sorted ? static_cast<std::size_t>(sorted->nfont) : 0, false);
    } catch (const std::bad_alloc&) {
        if (sorted)
            FcFontSetDestroy(sorted);
        throw;
    }
    f.fallbacks = sorted;
    f.sorted = true;
}

// A fontconfig pattern's match, or a failure when the pattern names families
// none of which is installed.
FcPattern* match_pattern(const char* spec, const std::string& name, FcPattern** keep) {
    fc_start();
    if (!fc_ready)
        lumarix_fail("%s: fontconfig could not read its configuration", name.c_str());
    FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(spec));
    if (!pat)
        lumarix_fail("%s: not a font name or pattern", name.c_str());
    std::vector<std::string> wanted;
    FcChar8* fam = nullptr;
    for (int i = 0; FcPatternGetString(pat, FC_FAMILY, i, &fam) == FcResultMatch; ++i)
        wanted.emplace_back(reinterpret_cast<const char*>(fam));
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pat, &res);
    if (match && !wanted.empty()) {
        static const char* const generic[] = {"sans-serif", "sans", "serif", "monospace", "mono",
                                              "cursive", "fantasy", "system-ui", "emoji", "math"};
        bool found = false;
        for (const std::string& w : wanted) {
            for (const char* g : generic)
                found = found || FcStrCmpIgnoreCase(reinterpret_cast<const FcChar8*>(w.c_str()),
                                                    reinterpret_cast<const FcChar8*>(g)) == 0;
            for (int i = 0; !found && FcPatternGetString(match, FC_FAMILY, i, &fam) == FcResultMatch; ++i)
                found = FcStrCmpIgnoreCase(reinterpret_cast<const FcChar8*>(w.c_str()), fam) == 0;
        }
        if (!found) {
            FcPatternDestroy(match);
            match = nullptr;
        }
    }
    if (!match) {
        FcPatternDestroy(pat);
        lumarix_fail("%s: no installed font has that name", name.c_str());
    }
    *keep = pat;
    return match;
}

// A name ending as font files do ("Serif.ttf") is a file even where it is
// missing, so that a mistyped file is reported as such.
bool font_file_name(const char* spec) {
    const char* dot = std::strrchr(spec, '.');
    if (!dot || std::strchr(dot, ':'))
        return false;
    for (const char* ext : {".ttf", ".otf", ".ttc", ".otc", ".pfb", ".pfa", ".woff", ".woff2"})
        if (strcasecmp(dot, ext) == 0)
            return true;
    return false;
}

bool is_regular_file(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Opens `spec` as the command line names fonts.
std::unique_ptr<ppmd_font> open_spec(const char* spec, const void* data, std::size_t len, int index) {
    const std::string name = data ? std::string("font data") : shown_name(spec);
    auto f = std::make_unique<ppmd_font>();
    if (FT_Init_FreeType(&f->lib) != 0)
        throw std::bad_alloc();
    if (data) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        f->data.assign(bytes, bytes + len);
        // It stands alone: what it lacks comes from the stroke font.
        f->stands_alone = true;
        f->faces.push_back(open_face(*f, nullptr, f->data.data(), f->data.size(), index, name));
        return f;
    }
    if (*spec == '\0')
        lumarix_fail("an empty font name");
    std::string path = spec;
    long face_index = 0;
    bool file = std::strchr(spec, '/') != nullptr || is_regular_file(spec) || font_file_name(spec);
    // "FILE:INDEX" picks a face of a collection.
    if (const char* colon = std::strrchr(spec, ':'); colon && colon[1] != '\0' && !is_regular_file(spec) &&
                                                       std::strspn(colon + 1, "0123456789") == std::strlen(colon + 1)) {
        const std::string head(spec, static_cast<std::size_t>(colon - spec));
        if (head.find('/') != std::string::npos || is_regular_file(head.c_str())) {
            path = head;
            face_index = std::strlen(colon + 1) > 6 ? LONG_MAX : std::strtol(colon + 1, nullptr, 10);
            file = true;
        }
    }
    if (file) {
        if (face_index > 0xFFFF)
            lumarix_fail("%s: no face so high: faces are numbered from 0 to at most 65535", name.c_str());
        struct stat st;
        if (stat(path.c_str(), &st) != 0)
            lumarix_fail("%s: %s", name.c_str(), std::strerror(errno));
        if (!S_ISREG(st.st_mode))
            lumarix_fail("%s: not a regular file", name.c_str());
        f->faces.push_back(open_face(*f, path.c_str(), nullptr, 0, face_index, name));
        const FT_Face ft = f->faces[0]->ft;
        f->family = ft->family_name ? ft->family_name : "sans-serif";
        return f;
    }
    FcPattern* match = match_pattern(spec, name, &f->sort_pattern);
    FcChar8* mfile = nullptr;
    int mindex = 0;
    FcPatternGetInteger(match, FC_INDEX, 0, &mindex);
    const bool has_file = FcPatternGetString(match, FC_FILE, 0, &mfile) == FcResultMatch;
    const std::string found = has_file ? reinterpret_cast<const char*>(mfile) : "";
    FcPatternDestroy(match);
    if (!has_file)
        lumarix_fail("%s: no installed font has that name", name.c_str());
    f->faces.push_back(open_face(*f, found.c_str(), nullptr, 0, mindex, name));
    return f;
}

int try_open(const char* spec, const void* data, std::size_t len, int index, ppmd_font** font, pm_status* status) {
    *font = nullptr;
    if (!data && spec == nullptr)
        return lumarix_try(status, [] { lumarix_fail("no font named"); });
    if (!data && std::strcmp(spec, "builtin") == 0) {
        lumarix_set_status(status, nullptr);
        return 0;
    }
    return lumarix_try(status, [&] { *font = open_spec(spec, data, len, index).release(); });
}

}  // namespace

ppmd_font::~ppmd_font() {
    faces.clear();
    if (fallbacks)
        FcFontSetDestroy(fallbacks);
    if (sort_pattern)
        FcPatternDestroy(sort_pattern);
    if (lib)
        FT_Done_FreeType(lib);
}

bool outline::face_has(const face_info& fi, char32_t c) { return FT_Get_Char_Index(fi.ft, c) != 0; }

int outline::face_for(ppmd_font& f, char32_t c, presentation want) {
    // The stroke font's stand-in draws its emoji alone: a character asking
    // for text (none of an emoji's) stays with the stroke font.
    if (f.stroke_text && want == presentation::text)
        return -1;
    const std::uint32_t key = static_cast<std::uint32_t>(c) | static_cast<std::uint32_t>(want) << 24;
    if (auto it = f.face_of.find(key); it != f.face_of.end())
        return it->second;
    const auto fits = [want](const face_info& fi) {
        return want == presentation::any || colour_kind(fi) == (want == presentation::colour);
    };
    int found = -1;
    for (std::size_t i = 0; i < f.faces.size() && found < 0; ++i)
        if (fits(*f.faces[i]) && face_has(*f.faces[i], c))
            found = static_cast<int>(i);
    if (found < 0)
        sort_fallbacks(f);
    // The best installed font that has it and is not open yet; one that fails
    // to open is passed over, and one of another kind kept for later.
    for (int k = 0; found < 0 && f.fallbacks && k < f.fallbacks->nfont && f.faces.size() < fallback_limit; ++k) {
        FcPattern* p = f.fallbacks->fonts[k];
        FcCharSet* cs = nullptr;
        FcChar8* file = nullptr;
        int index = 0;
        if (f.fallback_opened[static_cast<std::size_t>(k)] ||
            FcPatternGetCharSet(p, FC_CHARSET, 0, &cs) != FcResultMatch || !FcCharSetHasChar(cs, c) ||
            FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch)
            continue;
        f.fallback_opened[static_cast<std::size_t>(k)] = true;
        FcPatternGetInteger(p, FC_INDEX, 0, &index);
        const char* path = reinterpret_cast<const char*>(file);
        try {
            f.faces.push_back(open_face(f, path, nullptr, 0, index, path));
            if (fits(*f.faces.back()) && face_has(*f.faces.back(), c))
                found = static_cast<int>(f.faces.size() - 1);
        } catch (const lumarix_error&) {
        } catch (const std::bad_alloc&) {
            // Not passed over for good: memory, not the font, failed.
            f.fallback_opened[static_cast<std::size_t>(k)] = false;
            throw;
        }
    }
    if (found < 0 && want != presentation::any)
        found = face_for(f, c, presentation::any);
    f.face_of.emplace(key, found);
    return found;
}

const ppmd_font* outline_emoji_stand_in(void) {
    static std::once_flag once;
    static ppmd_font* stand_in = nullptr;
    std::call_once(once, [] {
        fc_start();
        if (!fc_ready)
            return;
        FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>("emoji:color=true"));
        if (!pat)
            return;
        FcConfigSubstitute(nullptr, pat, FcMatchPattern);
        FcDefaultSubstitute(pat);
        FcResult res = FcResultNoMatch;
        FcPattern* match = FcFontMatch(nullptr, pat, &res);
        FcPatternDestroy(pat);
        FcChar8* file = nullptr;
        int index = 0;
        std::string path;
        if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
            path = reinterpret_cast<const char*>(file);
            FcPatternGetInteger(match, FC_INDEX, 0, &index);
        }
        if (match)
            FcPatternDestroy(match);
        // No colour font installed, or one that will not open: the stroke
        // font's boxes stand for the emoji.
        try {
            auto f = std::make_unique<ppmd_font>();
            if (path.empty() || FT_Init_FreeType(&f->lib) != 0)
                return;
            f->faces.push_back(open_face(*f, path.c_str(), nullptr, 0, index, path));
            if (!colour_kind(*f->faces[0]))
                return;
            f->stands_alone = true;
            f->stroke_text = true;
            stand_in = f.release();
        } catch (const lumarix_error&) {
        } catch (const std::bad_alloc&) {
        }
    });
    return stand_in;
}

int ppmd_font_support(void) { return 1; }

int ppmd_try_font_open(const char* spec, ppmd_font** font, pm_status* status) {
    return try_open(spec, nullptr, 0, 0, font, status);
}

int ppmd_try_font_open_memory(const void* data, size_t len, int index, ppmd_font** font, pm_status* status) {
    if (data == nullptr || index < 0) {
        *font = nullptr;
        return lumarix_try(status, [] { lumarix_fail("font data: nothing to read"); });
    }
    return try_open(nullptr, data, len, index, font, status);
}

void ppmd_font_close(ppmd_font* font) { delete font; }
