// The list of a batch, read whole before any file is: a line a file. A line
// that begins with "{" is one JSON object with the keys "in" (a string, the
// input), "out" (a string, its output, in place of the pattern's) and "fields"
// (an object whose values are strings or numbers, kept as written). The JSON
// is read strictly (RFC 8259: no comments, no trailing commas, no other keys,
// no key twice), so that a typo in a manifest of a million lines stops the run
// at its line instead of labelling every photo wrong. Any other line is a path
// as it is, with a line's "\r" dropped (lists written on Windows).
//
// Every output is named and checked before the first file is read: two files
// written to one output, or an output that is some file's input, would make
// the result depend on which worker comes first.

#include "batch_list.h"

#include <cstring>
#include <map>
#include <string_view>

#include "pm.h"
#include "ppmfile.h"
#include "usage.h"

namespace {

// A strict reader for one JSON object a line. Each fault names the column.
struct json_reader {
    // The one line being read, without its newline or trailing "\r"; it views read_batch_list's
    // line, so the reader must not outlive that line.
    std::string_view text;
    // Index of the next unread byte; each fault reports it as a column from 1.
    std::size_t at = 0;
    std::string fault;  // empty while all is well

    // Keeps only the first fault, because later checks in the caller may fail again once the
    // reader has already gone wrong. Returns false so a caller can write "return fail(...)" or
    // "take('}') || fail(...)".
    bool fail(const char* why) {
        if (fault.empty())
            fault = reason("%s at column %zu", why, at + 1);
        return false;
    }
    // Only spaces and tabs are skipped; newlines never reach the reader, since the list is split
    // on them first.
    void skip_space() {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
            ++at;
    }
    // Skips blanks before the test, so every structural character may have spaces around it.
    bool take(char c) {
        skip_space();
        if (at < text.size() && text[at] == c) {
            ++at;
            return true;
        }
        return false;
    }
    // Reads exactly four hex digits into v. On a bad digit, at still points at it, so the column
    // named is that digit's.
    bool hex4(unsigned& v) {
        v = 0;
        for (int i = 0; i < 4; ++i, ++at) {
            if (at >= text.size())
                return fail("\\u needs four hex digits");
            const char c = text[at];
            const int d = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
            if (d < 0)
                return fail("\\u needs four hex digits");
            v = v * 16 + static_cast<unsigned>(d);
        }
        return true;
    }
    // Writes one code point as UTF-8 in one to four bytes, chosen by range. The largest value it
    // is given is 0x10FFFF, from a surrogate pair in string().
    static void put_utf8(std::string& out, unsigned c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    // Reads a quoted string into out, turning escapes into bytes. Other bytes, including non-ASCII
    // ones, are copied as they are. Running off the line ends in the closing-quote fault.
    bool string(std::string& out) {
        out.clear();
        if (!take('"'))
            return fail("a string must begin with '\"'");
        while (at < text.size()) {
            const unsigned char c = static_cast<unsigned char>(text[at++]);
            if (c == '"')
                return true;
            if (c < 0x20)
                return fail("a control byte in a string");
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (at >= text.size())
                break;
            const char e = text[at++];
            const char* plain = std::strchr("\"\\/bfnrt", e);
            if (plain != nullptr && e != '\0') {
                // Indexes the parallel table by the escape letter's place: "\n" is at place 5 in
                // both strings, so it becomes a newline byte.
                out += "\"\\/\b\f\n\r\t"[plain - "\"\\/bfnrt"];
                continue;
            }
            if (e != 'u')
                return fail("an unknown escape");
            unsigned v;
            if (!hex4(v))
                return false;
            if (v >= 0xD800 && v < 0xDC00) {
                unsigned low;
                if (!(take('\\') && take('u') && hex4(low)) || low < 0xDC00 || low >= 0xE000)
                    return fail("a lone surrogate");
                v = 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
            } else if (v >= 0xDC00 && v < 0xE000) {
                return fail("a lone surrogate");
            }
            put_utf8(out, v);
        }
        return fail("a string without its closing '\"'");
    }
    // A number, kept as written: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
    bool number(std::string& out) {
        // A leading zero ends the integer part, so "01" reads as "0" and then fails in the caller
        // at the "1" as "',' or '}' expected".
        skip_space();
        const std::size_t start = at;
        const auto digits = [&] {
            const std::size_t from = at;
            while (at < text.size() && text[at] >= '0' && text[at] <= '9')
                ++at;
            return at - from;
        };
        if (at < text.size() && text[at] == '-')
            ++at;
        if (at < text.size() && text[at] == '0')
            ++at;
        else if (digits() == 0)
            return fail("a field's value must be a string or a number");
        // The comma operator steps past '.' and then counts the digits after it, so "1." fails
        // here.
        if (at < text.size() && text[at] == '.' && (++at, digits() == 0))
            return fail("a number needs digits after '.'");
        if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
            ++at;
            if (at < text.size() && (text[at] == '+' || text[at] == '-'))
                ++at;
            if (digits() == 0)
                return fail("a number needs digits in its exponent");
        }
        // The text is kept exactly as written, so "1.50" stays "1.50" and is never reformatted.
        out.assign(text.substr(start, at - start));
        return true;
    }
    // Reads the "fields" object into f.fields in the order written. "{}" gives no fields. A name
    // seen twice fails, found by a linear search of the names kept so far.
    bool fields(batch_file& f) {
        if (!take('{'))
            return fail("\"fields\" must be an object");
        if (take('}'))
            return true;
        do {
            std::string name, value;
            if (!string(name))
                return false;
            if (!take(':'))
                return fail("':' expected");
            skip_space();
            // The next byte picks the reader: a quote means a string, and anything else must parse
            // as a number. "true", "null", arrays and objects therefore fail as not a string or a
            // number.
            if (!(at < text.size() && text[at] == '"' ? string(value) : number(value)))
                return false;
            for (const auto& kv : f.fields)
                if (kv.first == name)
                    return fail("a field named twice");
            f.fields.emplace_back(std::move(name), std::move(value));
        } while (take(','));
        return take('}') || fail("',' or '}' expected");
    }
    // Reads one whole line as an object. Each of the three keys may appear at most once, "in" is
    // required, and nothing but blanks may follow the closing '}'. "{}" fails with no "in".
    bool object(batch_file& f) {
        if (!take('{'))
            return fail("'{' expected");
        bool seen_in = false, seen_out = false, seen_fields = false;
        if (!take('}'))
            do {
                std::string key;
                if (!string(key))
                    return false;
                if (!take(':'))
                    return fail("':' expected");
                // seen points at the flag for the key just read, so the check for a repeated key
                // is the same for all three keys.
                bool* seen = key == "in" ? &seen_in : key == "out" ? &seen_out : key == "fields" ? &seen_fields : nullptr;
                if (seen == nullptr)
                    return fail("a key other than \"in\", \"out\" and \"fields\"");
                if (*seen)
                    return fail("a key given twice");
                *seen = true;
                if (!(key == "fields" ? fields(f) : string(key == "in" ? f.in : f.out)))
                    return false;
            } while (take(','));
        if (!take('}'))
            return fail("',' or '}' expected");
        skip_space();
        if (at != text.size())
            return fail("more after the object");
        if (!seen_in)
            return fail("no \"in\"");
        // An "out" given as "" is rejected instead of silently falling back to the pattern, which
        // is what an empty out means in name_outputs.
        if (seen_out && f.out.empty())
            return fail("an empty \"out\"");
        return true;
    }
};

// Where a path's folder ends and its extension begins: "a/b/c.jpg" has the
// folder "a/b", the name "c" and the extension "jpg"; "c.jpg" the folder ".".
struct path_parts {
    // The three parts that %{dir}, %{name} and %{ext} expand to.
    std::string dir, name, ext;
};

// Splits at the last '/' and then at the last '.' of the base. "/x.png" gets the folder "/",
// "c.tar.gz" gets the name "c.tar" and the extension "gz", and ".bashrc" keeps its whole base as
// the name with no extension.
path_parts split_path(const std::string& path) {
    path_parts p;
    const std::size_t slash = path.rfind('/');
    p.dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = base.rfind('.');
    // A leading dot starts a hidden file's name, not an extension.
    if (dot == std::string::npos || dot == 0) {
        p.name = base;
    } else {
        p.name = base.substr(0, dot);
        p.ext = base.substr(dot + 1);
    }
    return p;
}

// With "out/%{name}.png", the input "in/a.jpg" becomes "out/a.png". "%%" gives one '%'. An unknown
// key, or a '%' without a closed "{...}", is a usage error.
std::string expand_pattern(const char* pattern, const batch_file& f) {
    const path_parts parts = split_path(f.in);
    std::string out;
    for (const char* p = pattern; *p != '\0'; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        if (p[1] == '%') {
            out += '%';
            ++p;
            continue;
        }
        const char* end = p[1] == '{' ? std::strchr(p + 2, '}') : nullptr;
        const std::string key = end != nullptr ? std::string(p + 2, end) : "";
        if (key == "dir")
            out += parts.dir;
        else if (key == "name")
            out += parts.name;
        else if (key == "ext")
            out += parts.ext;
        else if (key == "index")
            out += std::to_string(f.index);
        else
            bare_usage_error("-output: '%s' in the pattern is none of %%{dir}, %%{name}, %%{ext}, %%{index} "
                             "and %%%%",
                             shown(p).c_str());
        // p now rests on the '}', and the loop's ++p steps past it.
        p = end;
    }
    return out;
}

// A path with "." parts and doubled slashes gone, so that "out//a.png" and
// "./out/a.png" are seen to be one file.
std::string plain_path(const std::string& path) {
    // "./out//a.png" splits into ".", "out", "" and "a.png". The empty part and the "." part are
    // dropped, giving "out/a.png". A leading '/' is kept, and a path with no parts left becomes
    // ".".
    std::string out;
    std::size_t at = 0;
    // Using "<=" lets the part after the last '/' be taken. Setting at to end + 1 past the size
    // ends the loop.
    while (at <= path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string::npos)
            end = path.size();
        const std::string_view part(path.data() + at, end - at);
        if (!part.empty() && part != ".") {
            if (!out.empty() || path[0] == '/')
                out += '/';
            out += part;
        }
        at = end + 1;
    }
    return out.empty() ? "." : out;
}

}  // namespace

