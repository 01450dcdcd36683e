// Opening outline fonts and finding the faces that stand in for characters a
// font lacks. Binds fontconfig (names and patterns to files; the installed
// fonts sorted for a family) and FreeType's face loading (files, collections'
// faces, fonts in memory).
//
// A font is named as the command line names it: "builtin" is the stroke font
// (no ppmd_font at all); a name with a '/', naming an existing file or ending
// as font files do is a file, "FILE:INDEX" a collection's face; anything else
// is a name: a fontconfig pattern whose family is installed (a generic family
// matches the configured one), in any of the spellings users write (style
// words after the family, hyphens for spaces, a PostScript name), else a
// family fontconfig's rules stand another in for, which the font remembers.
// Every failure names the font as it was asked for ("font data" for a font in
// memory) and says why; a name that finds nothing names the installed
// families nearest to it. Each face is read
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
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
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

// A word fontconfig's patterns read as a weight, slant, width or spacing.
bool style_word(const std::string& word) {
    const FcConstant* c = FcNameGetConstant(reinterpret_cast<const FcChar8*>(word.c_str()));
    if (c == nullptr)
        return false;
    for (const char* object : {FC_WEIGHT, FC_SLANT, FC_WIDTH, FC_SPACING})
        if (std::strcmp(c->object, object) == 0)
            return true;
    return false;
}

// The family part of a pattern ends at its first unescaped ':'.
std::size_t family_end(const std::string& spec) {
    for (std::size_t i = 0; i < spec.size(); ++i) {
        if (spec[i] == '\\')
            ++i;
        else if (spec[i] == ':')
            return i;
    }
    return spec.size();
}

struct spelling {
    std::string text;
    bool split;  // style words moved out of the family
};

// The spellings with one, two, ... of the style words ending the family
// moved into the pattern, the longest family first.
void add_style_splits(const std::string& spec, std::vector<spelling>& out) {
    const std::size_t end = family_end(spec);
    std::string head = spec.substr(0, end), styles = spec.substr(end);
    for (;;) {
        const std::size_t space = head.find_last_of(' ');
        if (space == std::string::npos || space == 0 || !style_word(head.substr(space + 1)))
            return;
        styles.insert(0, head, space, std::string::npos);
        styles[0] = ':';
        head.erase(head.find_last_not_of(' ', space) + 1);
        if (head.empty())
            return;
        out.push_back({head + styles, true});
    }
}

// A named font's spellings, tried in turn: as given, then with the style
// words ending the family moved into the pattern ("DejaVu Sans Bold" ->
// "DejaVu Sans:Bold"), the whole name having been tried as a family first
// ("DejaVu Sans Mono" is one); then the same with the family's hyphens read
// as spaces ("DejaVu-Sans"; a hyphen before a digit stays fontconfig's size).
std::vector<spelling> spellings(const char* spec) {
    std::vector<spelling> out{{spec, false}};
    add_style_splits(spec, out);
    std::string spaced = spec;
    const std::size_t end = family_end(spaced);
    for (std::size_t i = 1; i + 1 < end; ++i)
        if (spaced[i] == '-' && spaced[i - 1] != '\\' && spaced[i - 1] != ' ' &&
            !(spaced[i + 1] >= '0' && spaced[i + 1] <= '9') && spaced[i + 1] != '.')
            spaced[i] = ' ';
    if (spaced != spec) {
        out.push_back({spaced, false});
        add_style_splits(spaced, out);
    }
    return out;
}

bool same_name(const char* a, const char* b) {
    return FcStrCmpIgnoreCase(reinterpret_cast<const FcChar8*>(a), reinterpret_cast<const FcChar8*>(b)) == 0;
}

std::vector<std::string> families_of(FcPattern* p) {
    std::vector<std::string> out;
    FcChar8* fam = nullptr;
    for (int i = 0; FcPatternGetString(p, FC_FAMILY, i, &fam) == FcResultMatch; ++i)
        out.emplace_back(reinterpret_cast<const char*>(fam));
    return out;
}

