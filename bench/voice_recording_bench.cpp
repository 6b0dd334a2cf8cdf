// Voice recording: how long after its last sample was captured a batch reaches the page (the
// web view's evaluateJavaScript), with the test tone as the microphone. The figure: within 50 ms.
// Each iteration is one batch; the time is the batch's own latency (manual time), and the worst
// batch is reported as max_ms.
//
// BM_VoiceRecordingStart: from the page's start command to the first batch at the page
// (first_batch_ms, the iteration's time) and to the capture of that batch's first sample
// (first_sample_ms: above 0 means the samples of that span were lost, at or below 0 means the
// recording holds everything from the command on). Each iteration is one start in a fresh
// recorder, stopped again at once, after the capture was readied (as the program readies it
// when its page arrives). Targets: the first batch within 100 ms, no sample lost. Run it with
// GST_REGISTRY_1_0 naming a new file to see the first start after GStreamer's plugins changed.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "platform/media/MicrophoneCapture.h"
#include "app/media/WQAudioRecorder.h"

namespace {

using namespace parlivo;

struct Page : platform::JavaScriptEvaluator {
    std::size_t characters = 0;
    void evaluateJavaScript(const std::string& script, Completion) override { characters += script.size(); }
};

std::int64_t now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void BM_VoiceBatchLatency(benchmark::State& state) {
    setenv("PARLIVO_MICROPHONE_SOURCE", "test", 1);
    auto page = std::make_shared<Page>();
    auto recorder = WQAudioRecorder::create();
    recorder->setWebView(page);
    bool delivered = false;
    double latency = 0, worst = 0;
    recorder->setBatchDeliveryObserver([&](std::int64_t lastSample) {
        latency = double(now() - lastSample) / 1e9;
        delivered = true;
    });
    recorder->recordWithSampleRate(double(state.range(0)), double(state.range(1)));
    if (!recorder->isRecording()) {
        state.SkipWithError("the test tone did not start");
        return;
    }
    for (auto _ : state) {
        delivered = false;
        while (!delivered) g_main_context_iteration(nullptr, TRUE);
        state.SetIterationTime(latency);
        worst = std::max(worst, latency);
    }
    recorder->stopRecording();
    state.counters["max_ms"] = worst * 1000;
    state.counters["batch_ms"] = 1000.0 * double(state.range(1)) / double(state.range(0));
}
BENCHMARK(BM_VoiceBatchLatency)
    ->Args({48000, 4096})
    ->Args({44100, 2048})
    ->Args({48000, 16384})
    ->Args({16000, 512})
    ->Iterations(40)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_VoiceRecordingStart(benchmark::State& state) {
    setenv("PARLIVO_MICROPHONE_SOURCE", "test", 1);
    const double rate = double(state.range(0)), size = double(state.range(1));
    platform::MicrophoneCapture::prepare().wait();
    double worstBatch = 0, worstSample = -1e9, sampleSum = 0;
    int runs = 0;
    for (auto _ : state) {
        auto page = std::make_shared<Page>();
        auto recorder = WQAudioRecorder::create();
        recorder->setWebView(page);
        std::int64_t delivered = 0, lastSample = 0;
        recorder->setBatchDeliveryObserver([&](std::int64_t last) {
            if (delivered) return;
            delivered = now();
            lastSample = last;
        });
        const std::int64_t asked = now();
        recorder->didReceiveScriptMessage(
            {std::string(WQAudioRecorder::messageName),
             platform::PropertyList(platform::PropertyList::Dictionary{
                 {"action", "start"}, {"sampleRate", rate}, {"bufferSize", size}}),
             {}});
        if (!recorder->isRecording()) {
            state.SkipWithError("the test tone did not start");
            return;
        }
        while (!delivered) g_main_context_iteration(nullptr, TRUE);
        recorder->stopRecording();
        const double batch = double(delivered - asked) / 1e9;
        // The batch's first sample was taken size - 1 sample periods before its last.
        const double firstSample = double(lastSample - asked) / 1e9 - (size - 1) / rate;
        state.SetIterationTime(batch);
        worstBatch = std::max(worstBatch, batch);
        worstSample = std::max(worstSample, firstSample);
        sampleSum += firstSample;
        ++runs;
    }
    state.counters["max_first_batch_ms"] = worstBatch * 1000;
    state.counters["first_sample_ms"] = runs ? sampleSum / runs * 1000 : 0;
    state.counters["max_first_sample_ms"] = worstSample * 1000;
}
BENCHMARK(BM_VoiceRecordingStart)
    ->Args({16000, 1024})
    ->Args({48000, 4096})
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
