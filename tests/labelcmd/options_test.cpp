// The keyword table against what is made from it and what is written about
// it: the answers to other tools' option names, --help, and the manual page's
// synopsis.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "options.h"
#include "pm.h"
#include "testutil.h"

namespace {

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The keywords a word selects, in any letter case (other tools' names are
// looked up without regard to case), alone or after a second dash.
std::vector<std::string> selected(const std::string& word) {
    const std::string once = lower(word);
    std::string twice = "-";
    twice += once;
    std::vector<std::string> hits;
    for (const keyword& k : keywords())
        if (pm_keymatch(once.c_str(), k.name, 1) || pm_keymatch(twice.c_str(), k.name, 1))
            hits.push_back(k.name);
    return hits;
}

std::set<std::string> table_names() {
    std::set<std::string> names;
    for (const keyword& k : keywords())
        names.insert(k.name);
    return names;
}

}  // namespace

// A hint is looked up only for an argument that selects no keyword, so one
// whose name is a keyword of ours, or an abbreviation of one, is dead code that
// drifts; and each hint answers with the keyword the table gives its target.
TEST(OptionsTable, HintsNameNoKeywordOfOursAndAnswerThroughTheTable) {
    for (const habit& h : habits()) {
        SCOPED_TRACE(h.foreign);
        EXPECT_EQ(selected(h.foreign), std::vector<std::string>{});
        std::string want = std::string("did you mean '") + keyword_name(h.ours) + "'";
        if (h.also != h.ours)
            want += std::string(" and '") + keyword_name(h.also) + "'";
        std::string dashes = "-";
        dashes += h.foreign;
        for (const std::string& arg : {std::string(h.foreign), dashes})
            EXPECT_NE(unknown_option(arg.c_str()).find(want), std::string::npos) << unknown_option(arg.c_str());
    }
    for (const char* word : help_words()) {
        SCOPED_TRACE(word);
        EXPECT_EQ(selected(word), std::vector<std::string>{});
        EXPECT_NE(unknown_option(word).find("for help: labelcmd --help"), std::string::npos);
    }
    // Every target is an option of the table.
    for (const habit& h : habits())
        EXPECT_TRUE(table_names().count(keyword_name(h.ours)) && table_names().count(keyword_name(h.also)));
}

// --help lists the table, in its order, with each value's name; the manual's
// synopsis names the same options.
TEST(OptionsTable, HelpAndTheManualsSynopsisListTheTable) {
    const run_result r = run_labelcmd({"--help"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> listed;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  -", 0) != 0 || line.rfind("  --", 0) == 0)
            continue;
        std::istringstream words(line);
        std::string name, value;
        words >> name >> value;
        listed.push_back(name);
        const keyword* k = nullptr;
        for (const keyword& each : keywords()) {
            if (name == each.name)
                k = &each;
        }
        ASSERT_NE(k, nullptr) << line;
        if (k->value != nullptr) {
            EXPECT_EQ(value, k->value) << line;
        }
    }
    std::vector<std::string> table;
    for (const keyword& k : keywords())
        table.push_back(k.name);
    EXPECT_EQ(listed, table);

    std::ifstream page(FIXTURE_DIR "/../../docs/labelcmd.1");
    ASSERT_TRUE(page) << "docs/labelcmd.1";
    std::set<std::string> synopsis;
    bool inside = false;
    const std::string option_line = ".RB [ \\-";
    for (std::string line; std::getline(page, line);) {
        if (line.rfind(".SH", 0) == 0) {
            inside = line == ".SH SYNOPSIS";
            continue;
        }
        if (!inside || line.rfind(option_line, 0) != 0)
            continue;
        // ".RB [ \-u ]" or ".RB [ \-colo [ u ] r": the letters in brackets may be left out.
        std::string name = line.substr(option_line.size());
        name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
        if (name.size() > 1 && name.back() == ']' && name.find('[') == std::string::npos)
            name.pop_back();
        const std::size_t open = name.find('['), close = name.find(']');
        if (open != std::string::npos && close != std::string::npos) {
            const std::string head(name, 0, open), optional(name, open + 1, close - open - 1),
                tail(name, close + 1);
            synopsis.insert("-" + head + tail);
            synopsis.insert("-" + head + optional + tail);
        } else {
            synopsis.insert("-" + name);
        }
    }
    EXPECT_EQ(synopsis, table_names());
}