// A pattern and what it became: the families it names, the pattern after
// fontconfig's substitutions (kept for the fallbacks) and its match (null
// where no font at all is installed).
struct tried {
    std::vector<std::string> wanted;
    FcPattern* pattern = nullptr;
    FcPattern* match = nullptr;
    tried() = default;
    tried(const tried&) = delete;
    tried& operator=(const tried&) = delete;
    tried(tried&& o) noexcept : wanted(std::move(o.wanted)), pattern(o.pattern), match(o.match) {
        o.pattern = o.match = nullptr;
    }
    ~tried() {
        if (pattern)
            FcPatternDestroy(pattern);
        if (match)
            FcPatternDestroy(match);
    }
};

tried try_pattern(FcPattern* pat) {
    tried t;
    t.pattern = pat;
    t.wanted = families_of(pat);
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res = FcResultNoMatch;
    t.match = FcFontMatch(nullptr, pat, &res);
    return t;
}

// Whether a match's face is monospaced: the match itself carries the
// spacing asked for, so the face is looked up by its file and index.
bool monospaced(FcPattern* match) {
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch)
        return false;
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    FcPattern* face = FcPatternBuild(nullptr, FC_FILE, FcTypeString, file, FC_INDEX, FcTypeInteger, index,
                                     static_cast<char*>(nullptr));
    FcObjectSet* os = FcObjectSetBuild(FC_SPACING, static_cast<char*>(nullptr));
    FcFontSet* set = face && os ? FcFontList(nullptr, face, os) : nullptr;
    int spacing = 0;
    const bool mono = set && set->nfont > 0 &&
                      FcPatternGetInteger(set->fonts[0], FC_SPACING, 0, &spacing) == FcResultMatch &&
                      spacing == FC_MONO;
    if (set)
        FcFontSetDestroy(set);
    if (os)
        FcObjectSetDestroy(os);
    if (face)
        FcPatternDestroy(face);
    return mono;
}

// Whether the match is of a family the pattern names (a generic family
// names the configured one). A "Mono" split from the family must find a
// monospaced face: "Noto Sans Mono" is not Noto Sans.
bool found_as_named(const tried& t, bool split) {
    if (!t.match)
        return false;
    int spacing = 0;
    if (split && FcPatternGetInteger(t.pattern, FC_SPACING, 0, &spacing) == FcResultMatch && spacing == FC_MONO &&
        !monospaced(t.match))
        return false;
    static const char* const generic[] = {"sans-serif", "sans", "serif", "monospace", "mono",
                                          "cursive", "fantasy", "system-ui", "emoji", "math"};
    if (t.wanted.empty())
        return true;
    const std::vector<std::string> got = families_of(t.match);
    for (const std::string& w : t.wanted) {
        for (const char* g : generic)
            if (same_name(w.c_str(), g))
                return true;
        for (const std::string& f : got)
            if (same_name(w.c_str(), f.c_str()))
                return true;
    }
    return false;
}

// Whether fontconfig's rules know the families `spelling` names (an alias
// such as Helvetica's): their substitutions differ from those of a family no
// rule names, which reach the configured default alone. The stand-in keeps
// the pattern's other properties, whose rules may add families of their own.
bool known_to_rules(const std::string& spelling, const tried& t) {
    static const char probe_name[] = "lumarix-no-such-family";
    FcPattern* probe = FcNameParse(reinterpret_cast<const FcChar8*>(spelling.c_str()));
    if (!probe)
        throw std::bad_alloc();
    FcPatternDel(probe, FC_FAMILY);
    FcPatternAddString(probe, FC_FAMILY, reinterpret_cast<const FcChar8*>(probe_name));
    FcConfigSubstitute(nullptr, probe, FcMatchPattern);
    FcDefaultSubstitute(probe);
    const auto without_named = [&](std::vector<std::string> list) {
        std::erase_if(list, [&](const std::string& f) {
            return same_name(f.c_str(), probe_name) ||
                   std::any_of(t.wanted.begin(), t.wanted.end(),
                               [&](const std::string& w) { return same_name(f.c_str(), w.c_str()); });
        });
        return list;
    };
    const bool known = without_named(families_of(t.pattern)) != without_named(families_of(probe));
    FcPatternDestroy(probe);
    return known;
}

