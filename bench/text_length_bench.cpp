// Text length against time, in DejaVu Sans at size 20: a paragraph of 1,000 to
// 8,000 words wrapped to a width wider than it (every word is a candidate on
// one line) and to 1200 pixels, and one letter under 15,000 to 60,000
// combining marks, laid out and measured. Each family reports its fitted
// growth (Google Benchmark's complexity): linear in the text's length.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ppmd.h"
#include "wrap.h"

namespace {

ppmd_text_style font_style() {
    static ppmd_font* font = ppmd_font_open("DejaVu Sans");
    ppmd_text_style st = ppmd_text_style_default();
    st.font = font;
    return st;
}

std::string words(long long count) {
    static const char* const vocabulary[] = {"harbour", "at", "dawn,", "the", "fishing", "boats", "return"};
    std::string text;
    for (long long i = 0; i < count; ++i)
        text += std::string(vocabulary[i % 7]) + ' ';
    text.pop_back();
    return text;
}

// Arguments: the words, and the wrap width.
void wrap_words(benchmark::State& state) {
    const std::string text = words(state.range(0));
    const ppmd_text_style st = font_style();
    for (auto _ : state)
        benchmark::DoNotOptimize(wrap_label(text.c_str(), state.range(1), 20, st));
    state.SetComplexityN(state.range(0));
}

// Argument: the marks under one letter. The texts differ in their last
// letter, more of them than a font keeps layouts, so each is shaped anew.
void marks(benchmark::State& state) {
    std::string text = "a";
    for (long long i = 0; i < state.range(0); ++i)
        text += "\u0301";
    std::vector<std::string> texts;
    for (char c = 'A'; c <= 'z'; ++c)
        texts.push_back(text + c);
    const ppmd_text_style st = font_style();
    std::size_t next = 0;
    for (auto _ : state) {
        int l, t, r, b;
        ppmd_text_box_styled(20, 0, texts[next++ % texts.size()].c_str(), &st, &l, &t, &r, &b);
        benchmark::DoNotOptimize(r);
    }
    state.SetComplexityN(state.range(0));
}

}  // namespace

BENCHMARK(wrap_words)
    ->ArgNames({"words", "wrap"})
    ->ArgsProduct({{1000, 2000, 4000, 8000}, {1 << 30}})
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(wrap_words)
    ->ArgNames({"words", "wrap"})
    ->ArgsProduct({{1000, 2000, 4000, 8000}, {1200}})
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(marks)->ArgName("marks")->Arg(15000)->Arg(30000)->Arg(60000)->Complexity(benchmark::oN)->Unit(
    benchmark::kMillisecond);
