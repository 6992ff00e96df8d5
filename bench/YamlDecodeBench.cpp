// Decoding a ~1 MB workflow document through the typed decoder, beside a bare libyaml event parse
// of the same text (the floor that any reader over libyaml pays).
#include <cstddef>
#include <string>

#include <benchmark/benchmark.h>
#include <yaml.h>

#include "core/workflow/WorkflowDocument.h"
#include "core/yaml/YamlReader.h"

namespace {

// A flow with as many steps as it takes to pass `targetBytes`, each with a realistic mix of
// texts, numbers, flags, nested mappings and sequences, plus anchors and merge keys.
std::string workflowDocument(std::size_t targetBytes) {
    // The text opens with the anchored mapping that every step merges in, and `steps:` comes last
    // so that the loop below can extend the document by plain appending. Appended items must keep
    // the four-space indent, or they would fall outside the sequence.
    std::string text =
        "defaults: &defaults\n"
        "  capabilities: [google.gmail.readonly, files.write]\n"
        "  on_error: halt\n"
        "flow:\n"
        "  id: receipts-to-folder-v1\n"
        "  name: Receipts to folder\n"
        "  version: 1.4.0\n"
        "  description: Files a month of mailed receipts under approved names.\n"
        "  roi: {replaces_manual_minutes_per_run: 45, expected_runs_per_month: 1}\n"
        "  triggers:\n"
        "    - type: manual\n"
        "    - type: schedule\n"
        "      cron: \"0 9 1 * *\"\n"
        "  steps:\n";
    // The size is tested before a whole step is added, so the text never ends inside a step and
    // passes the target by less than one step's length. A target shorter than the opening block
    // leaves `steps:` without entries.
    for (std::size_t i = 0; text.size() < targetBytes; ++i) {
        std::string n = std::to_string(i);
        // The index goes into the id, the name, the query and `max_results`, so no two steps are
        // the same text. The other scalars differ in form on purpose of coverage: a bare `no`, a
        // fraction, a hexadecimal number, a key with no value, and quoted and block texts.
        text += "    - id: step-" + n + "\n"
                "      name: \"Step number " + n + "\"\n"
                "      block: gmail.search-messages@0.1.0\n"
                "      type: gmail-search\n"
                "      <<: *defaults\n"
                "      inputs:\n"
                "        query: 'has:attachment newer_than:30d label:receipts-" + n + "'\n"
                "        max_results: " + n + "\n"
                "        include_spam: no\n"
                "        ratio: 0.75\n"
                "        folder:\n"
                "        template: \"{{ steps.search.outputs.messages }}\"\n"
                "      config:\n"
                "        columns: [file, proposed_name, amount, date]\n"
                "        limits: {max_files: 200, timeout_seconds: 30.5, retry: 0x3}\n"
                "        notes: |\n"
                "          Proposals are reviewed before filing.\n"
                "          Nothing is moved without approval.\n"
                "      outputs:\n"
                "        - name: messages\n"
                "          type: array\n"
                "      replaces_manual_minutes: 2\n";
    }
    return text;
}

// Built on the first call and shared by the three benchmarks, so all of them measure the same
// bytes: at least 1 << 20, which is 1,048,576. Each benchmark calls this before its timed loop,
// which keeps the building out of the results.
const std::string& document() {
    static const std::string text = workflowDocument(1 << 20);
    return text;
}

void BareEventParse(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        yaml_parser_t parser;
        yaml_parser_initialize(&parser);
        // libyaml keeps a pointer into the text instead of copying it, so the text must outlive
        // the parser; the static in `document()` does. The length is passed, so no terminator is
        // needed.
        yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
        std::size_t events = 0;
        for (bool done = false; !done;) {
            yaml_event_t event;
            if (!yaml_parser_parse(&parser, &event)) state.SkipWithError("parse failed");
            // A failed parse leaves the event as YAML_NO_EVENT, so this loop ends on an error as
            // well as at the end of the stream.
            done = event.type == YAML_STREAM_END_EVENT || event.type == YAML_NO_EVENT;
            // An event owns the memory of its scalars, anchors and tags, so it is released before
            // the next one is parsed; its type has been read by then.
            yaml_event_delete(&event);
            ++events;
        }
        yaml_parser_delete(&parser);
        // Keeps the count observable, so that the compiler can't drop the work behind it.
        benchmark::DoNotOptimize(events);
    }
    // Iterations times the text's size gives a bytes-per-second figure that can be compared across
    // the three benchmarks.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void ReadNodeTree(benchmark::State& state) {
    const std::string& text = document();
    // The result is a temporary that dies within the iteration, so its destruction is timed along
    // with the reading.
    for (auto _ : state) benchmark::DoNotOptimize(vantrel::readYamlDocument(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void TypedWorkflowDecode(benchmark::State& state) {
    const std::string& text = document();
    std::size_t steps = 0;
    for (auto _ : state) {
        auto decoded = vantrel::WorkflowDocument::decodeYaml(text);
        // Overwritten on each pass with the same number, since the input never changes; it is kept
        // outside the loop to be reported once as a counter.
        steps = decoded.flow.steps.size();
        benchmark::DoNotOptimize(decoded);
    }
    state.counters["steps"] = static_cast<double>(steps);
    state.counters["bytes"] = static_cast<double>(text.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}  // namespace

BENCHMARK(BareEventParse)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadNodeTree)->Unit(benchmark::kMillisecond);
BENCHMARK(TypedWorkflowDecode)->Unit(benchmark::kMillisecond);
