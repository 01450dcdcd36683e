// Font names as users write them: families with style words, hyphens for
// spaces, fontconfig patterns, PostScript names, any case; fontconfig's
// stand-ins for families not installed, which the command names in a note;
// and names that find nothing, which suggest the nearest installed families.
// The fonts are those the build's dependencies install (DejaVu, FreeFont,
// Noto); what fontconfig's rules make of a family not installed is asked of
// fontconfig here, not assumed. Skipped in a build without font support.

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "ppmd.h"
#include "testutil.h"

namespace {

class FontNamesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ppmd_font_support())
            GTEST_SKIP() << "this build has no font support";
        FcInit();
    }
};

struct found {
    int result;
    ppmd_font_info info;
    std::string message;
};

found find(const std::string& spec) {
    found f;
    pm_status status;
    f.result = ppmd_try_font_find(spec.c_str(), &f.info, &status);
    f.message = f.result == 0 ? "" : status.message;
    return f;
}

// fontconfig's own match for a pattern: "family|style".
std::string fontconfig_match(const std::string& pattern) {
    FcPattern* p = FcNameParse(reinterpret_cast<const FcChar8*>(pattern.c_str()));
    FcConfigSubstitute(nullptr, p, FcMatchPattern);
    FcDefaultSubstitute(p);
    FcResult res;
    FcPattern* m = FcFontMatch(nullptr, p, &res);
    FcChar8* family = nullptr;
    FcChar8* style = nullptr;
    std::string out;
    if (m && FcPatternGetString(m, FC_FAMILY, 0, &family) == FcResultMatch &&
        FcPatternGetString(m, FC_STYLE, 0, &style) == FcResultMatch)
        out = std::string(reinterpret_cast<const char*>(family)) + "|" + reinterpret_cast<const char*>(style);
    if (m)
        FcPatternDestroy(m);
    FcPatternDestroy(p);
    return out;
}

// Each spelling finds its family and style, as itself: no stand-in.
TEST_F(FontNamesTest, SpellingsFindTheirFamilyAndStyle) {
    struct row {
        const char *spec, *family, *style;
    } rows[] = {
        {"DejaVu Sans", "DejaVu Sans", "Book"},
        {"dejavu sans", "DejaVu Sans", "Book"},
        {"DEJAVU SANS BOLD", "DejaVu Sans", "Bold"},
        {"DejaVu-Sans", "DejaVu Sans", "Book"},
        {"DejaVu Sans Bold", "DejaVu Sans", "Bold"},
        {"DejaVu Sans:bold", "DejaVu Sans", "Bold"},
        {"DejaVu Sans:style=Bold", "DejaVu Sans", "Bold"},
        {"DejaVu Sans Bold:italic", "DejaVu Sans", "Bold Oblique"},
        {"DejaVu Sans Bold Oblique", "DejaVu Sans", "Bold Oblique"},
        {"DejaVu-Sans-Bold-Oblique", "DejaVu Sans", "Bold Oblique"},
        {"dejavu-sans-bold", "DejaVu Sans", "Bold"},
        {"DejaVuSans-Bold", "DejaVu Sans", "Bold"},
        {"dejavusans-boldoblique", "DejaVu Sans", "Bold Oblique"},
        {"DejaVu Sans Mono", "DejaVu Sans Mono", "Book"},
        {"DejaVu Sans Mono Bold", "DejaVu Sans Mono", "Bold"},
        {"DejaVu Serif Condensed", "DejaVu Serif", "Condensed"},
        {"FreeSans Bold", "FreeSans", "Bold"},
        {"FreeSerif Italic", "FreeSerif", "Italic"},
        {"FreeSansBold", "FreeSans", "Bold"},
        {"Noto Sans Bold", "Noto Sans", "Bold"},
        {"NotoSans-Bold", "Noto Sans", "Bold"},
        {"Noto Sans-12", "Noto Sans", "Regular"},
        {"sans-serif:bold", nullptr, "Bold"},
        {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", "DejaVu Sans", "Bold"},
        {"builtin", "builtin", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.spec);
        const found f = find(r.spec);
        ASSERT_EQ(f.result, 0) << f.message;
        if (r.family) {
            EXPECT_STREQ(f.info.family, r.family);
        }
        EXPECT_STREQ(f.info.style, r.style);
        EXPECT_EQ(f.info.substitute, 0);
        EXPECT_EQ(f.info.file[0] != '\0', std::string(r.spec) != "builtin");
    }
}

// Every installed family by its name, in any case, is itself; and every face
// by its PostScript name is that face.
TEST_F(FontNamesTest, InstalledNamesFindThemselves) {
    FcPattern* all = FcPatternCreate();
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_POSTSCRIPT_NAME, FC_FILE, FC_INDEX, nullptr);
    FcFontSet* set = FcFontList(nullptr, all, os);
    ASSERT_NE(set, nullptr);
    ASSERT_GT(set->nfont, 10);
    std::set<std::string> families;
    for (int k = 0; k < set->nfont; ++k) {
        FcChar8 *family = nullptr, *ps = nullptr, *file = nullptr;
        int index = 0;
        FcPatternGetInteger(set->fonts[k], FC_INDEX, 0, &index);
        if (FcPatternGetString(set->fonts[k], FC_FILE, 0, &file) != FcResultMatch)
            continue;
        if (FcPatternGetString(set->fonts[k], FC_POSTSCRIPT_NAME, 0, &ps) == FcResultMatch) {
            const found f = find(reinterpret_cast<const char*>(ps));
            SCOPED_TRACE(reinterpret_cast<const char*>(ps));
            ASSERT_EQ(f.result, 0) << f.message;
            EXPECT_EQ(f.info.substitute, 0);
            // A PostScript name that is also a family's may find that
            // family's regular face: the same family, then.
            if (std::string(f.info.file) != reinterpret_cast<const char*>(file) || f.info.index != index) {
                FcPatternGetString(set->fonts[k], FC_FAMILY, 0, &family);
                EXPECT_EQ(fontconfig_match(reinterpret_cast<const char*>(ps)).find(reinterpret_cast<const char*>(family)), 0u);
            }
        }
        for (int i = 0; FcPatternGetString(set->fonts[k], FC_FAMILY, i, &family) == FcResultMatch; ++i) {
            std::string lower = reinterpret_cast<const char*>(family);
            for (char& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (!families.insert(lower).second)
                continue;
            SCOPED_TRACE(lower);
            const found f = find(lower);
            ASSERT_EQ(f.result, 0) << f.message;
            EXPECT_EQ(f.info.substitute, 0);
        }
    }
    FcFontSetDestroy(set);
    FcObjectSetDestroy(os);
    FcPatternDestroy(all);
}

// A family fontconfig's rules stand another in for is used as fontconfig
// chooses, marked a stand-in, and the command says so once, in one line.
TEST_F(FontNamesTest, StandInsAreUsedAndNamed) {
    struct row {
        const char *spec, *pattern;
    } rows[] = {
        {"Helvetica", "Helvetica"},
        {"Helvetica Bold", "Helvetica:Bold"},
        {"Courier", "Courier"},
        {"Times New Roman", "Times New Roman"},
    };
    const std::string in = temp_path(".ppm");
    write_file(in, to_p6(make_image(40, 20, pixel{0, 0, 0})));
    for (const row& r : rows) {
        SCOPED_TRACE(r.spec);
        const std::string chosen = fontconfig_match(r.pattern);
        const std::string family = chosen.substr(0, chosen.find('|'));
        const std::string style = chosen.substr(chosen.find('|') + 1);
        const found f = find(r.spec);
        ASSERT_EQ(f.result, 0) << f.message;
        EXPECT_EQ(f.info.substitute, 1);
        EXPECT_EQ(family, f.info.family);
        EXPECT_EQ(style, f.info.style);
        const run_result run = run_labelcmd({"-font", r.spec, "-text", "Hi", "-text", "again", in});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "labelcmd: -font: '" + std::string(r.spec) + "' is not installed: using '" + family +
                               "' (" + style + ")\n");
        EXPECT_EQ(run.out, run_labelcmd({"-font", family + ":style=" + style, "-text", "Hi", "-text", "again", in}).out);
    }
    std::remove(in.c_str());
}

