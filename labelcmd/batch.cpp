// A batch: the options are walked once and checked on a small image of our
// own (which also reads each "-file" and opens each font, once for the whole
// batch), the list is read whole and every output named, and only then are
// files read. Each file is a run of its own on a run_state of its own, as a
// single-image run would label it: the workers share the steps, the kept
// label lines and the fonts (the library's fonts may be used from several
// threads), and nothing else, so the bytes written do not depend on how many
// workers there are. "%n" in "-frametext" is the file's place in the list.
//
// A failing file fails alone: while the batch runs, the library's failure
// path throws, and the worker records the message and goes on. Reports and
// the lines naming failed files come in the list's order whatever order the
// workers finish in.

#include "batch.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "batch_list.h"
#include "numbers.h"
#include "options.h"
#include "pm.h"
#include "ppmfile.h"
#include "run.h"
#include "usage.h"

namespace {

// What the batch's own options ask for.
struct batch_options {
    const char* list = nullptr;
    const char* pattern = nullptr;  // "-output"
    int jobs = 0;                   // 0: one a core
    bool json = false;
    bool skip_existing = false;
    std::uint64_t shard = 0, shards = 1;  // this machine's part, from 0, of so many
};

// "K/N" with 1 <= K <= N.
void parse_shard(const char* value, batch_options& o) {
    unsigned long long k = 0, n = 0;
    int used = 0;
    if (std::sscanf(value, "%llu/%llu%n", &k, &n, &used) != 2 || value[used] != '\0' || !std::isdigit(value[0]) ||
        k < 1 || k > n)
        usage_error("-shard: '%s' is not K/N with K from 1 to N", shown(value).c_str());
    o.shard = k - 1;
    o.shards = n;
}

batch_options read_batch_options(const std::vector<step>& steps) {
    batch_options o;
    for (const step& st : steps) {
        switch (st.which) {
        case option::batch:
            if (o.list != nullptr)
                usage_error("-batch: one list a run");
            o.list = st.value;
            break;
        case option::output: o.pattern = st.value; break;
        case option::jobs:
            o.jobs = parse_int("-jobs", st.value);
            if (o.jobs < 1)
                usage_error("-jobs: '%s' is below 1", shown(st.value).c_str());
            break;
        case option::report:
            if (strcasecmp(st.value, "json") != 0 && strcasecmp(st.value, "none") != 0)
                usage_error("-report: '%s' is neither none nor json", shown(st.value).c_str());
            o.json = strcasecmp(st.value, "json") == 0;
            break;
        case option::skip_existing: o.skip_existing = parse_switch("-skip-existing", st.value); break;
        case option::shard: parse_shard(st.value, o); break;
        case option::images:
            if (strcasecmp(st.value, "all") == 0)
                bare_usage_error("-images all labels a stream; a batch labels the first image of each file");
            break;
        case option::measure:
            if (strcasecmp(st.value, "on") == 0)
                bare_usage_error("-measure on prints boxes in place of images; with -batch, -report json gives "
                                 "each file's boxes");
            break;
        default: break;
        }
    }
    for (const step& st : steps)
        if (st.which == option::file && std::strcmp(st.value, "-") == 0 && std::strcmp(o.list, "-") == 0)
            bare_usage_error("-file -: standard input carries the list; give the labels as a file");
    return o;
}

// The steps with each "-frametext"'s fields filled in for one file (null: the
// check, with empty fields); the texts they point into go to `texts`.
bool steps_for(const std::vector<step>& steps, const batch_file* f, std::vector<step>& out,
               std::vector<std::string>& texts, std::string& missing) {
    out = steps;
    texts.assign(steps.size(), {});
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].which != option::frametext)
            continue;
        if (!fill_fields(steps[i].value, f != nullptr ? &f->fields : nullptr, texts[i], missing))
            return false;
        out[i].value = texts[i].c_str();
    }
    return true;
}

// The options on an image of our own, before any file is read: every usage
// error that does not depend on a file's image shows here, and each "-file"
// is read and each font opened, kept in `run` for every file.
void check_options(run_state& run) {
    std::vector<step> steps;
    std::vector<std::string> texts;
    std::string missing;
    steps_for(run.steps, nullptr, steps, texts, missing);
    const std::vector<step> given = std::move(run.steps);
    run.steps = steps;
    run.batch = batch_pass::check;
    run.kept_labels.assign(run.steps.size(), {});
    run.image.samples = ppm_image_new(64, 48, 255);
    take_size(run.image);
    run.measuring.on = true;  // nothing is drawn, but every label is laid out
    label_image(run);
    run.steps = given;
}

