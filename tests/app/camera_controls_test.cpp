// The camera's lower controls and its touch bar, as tables of states and steps.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/foundation/UserDefaults.h"
#include "app/media/WQMediaControls.h"
#include "app/media/WQMediaTouchBar.h"
#include "app/media/WQMediaType.h"
#include "app/settings/Keys.h"
#include "app/settings/Settings.h"

using namespace parlivo;
using Phase = WQMediaControlModel::Phase;

namespace {

using Digits = std::array<std::string, 4>;

// Animations wait here until the test lets them finish, first begun first.
struct FakeAnimator : WQMediaControlModel::Animator {
    // One queued animation: what it animates, its start and end values, its duration, and the
    // completion the model handed over, which only runs when the test calls finishOne.
    struct Animation {
        std::string kind;
        double from, to, duration;
        std::function<void()> completion;
    };
    // Kept first-in, first-out so finishOne completes the oldest animation. The log keeps every
    // start, even of finished ones, with the values cut to whole numbers, which gives entries such
    // as "move 120->20".
    std::deque<Animation> running;
    std::vector<std::string> log;
    // Nothing moves here: the request is queued and logged, so the model stays in its in-between
    // phase until the test finishes the animation.
    void moveRecordButton(double from, double to, double duration, std::function<void()> completion) override {
        running.push_back({"move", from, to, duration, std::move(completion)});
        log.push_back("move " + std::to_string(int(from)) + "->" + std::to_string(int(to)));
    }
    void fadeTimeField(double from, double to, double duration, std::function<void()> completion) override {
        running.push_back({"fade", from, to, duration, std::move(completion)});
        log.push_back("fade " + std::to_string(int(from)) + "->" + std::to_string(int(to)));
    }
    // Takes the animation off the queue before its completion runs, because that completion may
    // start the next one (the end of the move left starts the fade-in), which is then appended
    // behind anything still queued. A failed assertion returns from this helper only, and every
    // animation the model starts must last 0.5.
    void finishOne() {
        ASSERT_FALSE(running.empty());
        auto animation = std::move(running.front());
        running.pop_front();
        EXPECT_EQ(animation.duration, 0.5);
        if (animation.completion) animation.completion();
    }
};

// Counts what the touch bar forwards to the camera, and answers isRecording from a flag the test
// sets before the bar is built.
struct FakeTouchBarHost : WQMediaTouchBarHost {
    bool recording = false;
    int records = 0, backs = 0, applies = 0;
    WQMediaTouchBar* bar = nullptr;
    bool isRecording() const override { return recording; }
    void recordAction() override { ++records; }
    void backAction() override { ++backs; }
    void applyMediaType() override {
        ++applies;
        // Dropping the built bar makes the next touchBar() call build a new one from the stored
        // mode, which is how the take-photo button appears after a segment is tapped.
        if (bar) bar->setTouchBar(nullptr);  // as the camera does: the bar is built again
    }
};

}  // namespace

// mediaTimeDigits reads value/timescale as seconds, rounds half away from zero and splits the
// result into tens of minutes, minutes, tens of seconds and seconds. For 7544/10 that is 754.4 s,
// rounded to 754 s, which is 12 min 34 s, so "1", "2", "3", "4".
TEST(MediaTimeTest, DigitsOfARecordingTime) {
    struct Case {
        std::int64_t value;
        std::int32_t timescale;
        Digits digits;
    };
    const std::vector<Case> cases{
        {0, 1, {"0", "0", "0", "0"}},
        {1, 1, {"0", "0", "0", "1"}},
        {59999, 1000, {"0", "1", "0", "0"}},   // 59.999 s rounds to a minute
        {7544, 10, {"1", "2", "3", "4"}},      // 754.4 s: 12:34
        {7545, 10, {"1", "2", "3", "5"}},      // 754.5 s rounds up: 12:35
        {6000, 1, {"10", "0", "0", "0"}},      // 100 minutes: two digits of ten minutes
        {5, 10, {"0", "0", "0", "1"}},         // half a second, away from zero
        {-10, -1, {"0", "0", "1", "0"}},
        {1, 0, {"0", "0", "0", "0"}},          // no timescale: not a time
        {-5, 1, {"0", "0", "0", "0"}},         // negative: not a recording time
        {std::numeric_limits<std::int64_t>::max(), 1, {"0", "0", "0", "0"}},
        {std::numeric_limits<std::int64_t>::max(), 1000000000, {"15372286", "7", "1", "7"}},  // 9223372037 s
    };
    // The value and timescale in the message name the failing row, since one loop checks every
    // case.
    for (const auto& c : cases) EXPECT_EQ(mediaTimeDigits(c.value, c.timescale), c.digits) << c.value << "/" << c.timescale;
}

