// What one key costs in a field that already holds a long text. Reports
// only; nothing here asserts. A key should cost the same at every length.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "uikit/UITextField.h"
#include "uikit/UITextView.h"

namespace {
// Mixed widths, as typed text is: ASCII, Persian, an emoji.
std::string textOf(size_t scalars) {
    const std::string pattern[] = {"a", "ش", "😀", "b"};
    std::string text;
    for (size_t i = 0; i < scalars; ++i) text += pattern[i % 4];
    return text;
}

// A key typed and deleted again, so the length stays as set.
void BM_TextFieldKey(benchmark::State& state) {
    auto field = std::make_shared<UITextField>();
    field->setText(textOf(size_t(state.range(0))));
    for (auto _ : state) {
        field->insertText("é");
        field->deleteBackward();
        benchmark::DoNotOptimize(field->text().data());
    }
    state.SetLabel("typed and deleted");
}
BENCHMARK(BM_TextFieldKey)->Arg(1000)->Arg(4000)->Arg(16000);

void BM_TextViewKey(benchmark::State& state) {
    auto view = std::make_shared<UITextView>();
    const auto text = textOf(size_t(state.range(0)));
    view->setText(text);
    size_t typed = 0;
    for (auto _ : state) {
        view->insertText("é");
        // Back to the set length now and then, outside the timing.
        if (++typed == 1000) {
            state.PauseTiming();
            view->setText(text);
            typed = 0;
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_TextViewKey)->Arg(1000)->Arg(4000)->Arg(16000);
}  // namespace