// number counts every line, blank ones included, so a fault names the list's own line. index
// counts only files, so blank lines do not shift "%n" or %{index}.
std::vector<batch_file> read_batch_list(FILE* list, const char* list_name) {
    std::vector<batch_file> files;
    std::string line;
    std::size_t number = 0;
    const auto take_line = [&] {
        ++number;
        // "\r" is dropped before the empty test, so a blank "\r\n" line is skipped like a blank
        // "\n" one.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            return;
        batch_file f;
        if (line[0] == '{') {
            json_reader json;
            json.text = line;
            if (!json.object(f))
                pm_error("%s:%zu: %s", list_name, number, json.fault.c_str());
        } else {
            f.in = line;
        }
        if (f.in.empty() || f.in == "-")
            pm_error("%s:%zu: '%s' names no file (images in a batch come from files)", list_name, number,
                     shown(f.in.c_str()).c_str());
        if (f.in.find('\0') != std::string::npos || f.out.find('\0') != std::string::npos)
            pm_error("%s:%zu: a file name with a zero byte", list_name, number);
        f.index = files.size();
        files.push_back(std::move(f));
    };
    for (int c; (c = std::getc(list)) != EOF;) {
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        take_line();
        line.clear();
    }
    if (std::ferror(list))
        pm_error("%s: read error", list_name);
    // A last line with no newline is still a file.
    if (!line.empty())
        take_line();
    return files;
}