// The child's x is half the space left over: (301 − 100) / 2 = 100.5, and a child wider than its
// parent gets a negative x.
TEST(MediaBottomViewTest, KeepsTheControlViewCentredAtAnyWidth) {
    const std::vector<std::array<double, 3>> cases{{300, 100, 100}, {301, 100, 100.5}, {100, 300, -100}, {0, 0, 0}};
    for (auto [parent, child, x] : cases) EXPECT_EQ(centredX(parent, child), x);
}

// Each case: steps on a model loaded with its button at x 20, laid out 300 wide with a
// 60-point button (centre 120), and the state it ends in.
TEST(MediaControlModelTest, LooksAndTheirTransitions) {
    // The state read back after the steps, including the full log of started animations.
    struct Expected {
        Phase phase;
        bool hidden;
        double buttonX;
        std::string image;
        double alpha;
        std::vector<std::string> animations;
    };
    struct Case {
        std::string name;
        std::function<void(WQMediaControlModel&, FakeAnimator&)> steps;
        Expected expected;
    };
    const std::vector<Case> cases{
        {"loaded: idle, centred", [](auto&, auto&) {}, {Phase::idle, true, 120, "videoButtonRed", 1, {}}},
        {"photo mode while idle",
         [](auto& m, auto&) { m.setMediaType(WQMediaType::photo); },
         {Phase::idle, true, 120, "imageButtonRed", 1, {}}},
        {"recording starts: button moves left, then the time fades in",
         [](auto& m, auto& a) {
             // The move left is finished here, and its completion starts the fade-in, which is
             // still queued, so the phase is fadingIn.
             m.showRecordingState();
             a.finishOne();
         },
         {Phase::fadingIn, false, 20, "videoButtonStop", 1, {"move 120->20", "fade 0->1"}}},
        {"recording, then the mode and a resize change nothing",
         [](auto& m, auto& a) {
             m.showRecordingState();
             a.finishOne();
             // Finishing the fade-in as well reaches the recording phase.
             a.finishOne();
             m.setMediaType(WQMediaType::photo);
             // Neither the mode change nor a wider layout brings the button back while recording.
             m.layout(500, 60);
         },
         {Phase::recording, false, 20, "videoButtonStop", 1, {"move 120->20", "fade 0->1"}}},
        {"recording again while recording: digits and image only",
         [](auto& m, auto& a) {
             m.showRecordingState();
             a.finishOne();
             a.finishOne();
             // A second recording call starts no animation: the log stays at its two entries.
             m.showRecordingState();
         },
         {Phase::recording, false, 20, "videoButtonStop", 1, {"move 120->20", "fade 0->1"}}},
        {"recording ends: the time fades out, image at once, button still left",
         [](auto& m, auto& a) {
             m.showRecordingState();
             a.finishOne();
             a.finishOne();
             m.showIdleState();
             // A layout during the fade out leaves the button at the left, and the alpha already
             // reads 0 while the fade is still queued.
             m.layout(300, 60);
         },
         {Phase::fadingOut, false, 20, "videoButtonRed", 0, {"move 120->20", "fade 0->1", "fade 1->0"}}},
        {"recording ends: then the button returns to the centre",
         [](auto& m, auto& a) {
             m.showRecordingState();
             a.finishOne();
             a.finishOne();
             m.showIdleState();
             // The end of the fade out starts the move back to the centre, and finishing that move
             // reaches idle with the time field hidden.
             a.finishOne();
             a.finishOne();
         },
         {Phase::idle, true, 120, "videoButtonRed", 0, {"move 120->20", "fade 0->1", "fade 1->0", "move 20->120"}}},
        {"idle again while idle in photo mode: only digits and the video image",
         [](auto& m, auto&) {
             m.setMediaType(WQMediaType::photo);
             // Going idle again in photo mode still sets the video image and starts no animation.
             m.showIdleState();
         },
         {Phase::idle, true, 120, "videoButtonRed", 1, {}}},
        {"stopped while the button still moves left: no fade-in afterwards",
         [](auto& m, auto& a) {
             m.showRecordingState();
             // Stopping before the move left has ended starts a fade out from the current alpha of
             // 0, logged as "fade 0->0".
             m.showIdleState();
             a.finishOne();  // the move left: outdated, starts nothing
             a.finishOne();  // the fade out
             a.finishOne();  // the move to the centre
         },
         {Phase::idle, true, 120, "videoButtonRed", 0, {"move 120->20", "fade 0->0", "move 20->120"}}},
        {"recording again while the time fades out: it comes back",
         [](auto& m, auto& a) {
             m.showRecordingState();
             a.finishOne();
             a.finishOne();
             m.showIdleState();
             // Recording again during the fade out does not move the button, which is still at the
             // left.
             m.showRecordingState();
             a.finishOne();  // the fade out: outdated, the button stays left
             a.finishOne();  // the fade in again
         },
         {Phase::recording, false, 20, "videoButtonStop", 1,
          {"move 120->20", "fade 0->1", "fade 1->0", "fade 0->1"}}},
        {"a resize while idle re-centres",
         [](auto& m, auto&) { m.layout(500, 60); },
         {Phase::idle, true, 220, "videoButtonRed", 1, {}}},
    };
    // Each case gets a new model and animator, so the log and queue hold only that case's work.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = WQMediaControlModel::create();
        FakeAnimator animator;
        model->setAnimator(&animator);
        // The loaded left position, 20, is where recording moves the button.
        model->awakeFromNib(20);
        // A 300-wide layout with a 60-point button centres it at (300 − 60) / 2 = 120.
        model->layout(300, 60);
        // 754.4 s, which the loaded model shows as 12:34 until a look change resets the digits.
        model->setTime(7544, 10);
        c.steps(*model, animator);
        EXPECT_EQ(model->phase(), c.expected.phase);
        EXPECT_EQ(model->timeFieldHidden(), c.expected.hidden);
        EXPECT_EQ(model->recordButtonX(), c.expected.buttonX);
        EXPECT_EQ(model->recordButtonImage(), c.expected.image);
        EXPECT_EQ(model->timeFieldAlpha(), c.expected.alpha);
        EXPECT_EQ(animator.log, c.expected.animations);
        // Only idle cases must end with no animation still waiting.
        EXPECT_TRUE(animator.running.empty() || c.expected.phase != Phase::idle);
        // The left position loaded at awake time survives every step.
        EXPECT_EQ(model->recordButtonPositionLeft(), 20);
        // Every look change resets the digits; only the loaded model still shows its time.
        if (!animator.log.empty()) {
            // A started animation means the look changed, and that resets the digits to zero.
            EXPECT_EQ(model->digits(), (Digits{"0", "0", "0", "0"}));
        }
    }
}

