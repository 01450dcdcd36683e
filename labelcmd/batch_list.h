// A batch's list of files: a line a file, either a path as it is or a JSON
// object {"in": ..., "out": ..., "fields": {...}}; the output names the
// "-output" pattern makes; the shards; the per-file fields of "-frametext".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

// One file of the list: where it is read from and written to, its own fields,
// and its place in the list (from 0, whatever the shard).
struct batch_file {
    std::string in;
    std::string out;
    std::vector<std::pair<std::string, std::string>> fields;
    std::size_t index = 0;
};

// Every file `list` names, in order; `list_name` names it in messages. Empty
// lines are skipped; a line that is no file ends the run, naming its number.
std::vector<batch_file> read_batch_list(FILE* list, const char* list_name);

// The output of every file without its own "out", from `pattern` ("%{dir}",
// "%{name}", "%{ext}", "%{index}", "%%"; null: none given). Ends the run on a
// name the library cannot write, on two files written to one output and on an
// output that is some file's input: all before any file is read.
void name_outputs(std::vector<batch_file>& files, const char* pattern, const char* list_name);

// The path's shard: FNV-1a of its bytes as given, so the same on every machine.
std::uint64_t path_hash(const std::string& path);

// A "-frametext" template with each "%{field:NAME}" replaced by the file's
// field, its "%" doubled so that it stays text. A missing field is an error
// when `fields` is given, else (the check) the empty text. Returns false and
// the missing name in `missing` on failure.
bool fill_fields(const char* tmpl, const std::vector<std::pair<std::string, std::string>>* fields,
                 std::string& out, std::string& missing);