// The list, its outputs and this shard's part of it.
std::vector<batch_file> read_files(const batch_options& o, const std::vector<step>& steps) {
    const bool from_stdin = std::strcmp(o.list, "-") == 0;
    pm_status status;
    FILE* list = from_stdin ? stdin : pm_try_openr(o.list, &status);
    if (list == nullptr)
        pm_error("-batch: %s", status.message);
    const char* name = from_stdin ? "standard input" : o.list;
    std::vector<batch_file> files = read_batch_list(list, name);
    if (!from_stdin)
        pm_close(list);
    name_outputs(files, o.pattern, name);
    std::vector<step> filled;
    std::vector<std::string> texts;
    std::string missing;
    for (const batch_file& f : files)
        if (!steps_for(steps, &f, filled, texts, missing))
            pm_error("%s: '%s' has no field '%s' for -frametext", name, shown(f.in.c_str()).c_str(),
                     shown(missing.c_str()).c_str());
    std::erase_if(files, [&](const batch_file& f) { return path_hash(f.in) % o.shards != o.shard; });
    return files;
}

enum class outcome { ok, failed, skipped };

struct file_result {
    outcome status = outcome::ok;
    std::string error;
    long long ms = 0;
    std::string boxes;  // "[l,t,r,b],..." for the report
};

// A library failure's text as a report shows it: one line, no program name.
std::string failure_reason(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    const std::string prefix = std::string(pm_progname()) + ": ";
    if (line.compare(0, prefix.size(), prefix) == 0)
        line.erase(0, prefix.size());
    return line;
}

// The boxes of a measuring pass's lines, "image label left top right bottom text".
std::string boxes_of(const std::string& lines) {
    std::string out;
    for (std::size_t at = 0; at < lines.size();) {
        long long l, t, r, b;
        if (std::sscanf(lines.c_str() + at, "%*u %*u %lld %lld %lld %lld", &l, &t, &r, &b) == 4) {
            char box[128];
            std::snprintf(box, sizeof box, "%s[%lld,%lld,%lld,%lld]", out.empty() ? "" : ",", l, t, r, b);
            out += box;
        }
        const std::size_t end = lines.find('\n', at);
        at = end == std::string::npos ? lines.size() : end + 1;
    }
    return out;
}

void keep_font(ppmd_font*) {}

// What every worker shares: read only while they run.
struct batch_shared {
    const run_state* checked;  // the steps, the kept label lines and the fonts
    const batch_options* options;
};

// One file, start to end, on a run of its own.
void label_one(const batch_shared& b, const batch_file& f, file_result& r) {
    struct stat st;
    if (b.options->skip_existing && stat(f.out.c_str(), &st) == 0) {
        r.status = outcome::skipped;
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    // Outputs may mirror the inputs' folders (%{dir}): the folders missing are
    // made, as a copy of a tree would make them.
    const std::filesystem::path folder = std::filesystem::path(f.out).parent_path();
    std::error_code made;
    if (!folder.empty() && !std::filesystem::create_directories(folder, made) && made) {
        r.status = outcome::failed;
        r.error = shown(f.out.c_str()) + ": cannot make its folder: " + made.message();
        return;
    }
    run_state job;
    std::vector<std::string> texts;
    std::string missing;
    steps_for(b.checked->steps, &f, job.steps, texts, missing);
    job.batch = batch_pass::file;
    job.kept_labels = b.checked->kept_labels;
    for (const auto& font : b.checked->fonts)
        job.fonts.emplace_back(font.get(), keep_font);
    job.clock.image_number = f.index;
    pm_status status{};
    try {
        FILE* in = pm_try_openr(f.in.c_str(), &status);
        if (in != nullptr) {
            job.image.samples = ppm_try_readimage_metadata(in, nullptr, &job.image.metadata, &status);
            pm_close(in);
        }
        if (job.image.samples != nullptr) {
            ppm_image_track_changes(job.image.samples);
            take_size(job.image);
            job.image.file = f.in;
            const int turn_back = turn_to_frame(job, f.out.c_str());
            if (b.options->json) {
                job.measuring.on = true;
                label_image(job);
                r.boxes = boxes_of(job.measuring.lines);
                job.measuring.on = false;
            }
            label_image(job);
            if (turn_back != 0)
                turn(job.image, turn_back, false);
            // Photos keep their metadata in a batch as alone.
            ppm_metadata_keep(&job.image.metadata, job.output.metadata);
            ppm_try_writeimagefile_metadata(f.out.c_str(), job.image.samples, job.output.quality,
                                            &job.image.metadata, &status);
        }
    } catch (const pm_failure& e) {
        status.failed = 1;
        std::snprintf(status.message, sizeof status.message, "%s", failure_reason(e.text).c_str());
    } catch (const std::bad_alloc&) {
        status.failed = 1;
        std::snprintf(status.message, sizeof status.message, "out of memory");
    }
    reset_run(job);
    if (status.failed) {
        r.status = outcome::failed;
        r.error = status.message;
        r.boxes.clear();
    }
    r.ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (const char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += c;
        }
    }
    return out + '"';
}