// Without an animator each change completes at once. Centred in a 200-wide layout, the 40-point
// button sits at (200 − 40) / 2 = 80, and 61 s reads as 1:01.
TEST(MediaControlModelTest, WithoutAnAnimatorEveryChangeCompletesAtOnce) {
    auto model = WQMediaControlModel::create();
    model->awakeFromNib(10);
    model->layout(200, 40);
    model->showRecordingState();
    EXPECT_EQ(model->phase(), Phase::recording);
    EXPECT_EQ(model->recordButtonX(), 10);
    model->setTime(61, 1);
    EXPECT_EQ(model->digits(), (Digits{"0", "1", "0", "1"}));
    model->showIdleState();
    EXPECT_EQ(model->phase(), Phase::idle);
    EXPECT_EQ(model->recordButtonX(), 80);
    EXPECT_EQ(model->digits(), (Digits{"0", "0", "0", "0"}));
}

// Only a stored 1 reads as photo. An absent key, 0, and unknown values such as 2 or −1 all read as
// video.
TEST(MediaTypeTest, StoredModeWithVideoForAbsentOrUnknownValues) {
    auto& defaults = platform::UserDefaults::standard();
    const std::string key(keys::mediaType);
    defaults.remove(key);
    EXPECT_EQ(storedMediaType(parlivo::Settings::standard()), WQMediaType::video);
    for (auto [stored, mode] : std::vector<std::pair<std::int64_t, WQMediaType>>{
             {1, WQMediaType::photo}, {0, WQMediaType::video}, {2, WQMediaType::video}, {-1, WQMediaType::video}}) {
        defaults.setInteger(key, stored);
        EXPECT_EQ(storedMediaType(parlivo::Settings::standard()), mode) << stored;
    }
    storeMediaType(parlivo::Settings::standard(), WQMediaType::photo);
    // Storing photo writes 1 under the same key that storedMediaType reads.
    EXPECT_EQ(defaults.integerForKey(key), 1);
    EXPECT_EQ(sessionPreset(WQMediaType::photo, nullptr), "AVCaptureSessionPresetPhoto");
}