// A name that finds nothing but fontconfig's default fails as before, naming
// the nearest installed families, up to three; one near none names none.
TEST_F(FontNamesTest, NamesThatFindNothingSuggest) {
    struct row {
        const char *spec, *suggested;
    } rows[] = {
        {"DejaVu Snas", "DejaVu Sans"},
        {"dejavu sanz bold", "DejaVu Sans"},
        {"DejaVu", "DejaVu Serif"},
        {"FreeSrif", "FreeSerif"},
        {"Noto Sanz", "Noto Sans"},
        // "Mono" split from a family must find a monospaced face.
        {"Noto Sans Mono", "Noto Sans"},
        {"No Such Family Xq", nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.spec);
        const found f = find(r.spec);
        EXPECT_EQ(f.result, -1);
        EXPECT_EQ(f.info.family[0], '\0');
        const std::string head = std::string(r.spec) + ": no installed font has that name";
        EXPECT_EQ(f.message.rfind(head, 0), 0u) << f.message;
        if (r.suggested == nullptr) {
            EXPECT_EQ(f.message, head);
            continue;
        }
        EXPECT_NE(f.message.find("'" + std::string(r.suggested) + "'"), std::string::npos) << f.message;
        // At most three, each an installed family.
        std::size_t quotes = 0;
        for (std::size_t at = f.message.find('\''); at != std::string::npos; at = f.message.find('\'', at + 1))
            ++quotes;
        EXPECT_LE(quotes, 6u) << f.message;
    }
    const run_result run = run_labelcmd({"-font", "DejaVu Snas", "-text", "x"}, "P6\n1 1\n255\nabc");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("labelcmd: -font: DejaVu Snas: no installed font has that name (did you mean 'DejaVu Sans'", 0),
              0u)
        << run.err;
}

// A typo of any installed family (a letter dropped) fails and suggests it.
TEST_F(FontNamesTest, TyposOfInstalledFamiliesSuggestThem) {
    FcPattern* all = FcPatternCreate();
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* set = FcFontList(nullptr, all, os);
    ASSERT_NE(set, nullptr);
    int tried = 0;
    for (int k = 0; k < set->nfont; ++k) {
        FcChar8* family = nullptr;
        if (FcPatternGetString(set->fonts[k], FC_FAMILY, 0, &family) != FcResultMatch)
            continue;
        const std::string name = reinterpret_cast<const char*>(family);
        std::string typo = name;
        typo.erase(typo.size() / 2, 1);
        const found f = find(typo);
        // A typo may spell another family, or one fontconfig's rules know.
        if (f.result == 0)
            continue;
        SCOPED_TRACE(typo);
        ++tried;
        EXPECT_NE(f.message.find("'" + name + "'"), std::string::npos) << f.message;
    }
    EXPECT_GT(tried, 10);
    FcFontSetDestroy(set);
    FcObjectSetDestroy(os);
    FcPatternDestroy(all);
}

}  // namespace
