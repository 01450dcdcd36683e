// The command line's options: the one keyword table, from which the walk of
// the arguments, --help and the answers to other tools' option names are made.
#pragma once

#include <span>
#include <string>

#include "state.h"

// An option: its keyword, what it does, and for --help the name of its value
// and a few words on it.
struct keyword {
    const char* name;
    option which;
    const char* value = nullptr;
    const char* help = nullptr;
};

// The table, in the order keywords are tested: with abbreviations, the first
// match wins.
std::span<const keyword> keywords();

// The keyword of an option, with its "-".
const char* keyword_name(option o);

// Every option but "-u" takes a value, so that no flag can take the file name
// after it for its own.
bool takes_value(option o);

// Another labelling tool's option, and ours for the same job (one, or two with
// a note on how they do it), named through the table.
struct habit {
    const char* foreign;
    option ours;
    option also = ours;
    const char* note = nullptr;
};
std::span<const habit> habits();

// Words that ask for help the way other tools do.
std::span<const char* const> help_words();

// Why an argument that selects no keyword is not an option: another tool's
// name for one of ours, a typo of one, or an unknown word.
std::string unknown_option(const char* arg);

// Walks the arguments argv[1 .. n - 1] once, before any image is read, into
// `run`'s steps, leaving next_arg where the walk stopped; nothing fails here (a
// usage error becomes a "-u" step). Tells from the "-images", "-output" and
// "-measure" steps whether the run takes every image, writes a file, measures.
void read_options(run_state& run, int n, int argc, char** argv, bool named_input);

// "--help": the usage, a line per option of the table, and where to read more;
// ends the run with status 0.
[[noreturn]] void print_help();