// Members are built in declaration order, so host exists before bar takes its address. SetUp
// clears the stored mode so each test starts in video, and points the host at the bar so
// applyMediaType can drop it.
class MediaTouchBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::UserDefaults::standard().remove(std::string(keys::mediaType));
        host.bar = &bar;
    }
    // Gives null when the bar has no item with that identifier or the item is not a custom button.
    std::shared_ptr<platform::CustomTouchBarItem> button(const std::string& identifier) {
        return std::dynamic_pointer_cast<platform::CustomTouchBarItem>(bar.touchBar()->itemForIdentifier(identifier));
    }
    std::shared_ptr<TouchBarSegmentedItem> selector() {
        return std::dynamic_pointer_cast<TouchBarSegmentedItem>(bar.touchBar()->itemForIdentifier(id.type));
    }

    const WQMediaTouchBar::Identifiers& id = WQMediaTouchBar::identifiers();
    FakeTouchBarHost host;
    WQMediaTouchBar bar{&host, parlivo::Settings::standard()};
};

TEST_F(MediaTouchBarTest, ItemsFollowTheModeAndTheRecordingState) {
    struct Case {
        std::string name;
        WQMediaType mode;
        bool recording;
        std::string middle, middleImage;
        bool backEnabled;
        int segment;
        bool selectorEnabled;
    };
    const std::vector<Case> cases{
        {"idle, video", WQMediaType::video, false, id.recording, "NSImageNameTouchBarRecordStartTemplate", true, 0, true},
        {"idle, photo", WQMediaType::photo, false, id.takePhoto, "WQMediaViewControllerTouchBarCamera", true, 1, true},
        {"recording", WQMediaType::video, true, id.recording, "NSImageNameTouchBarRecordStopTemplate", false, 0, false},
    };
    // The two flexible spaces sit between back, the middle button and the mode selector.
    const std::string space(platform::touchbar::kFlexibleSpace);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        storeMediaType(parlivo::Settings::standard(), c.mode);
        host.recording = c.recording;
        // Dropping the cached bar makes touchBar() build one from the mode and recording flag just
        // set.
        bar.setTouchBar(nullptr);
        auto made = bar.touchBar();
        ASSERT_TRUE(made);
        EXPECT_EQ(made->customizationIdentifier(), id.touchBar);
        EXPECT_EQ(made->defaultItemIdentifiers(), (std::vector<std::string>{id.back, space, c.middle, space, id.type}));
        // Five default identifiers but three items: the flexible spaces are not items of the bar.
        EXPECT_EQ(made->items().size(), 3u);
        auto middle = button(c.middle);
        ASSERT_TRUE(middle);
        EXPECT_EQ(middle->view()->imageName(), c.middleImage);
        EXPECT_EQ(middle->view()->title(), "");
        EXPECT_EQ(middle->view()->bezelColor(), (platform::TouchBarColor{1, 0, 0, 1}));
        // Only the take-photo image is drawn as a template.
        EXPECT_EQ(middle->view()->imageIsTemplate(), c.middle == id.takePhoto);
        EXPECT_EQ(button(id.back)->view()->imageName(), "NSImageNameTouchBarGoBackTemplate");
        EXPECT_EQ(button(id.back)->view()->isEnabled(), c.backEnabled);
        auto mode = selector();
        ASSERT_TRUE(mode);
        EXPECT_EQ(mode->segmentImages(), (std::vector<std::string>{"NSImageNameTouchBarCommunicationVideoTemplate",
                                                                   "WQMediaViewControllerTouchBarCamera"}));
        EXPECT_EQ(mode->selectedSegment(), c.segment);
        EXPECT_EQ(mode->isEnabled(), c.selectorEnabled);
        EXPECT_FALSE(made->itemForIdentifier("something.else"));
    }
    EXPECT_TRUE(id.touchBar.ends_with(".mediaViewControllerTouchBar"));
    EXPECT_TRUE(id.type.ends_with(".mediaViewControllerTouchBar.type"));
}