// The installed faces' family and PostScript names, files and indexes.
struct installed {
    FcFontSet* set = nullptr;
    installed() {
        FcPattern* all = FcPatternCreate();
        FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_POSTSCRIPT_NAME, FC_FILE, FC_INDEX, nullptr);
        if (all && os)
            set = FcFontList(nullptr, all, os);
        if (all)
            FcPatternDestroy(all);
        if (os)
            FcObjectSetDestroy(os);
        if (!set)
            throw std::bad_alloc();
    }
    installed(const installed&) = delete;
    installed& operator=(const installed&) = delete;
    ~installed() { FcFontSetDestroy(set); }
};

// The edits (a letter added, dropped, changed, or two swapped) from a to b,
// ignoring case.
std::size_t edits(const std::string& a, const std::string& b) {
    const auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const bool same = low(a[i - 1]) == low(b[j - 1]);
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (same ? 0 : 1)});
            if (i > 1 && j > 1 && low(a[i - 1]) == low(b[j - 2]) && low(a[i - 2]) == low(b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

std::vector<std::string> words_of(const std::string& name) {
    std::vector<std::string> out;
    std::string word;
    for (char c : name + " ") {
        if (c == ' ' || c == '-') {
            if (!word.empty())
                out.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return out;
}

// A word shared with an installed family that says something of it: not a
// style, nor one of the words half the families have.
bool telling_word(const std::string& word) {
    if (word.size() < 3 || style_word(word))
        return false;
    for (const char* common : {"sans", "serif", "mono", "ui", "text", "display"})
        if (same_name(word.c_str(), common))
            return false;
    return true;
}

// Up to three installed families near the names asked for, nearest first:
// within a few edits, or sharing a telling word.
std::string nearest_families(const std::vector<std::string>& asked, const installed& fonts) {
    std::vector<std::pair<std::size_t, std::string>> near;
    for (int k = 0; k < fonts.set->nfont; ++k)
        for (const std::string& family : families_of(fonts.set->fonts[k])) {
            if (std::any_of(near.begin(), near.end(),
                            [&](const auto& n) { return same_name(n.second.c_str(), family.c_str()); }))
                continue;
            std::size_t best = SIZE_MAX;
            for (const std::string& a : asked) {
                const std::size_t e = edits(a, family);
                bool shares = false;
                for (const std::string& w : words_of(a))
                    for (const std::string& v : words_of(family))
                        shares = shares || (telling_word(w) && same_name(w.c_str(), v.c_str()));
                if (e <= std::max<std::size_t>(2, a.size() / 4) || shares)
                    best = std::min(best, e);
            }
            if (best != SIZE_MAX)
                near.emplace_back(best, family);
        }
    std::sort(near.begin(), near.end());
    std::string out;
    const std::size_t shown = std::min<std::size_t>(near.size(), 3);
    for (std::size_t i = 0; i < shown; ++i)
        out += (i == 0 ? "" : i + 1 == shown ? " or " : ", ") + ("'" + near[i].second + "'");
    return out;
}

// The face whose PostScript name is `spec` ("DejaVuSans-Bold"), ignoring case.
bool postscript_face(const char* spec, const installed& fonts, std::string* file, int* index) {
    for (int k = 0; k < fonts.set->nfont; ++k) {
        FcPattern* p = fonts.set->fonts[k];
        FcChar8* ps = nullptr;
        FcChar8* path = nullptr;
        if (FcPatternGetString(p, FC_POSTSCRIPT_NAME, 0, &ps) == FcResultMatch &&
            same_name(reinterpret_cast<const char*>(ps), spec) &&
            FcPatternGetString(p, FC_FILE, 0, &path) == FcResultMatch) {
            *file = reinterpret_cast<const char*>(path);
            *index = 0;
            FcPatternGetInteger(p, FC_INDEX, 0, index);
            return true;
        }
    }
    return false;
}

// What a named font resolves to: a face by file and index, the pattern for
// its fallbacks (null: sorted by the face's family), and whether fontconfig
// stood another family in for the one named.
struct resolved {
    std::string file;
    int index = 0;
    FcPattern* pattern = nullptr;
    bool substitute = false;
};

resolved from_match(tried& t, bool substitute, const std::string& name) {
    resolved r;
    FcChar8* file = nullptr;
    if (FcPatternGetString(t.match, FC_FILE, 0, &file) != FcResultMatch)
        lumarix_fail("%s: no installed font has that name", name.c_str());
    r.file = reinterpret_cast<const char*>(file);
    FcPatternGetInteger(t.match, FC_INDEX, 0, &r.index);
    r.pattern = t.pattern;
    t.pattern = nullptr;
    r.substitute = substitute;
    return r;
}

// A named font: the first spelling whose family is installed, else a
// PostScript name, else the first spelling fontconfig's rules know, else a
// failure naming the nearest installed families.
resolved resolve_name(const char* spec, const std::string& name) {
    fc_start();
    if (!fc_ready)
        lumarix_fail("%s: fontconfig could not read its configuration", name.c_str());
    std::vector<std::pair<std::string, tried>> all;
    for (const spelling& s : spellings(spec)) {
        FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(s.text.c_str()));
        if (!pat)
            continue;
        all.emplace_back(s.text, try_pattern(pat));
        if (found_as_named(all.back().second, s.split))
            return from_match(all.back().second, false, name);
    }
    if (all.empty())
        lumarix_fail("%s: not a font name or pattern", name.c_str());
    const installed fonts;
    resolved r;
    if (std::strchr(spec, ':') == nullptr && postscript_face(spec, fonts, &r.file, &r.index))
        return r;
    for (auto& [spelling, t] : all)
        if (t.match && known_to_rules(spelling, t))
            return from_match(t, true, name);
    std::vector<std::string> asked;
    for (const auto& [spelling, t] : all)
        asked.insert(asked.end(), t.wanted.begin(), t.wanted.end());
    const std::string near = nearest_families(asked, fonts);
    if (near.empty())
        lumarix_fail("%s: no installed font has that name", name.c_str());
    lumarix_fail("%s: no installed font has that name (did you mean %s?)", name.c_str(), near.c_str());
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
        f->index = index;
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
        f->file = path;
        f->index = static_cast<int>(face_index);
        return f;
    }
    resolved r = resolve_name(spec, name);
    f->sort_pattern = r.pattern;
    f->substitute = r.substitute;
    f->faces.push_back(open_face(*f, r.file.c_str(), nullptr, 0, r.index, name));
    if (!f->sort_pattern) {
        const FT_Face ft = f->faces[0]->ft;
        f->family = ft->family_name ? ft->family_name : "sans-serif";
    }
    f->file = r.file;
    f->index = r.index;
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

void outline_font_describe(const ppmd_font& font, ppmd_font_info* info) {
    const auto copy = [](char* to, std::size_t size, const char* from) {
        if (from != nullptr)
            std::snprintf(to, size, "%s", from);
    };
    const FT_Face ft = font.faces.empty() ? nullptr : font.faces[0]->ft;
    // The stroke font's emoji stand-in has no face of its own to name.
    if (ft != nullptr && !font.stroke_text) {
        copy(info->family, sizeof info->family, ft->family_name);
        copy(info->style, sizeof info->style, ft->style_name);
    } else {
        copy(info->family, sizeof info->family, "builtin");
    }
    copy(info->file, sizeof info->file, font.file.c_str());
    info->index = font.index;
    info->substitute = font.substitute;
}