// Every input's plain path is collected before any output is named, so an output is checked
// against inputs that come later in the list too. When two inputs are the same, the map keeps the
// first.
void name_outputs(std::vector<batch_file>& files, const char* pattern, const char* list_name) {
    std::map<std::string, std::size_t> inputs, outputs;
    for (const batch_file& f : files)
        inputs.emplace(plain_path(f.in), f.index);
    for (batch_file& f : files) {
        if (f.out.empty()) {
            if (pattern == nullptr)
                pm_error("%s: '%s' has no output: give -output a pattern such as 'out/%%{name}.png'", list_name,
                         shown(f.in.c_str()).c_str());
            f.out = expand_pattern(pattern, f);
        }
        pm_status status;
        // The output name must pass ppm_file_format before anything is written; a negative result
        // is a fatal error that names the input it belongs to.
        if (ppm_file_format(f.out.c_str(), &status) < 0)
            pm_error("%s: %s (the output of '%s')", list_name, status.message, shown(f.in.c_str()).c_str());
        const std::string key = plain_path(f.out);
        if (inputs.count(key) != 0)
            pm_error("%s: '%s' would be written over an input of the list", list_name,
                     shown(f.out.c_str()).c_str());
        // If the plain path is already taken, other holds the earlier file's index, so the error
        // names both inputs.
        const auto [other, fresh] = outputs.emplace(key, f.index);
        if (!fresh)
            pm_error("%s: '%s' and '%s' would both be written to '%s'", list_name,
                     shown(files[other->second].in.c_str()).c_str(), shown(f.in.c_str()).c_str(),
                     shown(f.out.c_str()).c_str());
    }
}

// Xors in each byte and then multiplies. The result depends only on the path's bytes, so every
// machine given the same list puts each file in the same shard for a given -shard N.
std::uint64_t path_hash(const std::string& path) {
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : path) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h;
}

// Replaces each "%{field:NAME}" with that field's value and leaves every other '%' sequence as it
// is. With fields null, the check pass, the field is dropped and the call always succeeds. With
// fields given, an unknown NAME goes into missing and the call returns false.
bool fill_fields(const char* tmpl, const std::vector<std::pair<std::string, std::string>>* fields,
                 std::string& out, std::string& missing) {
    out.clear();
    for (const char* p = tmpl; *p != '\0'; ++p) {
        out += *p;
        if (*p != '%' || p[1] == '\0')
            continue;
        if (p[1] != '{') {
            out += *++p;  // "%%" and the others stay for the frame text to read
            continue;
        }
        const char* end = std::strchr(p + 2, '}');
        if (end == nullptr || std::strncmp(p + 2, "field:", 6) != 0)
            continue;
        // Removes the '%' that was appended before the test above.
        out.pop_back();
        const std::string name(p + 8, end);
        const std::string* value = nullptr;
        if (fields != nullptr) {
            for (const auto& kv : *fields)
                if (kv.first == name)
                    value = &kv.second;
            if (value == nullptr) {
                missing = name;
                return false;
            }
            // Each '%' in a value is doubled, so it reaches the frame text as "%%", the same way a
            // typed "%%" is passed through above.
            for (const char c : *value)
                out.append(c == '%' ? 2 : 1, c);
        }
        p = end;
    }
    return true;
}
