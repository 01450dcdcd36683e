// The run's one reset, and the settings every image starts from.

#include "state.h"

void reset_run(run_state& run) {
    // A failed read leaves its file open; standard input stays as it is.
    if (run.input != nullptr && run.input != stdin)
        pm_close(run.input);
    ppm_image_free(run.image.samples);
    ppm_metadata_free(&run.image.metadata);
    run = run_state{};  // closes the fonts
}

settings default_settings(const image_data& image) {
    settings s;
    s.y = image.height / 2;
    s.colour = pixel{image.maxval, image.maxval, image.maxval};
    return s;
}
