// The photo's own fields in "-frametext" templates: "%{file}", "%{name}",
// "%{width}", "%{height}" and "%{exif:NAME}", each with "|text" for when the
// photo has no value; and "-start exif", the clock from the photo's time.
#pragma once

#include <string>

#include "state.h"

// Whether the body of a "%{...}" names a field rather than a strftime format:
// it holds no '%'.
bool is_field(const std::string& body);

// The field's text for `image`; an unknown name is a usage error that
// suggests the nearest known one.
std::string field_text(const std::string& body, const image_data& image);

// "-start exif": `clock` starts at the photo's DateTimeOriginal, with its
// sub-seconds and offset where present (else in local time); a photo without
// one ends the run, naming the file and the tag.
void start_from_exif(const image_data& image, frame_clock* clock);
