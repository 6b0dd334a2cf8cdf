#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Bundle;

// A short sound played through GStreamer (`playbin`), the stand-in for the Mac's NSSound. The
// file is read when it is played, never when the object is made ("by reference"). Every
// GStreamer state change runs on the sound worker thread, so starting, stopping and the first
// use of GStreamer (its plugin registry) never hold up the main thread.
//
// A sound that is playing keeps playing when its object goes away, as a Mac sound does; the
// player lets go of itself at the end of the stream. A sound that played to its end waits paused
// on its pipeline for a while (`parkedRest`), so playing it again soon is a seek to its start, not
// a new decoder.
//
// The audio sink is `autoaudiosink`; PARLIVO_AUDIO_SINK names another element factory (tests
// use "fakesink", which plays without a sound card as fast as the file decodes).
//
// Main thread, except probeDuration's worker part.
class Sound {
public:
    // Posted on the default notification centre (main thread) when playback starts and when it
    // ends; userInfo "path" (std::string, the file) and, for the end, "success" (bool: the
    // stream played to its end rather than failing or being stopped).
    static constexpr std::string_view didStartPlayingNotification = "platform.Sound.didStartPlaying";
    static constexpr std::string_view didFinishPlayingNotification = "platform.Sound.didFinishPlaying";

    // A named sound: the bundle's "sounds" folder first, then the freedesktop sound theme
    // ($XDG_DATA_HOME/sounds, then each of $XDG_DATA_DIRS/sounds; "freedesktop/stereo", then
    // "freedesktop"), with the extensions .oga, .ogg and .wav. None when no such file exists.
    static std::shared_ptr<Sound> named(std::string_view name);
    static std::shared_ptr<Sound> named(std::string_view name, const Bundle& bundle);
    // Where `named` would find the sound, or none.
    static std::optional<std::filesystem::path> pathForSoundNamed(std::string_view name, const Bundle& bundle);

    // The sound in a file. None when the path is not a regular file; whether it holds audio is
    // found out when it plays (or through probeDuration).
    static std::shared_ptr<Sound> contentsOfFile(const std::filesystem::path& path);

    // A notification's sound, through the one player the program keeps for them: the same file
    // plays again on the same pipeline, and a sound asked for while the last one still plays is
    // dropped, since it would only come late (a burst of messages makes one sound, never a queue
    // of them). A player that has been playing for longer than any notification sound is taken
    // for stuck and started again. False when nothing was started.
    static bool playAlert(const std::filesystem::path& path);
    // How long a notification sound may play before the alert player is taken for stuck.
    static constexpr std::chrono::seconds alertPlayerPatience{30};
    // How long a sound that played to its end stays ready to play again from its start on the
    // same pipeline; after it, the audio device and the decoder are let go.
    static constexpr std::chrono::seconds parkedRest{5};
    // How many times a player has opened a file's stream (built its decoder), over the process's
    // life: a sound played again soon after its end is no new stream.
    static unsigned streamsOpened();

    ~Sound();
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Starts playback from the beginning. False when this sound is already playing.
    bool play();
    // Stops playback; false when it was not playing.
    bool stop();
    bool isPlaying() const;

    // What a sound file holds, found by GStreamer's discoverer on a worker thread (at most
    // `timeout`). `completion` runs on the main thread with the duration in seconds, or none
    // when the file is not a sound GStreamer can play (no audio stream, unreadable, too slow).
    static void probeDuration(const std::filesystem::path& path, std::function<void(std::optional<double>)> completion,
                              std::chrono::seconds timeout = std::chrono::seconds(10));
    // The same on the calling thread (never the main thread).
    static std::optional<double> probeDurationNow(const std::filesystem::path& path,
                                                  std::chrono::seconds timeout = std::chrono::seconds(10));

    struct Player;

private:
    explicit Sound(std::filesystem::path path);

    std::filesystem::path path_;
    std::shared_ptr<Player> player_;
};

}  // namespace platform
