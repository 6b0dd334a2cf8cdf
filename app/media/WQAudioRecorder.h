#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/foundation/ObserverToken.h"
#include "platform/web/ScriptMessage.h"

namespace platform {
class MicrophoneCapture;
}

namespace parlivo {

class PrivacyGate;

// Lends the page the microphone: "audioRecordHandler" messages ({action: "start", sampleRate,
// bufferSize} / {action: "stop"}) start and stop capture, and the samples (left channel) reach
// the page in batches of "bufferSize" through wqSendAudio([...]). Main thread only; capture runs
// on its own thread and each full batch is handed to the page on the main queue.
//
// Every start begins with an empty batch. A start that cannot capture (a sample rate or batch
// size that is not a finite number, a rate out of range, no microphone, a source that refuses)
// closes the voice popover and tells the page nothing was recorded (wqStopAudioRecording(false));
// so does a capture that fails while it runs. The microphone is released when the page stops
// recording, on such failures and when the recorder goes away.
//
// Behind the privacy lock the microphone is not lent: a start is refused as above. A recording
// that runs when the lock engages is stopped and the microphone let go, but the page is not told
// to end it: what it has recorded stays with it, for the user to send or discard after the
// release.
class WQAudioRecorder : public platform::ScriptMessageHandler, public std::enable_shared_from_this<WQAudioRecorder> {
public:
    static constexpr std::string_view messageName = "audioRecordHandler";
    // Posted on the default notification centre, with the recorder as object, at the very start
    // of every start request and every stop request (and when a failure ends the recording).
    static constexpr std::string_view startRecordingNotification = "WQAudioRecorderStartRecordingNotification";
    static constexpr std::string_view stopRecordingNotification = "WQAudioRecorderStopRecordingNotification";
    // The batch sizes used: the page's "bufferSize", truncated, within these bounds.
    static constexpr std::uint32_t minimumBufferSize = 128;
    static constexpr std::uint32_t maximumBufferSize = 65536;

    // `gate`: the program's privacy gate (no microphone for the page while locked; the lock stops
    // a recording), which outlives the recorder.
    static std::shared_ptr<WQAudioRecorder> create(PrivacyGate& gate);
    // A recorder behind no lock, for the measurements in bench/ (nothing there locks). The
    // program's recorder is always made with its gate.
    static std::shared_ptr<WQAudioRecorder> create();
    ~WQAudioRecorder() override;

    // The page's web view; the main view controller gives it each new one. The microphone
    // capture is readied in the background from then on (MicrophoneCapture::prepare).
    void setWebView(std::weak_ptr<platform::JavaScriptEvaluator> webView);
    void didReceiveScriptMessage(const platform::ScriptMessage& message) override;
    // What a message may be: a flat dictionary of "action" and two numbers, with room for a few
    // more short values; anything larger is refused by the web view before it is read.
    static platform::ScriptMessageShape pageMessageShape();
    platform::ScriptMessageShape messageShape(std::string_view) const override { return pageMessageShape(); }

    // Starts (or, while recording, continues at the new rate and batch size) recording.
    void recordWithSampleRate(double sampleRate, double bufferSize);
    void stopRecording();

    bool isRecording() const;
    // The capture rate in use; 0 while not recording.
    double sampleRate() const;
    std::uint32_t bufferSize() const { return bufferSize_; }

    // Called on the main thread right after each batch was handed to the page, with the time its
    // last sample was captured (nanoseconds of std::chrono::steady_clock; 0 when unknown). For
    // measurements.
    void setBatchDeliveryObserver(std::function<void(std::int64_t lastSampleTime)> observer);

    // The batch size a start message's "bufferSize" gives; 0 when it is not a finite number.
    static std::uint32_t batchSizeFor(double bufferSize);

protected:
    explicit WQAudioRecorder(PrivacyGate& gate);

private:
    struct Batching;
    void failedToRecord(std::string_view reason);
    void stopForTheLock();
    void deliver(std::string script, std::int64_t lastSampleTime);

    PrivacyGate& gate_;
    std::weak_ptr<platform::JavaScriptEvaluator> webView_;
    std::shared_ptr<platform::MicrophoneCapture> capture_;
    std::shared_ptr<Batching> batching_;
    std::uint32_t bufferSize_ = 0;
    std::function<void(std::int64_t)> deliveryObserver_;
    platform::ObserverToken lock_;  // while recording: the lock stops it
};

}  // namespace parlivo