TEST_F(MediaTouchBarTest, PressesAndSelections) {
    // Either middle button runs the record action; the stored mode decides what it does.
    button(id.recording)->view()->press();
    bar.touchBarButtonClicked(button(id.recording)->view().get());
    // The press and the direct click call each run the record action once, so two in all.
    EXPECT_EQ(host.records, 2);
    platform::TouchBarButton stray("", "");
    bar.touchBarButtonClicked(&stray);  // no identifier
    stray.setIdentifier(std::string("other"));
    bar.touchBarButtonClicked(&stray);
    bar.touchBarButtonClicked(nullptr);
    // A button without an identifier, one with an unknown identifier, and null all run nothing.
    EXPECT_EQ(host.records, 2);
    EXPECT_EQ(host.backs, 0);
    button(id.back)->view()->press();
    EXPECT_EQ(host.backs, 1);

    // Choosing photo stores it and has the host apply it; the rebuilt bar shows take-photo.
    ASSERT_TRUE(selector()->tapSegment(1));
    // Tapping segment 1 stores photo, and the host's applyMediaType rebuilds the bar.
    EXPECT_EQ(storedMediaType(parlivo::Settings::standard()), WQMediaType::photo);
    EXPECT_EQ(host.applies, 1);
    EXPECT_TRUE(button(id.takePhoto));
    button(id.takePhoto)->view()->press();
    EXPECT_EQ(host.records, 3);

    // No segment selected: nothing stored, nothing applied.
    bar.touchBarSelectionChanged(-1);
    bar.touchBarSelectionChanged(2);
    // Neither −1 nor 2 names one of the two segments, so the stored mode and the apply count stay
    // as they were.
    EXPECT_EQ(storedMediaType(parlivo::Settings::standard()), WQMediaType::photo);
    EXPECT_EQ(host.applies, 1);

    // While recording, back and the selector do nothing when tapped.
    host.recording = true;
    bar.setTouchBar(nullptr);
    // The rebuilt bar has back and the selector disabled while recording, so a tap reports false
    // and changes nothing.
    EXPECT_FALSE(button(id.back)->view()->press());
    EXPECT_FALSE(selector()->tapSegment(0));
    EXPECT_EQ(storedMediaType(parlivo::Settings::standard()), WQMediaType::photo);
    EXPECT_EQ(host.backs, 1);
}
