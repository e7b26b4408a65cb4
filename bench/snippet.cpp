// Log snippets of failed HTTP responses, the way the service clients make them: a 600-byte limit
// over bodies of a few KiB. items_per_second is snippets per second.
#include "TovuCore/Diagnostics/TovuLog.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// A pretty-printed JSON error body of about `size` bytes, as an API returns it.
std::string jsonErrorBody(std::size_t size, const std::string& detailLine) {
    std::string body =
        "{\n  \"error\": {\n    \"message\": \"The request was rejected because the model is overloaded. "
        "Retry after a short wait.\",\n    \"type\": \"server_error\",\n    \"param\": null,\n"
        "    \"code\": \"overloaded\",\n    \"details\": [\n";
    while (body.size() + detailLine.size() + 8 < size) {
        body += detailLine;
    }
    body += "    ]\n  }\n}\n";
    return body;
}

void snippetOf(benchmark::State& state, const std::string& body) {
    for (auto _ : state) {
        std::string text = tovu::TovuLog::snippet(body, 600);
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * 600);
}

void asciiJson(benchmark::State& state) {
    const std::string body = jsonErrorBody(static_cast<std::size_t>(state.range(0)),
                                           "      {\"field\": \"input[3].content\", \"reason\": \"too_long\"},\n");
    snippetOf(state, body);
}
BENCHMARK(asciiJson)->Arg(2 * 1024)->Arg(8 * 1024);

void multilingualJson(benchmark::State& state) {
    const std::string body = jsonErrorBody(static_cast<std::size_t>(state.range(0)),
                                           "      {\"hint\": \"Der Verlauf ist zu lang – bitte kürzen, "
                                           "履歴が長すぎます\"},\n");
    snippetOf(state, body);
}
BENCHMARK(multilingualJson)->Arg(2 * 1024)->Arg(8 * 1024);

void binaryBody(benchmark::State& state) {
    std::string body = "\x89PNG\r\n\x1A\n";
    body.resize(static_cast<std::size_t>(state.range(0)), '\x7F');
    body[300] = '\xFF';
    snippetOf(state, body);
}
BENCHMARK(binaryBody)->Arg(4 * 1024);

}  // namespace
