// The photo's fields for captions. The file's name is the one the command
// line gave (empty for standard input); the size is that of the frame the
// labels are placed in (the photo as viewed, unless "-orientation stored");
// EXIF fields come from the library's reader as text, and "-start exif" hands
// the photo's time to the same parser as "-start" itself, so both read alike.

#include "fields.h"

#include <strings.h>

#include <cctype>
#include <cstring>
#include <vector>

#include "clock.h"
#include "pm.h"
#include "usage.h"

namespace {

const char* const plain_fields[] = {"file", "name", "width", "height"};

// The EXIF field `name` of the image's metadata, or empty; an unknown name
// is a usage error.
std::string exif_text(const char* name, const image_data& image, const std::string& body) {
    char text[4096];
    pm_status status;
    if (ppm_try_exif_field(image.metadata.exif, image.metadata.exif_len, name, text, sizeof text, &status) >= 0)
        return text;
    std::vector<const char*> names;
    for (int i = 0; ppm_exif_field_name(i) != nullptr; ++i)
        names.push_back(ppm_exif_field_name(i));
    const char* near = pm_nearest_word(name, names.data(), names.size());
    // "Lens" is far from every name by edits, but begins one.
    for (std::size_t i = 0; near == nullptr && *name != '\0' && i < names.size(); ++i)
        if (strncasecmp(names[i], name, std::strlen(name)) == 0)
            near = names[i];
    if (near != nullptr)
        bare_usage_error("-frametext: unknown EXIF field in '%%{%s}' (did you mean '%%{exif:%s}'?)",
                         shown(body.c_str()).c_str(), near);
    bare_usage_error("-frametext: unknown EXIF field in '%%{%s}' (see EXIF FIELDS in labelcmd(1))",
                     shown(body.c_str()).c_str());
}

// "%{name}": the file's name without its folder and its last extension.
std::string base_name(const std::string& file) {
    std::string name = file.substr(file.rfind('/') + 1);
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

bool is_field(const std::string& body) { return !body.empty() && body.find('%') == std::string::npos; }

std::string field_text(const std::string& body, const image_data& image) {
    const std::size_t bar = body.find('|');
    const std::string name = body.substr(0, bar);
    std::string text;
    if (name.compare(0, 5, "exif:") == 0) {
        text = exif_text(name.c_str() + 5, image, body);
    } else if (name == "file") {
        text = image.file;
    } else if (name == "name") {
        text = base_name(image.file);
    } else if (name == "width" || name == "height") {
        text = std::to_string(name == "width" ? image.width : image.height);
    } else {
        const char* near = pm_nearest_word(name.c_str(), plain_fields, std::size(plain_fields));
        if (near != nullptr)
            bare_usage_error("-frametext: unknown field '%%{%s}' (did you mean '%%{%s}'?)",
                             shown(body.c_str()).c_str(), near);
        bare_usage_error("-frametext: unknown field '%%{%s}': use %%{file}, %%{name}, %%{width}, %%{height}, "
                         "%%{exif:NAME}, or a strftime format such as %%{%%Y-%%m-%%d}",
                         shown(body.c_str()).c_str());
    }
    return text.empty() && bar != std::string::npos ? body.substr(bar + 1) : text;
}

void start_from_exif(const image_data& image, frame_clock* clock) {
    const std::string file = image.file.empty() ? "standard input" : shown(image.file.c_str());
    const std::string date = field_text("exif:DateTimeOriginal", image);
    if (date.empty())
        pm_error("-start exif: %s has no EXIF DateTimeOriginal", file.c_str());
    // "2023-07-14 18:32:05", then ".25" and "+02:00" when the photo has them.
    std::string when = date;
    if (when.size() > 10 && when[10] == ' ')
        when[10] = 'T';
    const std::string sub = field_text("exif:SubSecTimeOriginal", image);
    if (!sub.empty() && sub.find_first_not_of("0123456789") == std::string::npos)
        when += "." + sub;
    const std::string offset = field_text("exif:OffsetTimeOriginal", image);
    if (offset.size() == 6 && (offset[0] == '+' || offset[0] == '-') && offset[3] == ':')
        when += offset;
    const std::string why = start_time(when.c_str(), clock);
    if (!why.empty())
        pm_error("-start exif: %s: DateTimeOriginal '%s' %s", file.c_str(), shown(date.c_str()).c_str(),
                 why.c_str());
}