std::string report_line(const batch_file& f, const file_result& r) {
    static const char* const names[] = {"ok", "failed", "skipped"};
    return "{\"in\":" + json_string(f.in) + ",\"out\":" + json_string(f.out) + ",\"status\":\"" +
           names[static_cast<int>(r.status)] + "\",\"error\":" +
           (r.status == outcome::failed ? json_string(r.error) : "null") + ",\"ms\":" + std::to_string(r.ms) +
           ",\"boxes\":[" + r.boxes + "]}\n";
}

// Files done of the total, the rate and the time left, over itself on one line.
void show_progress(std::size_t done, std::size_t total, std::chrono::steady_clock::time_point start) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double rate = seconds > 0 ? done / seconds : 0;
    const long left = rate > 0 ? static_cast<long>((total - done) / rate + 0.5) : 0;
    std::fprintf(stderr, "\r%s: %zu/%zu files, %.1f a second, %ld:%02ld left\033[K", pm_progname(), done, total, rate,
                 left / 60, left % 60);
    std::fflush(stderr);
}

// The workers, and the reports in the list's order as files finish.
int run_files(const batch_shared& b, const std::vector<batch_file>& files) {
    const std::size_t total = files.size();
    std::vector<file_result> results(total);
    std::vector<char> finished(total, 0);
    std::atomic<std::size_t> next{0};
    std::mutex report_lock;
    std::size_t reported = 0, done = 0;
    bool any_failed = false;
    const bool progress = isatty(STDERR_FILENO) != 0;
    const auto start = std::chrono::steady_clock::now();
    const auto work = [&] {
        for (std::size_t i; (i = next++) < total;) {
            label_one(b, files[i], results[i]);
            std::lock_guard<std::mutex> hold(report_lock);
            finished[i] = 1;
            ++done;
            for (; reported < total && finished[reported]; ++reported) {
                const file_result& r = results[reported];
                if (r.status == outcome::failed) {
                    any_failed = true;
                    std::fprintf(stderr, "%s%s: %s\n", progress ? "\r\033[K" : "", pm_progname(), r.error.c_str());
                }
                if (b.options->json) {
                    const std::string line = report_line(files[reported], r);
                    std::fwrite(line.data(), 1, line.size(), stdout);
                    std::fflush(stdout);
                }
            }
            if (progress)
                show_progress(done, total, start);
        }
    };
    unsigned jobs = b.options->jobs > 0 ? static_cast<unsigned>(b.options->jobs)
                                        : std::max(1u, std::thread::hardware_concurrency());
    jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, std::max<std::size_t>(total, 1)));
    std::vector<std::thread> workers;
    for (unsigned i = 1; i < jobs; ++i)
        workers.emplace_back(work);
    work();
    for (std::thread& t : workers)
        t.join();
    if (progress && total > 0)
        std::fputc('\n', stderr);
    if (b.options->json && (std::fflush(stdout) != 0 || std::ferror(stdout))) {
        std::fprintf(stderr, "%s: write error: %s\n", pm_progname(), std::strerror(errno != 0 ? errno : EIO));
        return 1;
    }
    return any_failed ? 1 : 0;
}

}  // namespace

bool batch_asked(const std::vector<step>& steps) {
    return std::any_of(steps.begin(), steps.end(), [](const step& st) { return st.which == option::batch; });
}

int labelcmd_batch(run_state& run, int argc, char** argv, bool named_input) {
    // Until every file is read, a failure is the run's; after, each file's.
    // The caller's handler (a program running the command in its process) is
    // put back after.
    const pm_exit_handler before = pm_get_exit_handler();
    pm_set_exit_handler(pm_throwing_handler);
    batch_options options;
    std::vector<batch_file> files;
    try {
        if (named_input)
            bare_usage_error("with -batch the images are the list's: '%s' is no option's value",
                             shown(argv[argc - 1]).c_str());
        options = read_batch_options(run.steps);
        check_options(run);
        files = read_files(options, run.steps);
    } catch (const pm_failure& e) {
        pm_set_exit_handler(before);
        std::fputs(e.text.c_str(), stderr);
        return 2;
    }
    const int status = run_files({&run, &options}, files);
    pm_set_exit_handler(before);
    return status;
}
