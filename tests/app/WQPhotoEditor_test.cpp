// The photo editor's logic: values, preview, back and send, and its touch bar.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/RunLoop.h"
#include "app/media/WQPhotoEditor.h"

using namespace parlivo;

namespace {

// Builds a test picture whose red rises from 0 at the left to 255 at the right and whose green
// rises from top to bottom, with blue fixed at 90 and alpha at 255. std::max keeps a 1-pixel side
// from dividing by zero. For example, with width 40, x = 39 gives 39 * 255 / 39 = 255.
tovak::RGBAImage gradient(int width, int height) {
    tovak::RGBAImage image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Pixels are stored row by row, 4 bytes each. The index is computed in size_t so that
            // wide test images such as 3200 or 70000 pixels stay in range.
            std::uint8_t* p = &image.pixels[(std::size_t(y) * width + x) * 4];
            p[0] = std::uint8_t(x * 255 / std::max(1, width - 1));
            p[1] = std::uint8_t(y * 255 / std::max(1, height - 1));
            p[2] = 90;
            p[3] = 255;
        }
    return image;
}

// Reference result: runs the same filter function on the photo, so tests can compare what the
// editor shows or sends with applyPhotoAdjustments for the editor's current values.
tovak::RGBAImage edited(const tovak::RGBAImage& image, const WQPhotoAdjustments& a) {
    tovak::RGBAImage out;
    applyPhotoAdjustments(image, a, out);
    return out;
}

// Each handler installed in SetUp records its call: a count and the last image for previews, a
// count for back, every sent photo (null included) and every failure message.
class PhotoEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        editor = WQPhotoEditor::create();
        editor->setPreviewHandler([this](const tovak::RGBAImage& preview) {
            // Counting each preview lets the burst test bound how many renders a run of slider
            // moves causes.
            ++previews;
            lastPreview = preview;
        });
        editor->setBackAction([this] { ++backs; });
        editor->setSendAction([this](std::shared_ptr<const WQEditedPhoto> photo) { sent.push_back(std::move(photo)); });
        editor->setFailureHandler([this](const std::string& message) { failures.push_back(message); });
    }
    // Waits until the preview on show is the photo edited with the editor's current values.
    bool settlesOn(const tovak::RGBAImage& photo) {
        // adjustments() is read again at each poll, so after a burst this waits for the preview of
        // the final values, not an earlier intermediate one.
        return testsupport::runLoopUntil(
            [&] { return editor->shownPreview().pixels == edited(photo, editor->adjustments()).pixels; });
    }

    std::shared_ptr<WQPhotoEditor> editor;
    int previews = 0, backs = 0;
    tovak::RGBAImage lastPreview;
    std::vector<std::shared_ptr<const WQEditedPhoto>> sent;
    std::vector<std::string> failures;
};

}  // namespace

TEST_F(PhotoEditorTest, ValuesAreKeptWithinTheSlidersAndResetToNeutral) {
    // Pairs each setter with the field it writes and that slider's range through member pointers,
    // so one loop checks all four sliders.
    struct Case {
        void (WQPhotoEditor::*set)(double);
        double WQPhotoAdjustments::*field;
        WQPhotoEditor::Range range;
    };
    const std::vector<Case> sliders{
        {&WQPhotoEditor::setBrightness, &WQPhotoAdjustments::brightness, WQPhotoEditor::brightnessRange},
        {&WQPhotoEditor::setContrast, &WQPhotoAdjustments::contrast, WQPhotoEditor::contrastRange},
        {&WQPhotoEditor::setSaturation, &WQPhotoAdjustments::saturation, WQPhotoEditor::saturationRange},
        {&WQPhotoEditor::setVignette, &WQPhotoAdjustments::vignette, WQPhotoEditor::vignetteRange},
    };
    for (const auto& s : sliders) {
        // Every slider starts at its neutral value before any call.
        EXPECT_EQ(editor->adjustments().*s.field, s.range.neutral);
        (editor.get()->*s.set)(s.range.maximum + 10);
        EXPECT_EQ(editor->adjustments().*s.field, s.range.maximum);
        (editor.get()->*s.set)(s.range.minimum - 10);
        EXPECT_EQ(editor->adjustments().*s.field, s.range.minimum);
        (editor.get()->*s.set)(NAN);
        EXPECT_EQ(editor->adjustments().*s.field, s.range.minimum);
    }
    // Raw 5 is tonal (the sixth effect title). Raw 7 and -1 are outside the effect range and leave
    // tonal in place.
    editor->setEffect(5);
    editor->setEffect(7);
    editor->setEffect(-1);
    EXPECT_EQ(editor->adjustments().effect, WQMediaEffect::tonal);
    // reset restores every value, the effect included, to a default-constructed
    // WQPhotoAdjustments.
    editor->reset();
    EXPECT_EQ(editor->adjustments(), WQPhotoAdjustments{});
}

TEST_F(PhotoEditorTest, ThePreviewFollowsTheValuesAndKeepsEffectAndSlidersApart) {
    const auto photo = gradient(40, 30);
    editor->loadImage(photo);
    ASSERT_TRUE(settlesOn(photo));
    // 40 x 30 already fits the preview size, so the preview is the photo itself, byte for byte.
    EXPECT_EQ(lastPreview.pixels, photo.pixels) << "neutral values show the photo unchanged";

    editor->setEffect(int(WQMediaEffect::tonal));
    editor->setVignette(0.8);  // a slider after the effect keeps the effect
    ASSERT_TRUE(settlesOn(photo));
    EXPECT_EQ(editor->adjustments().effect, WQMediaEffect::tonal);
    editor->setEffect(int(WQMediaEffect::fade));  // an effect keeps the slider values
    ASSERT_TRUE(settlesOn(photo));
    EXPECT_EQ(editor->adjustments().vignette, 0.8);

    // A burst of slider moves: computed a few times, not once per move, ending on the last value.
    const int before = previews;
    // 51 moves from -0.5 in steps of 0.01. The last, i = 50, gives -0.5 + 0.5 = 0, which the check
    // below expects.
    for (int i = 0; i <= 50; ++i) editor->setBrightness(-0.5 + i * 0.01);
    ASSERT_TRUE(settlesOn(photo));
    EXPECT_EQ(editor->adjustments().brightness, 0.0);
    // At most 3 preview callbacks for 51 moves, so renders are coalesced rather than run per move.
    EXPECT_LE(previews - before, 3);
}

TEST_F(PhotoEditorTest, APreviewIsScaledDownAndANewPhotoReplacesTheOldOnesRenders) {
    // The first photo is replaced before its render can show. settlesOn(second) then requires that
    // the preview matches the second photo.
    editor->loadImage(gradient(3200, 40));
    const auto second = gradient(20, 10);
    editor->loadImage(second);  // the first photo's preview must never show up after this
    ASSERT_TRUE(settlesOn(second));
    const int shownSecond = previews;
    const auto third = gradient(3200, 40);
    editor->loadImage(third);
    // Waits for any new preview rather than using settlesOn, since the shown preview is a scaled
    // copy and not the full photo.
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return previews > shownSecond; }));
    // 3200 x 40 is scaled to fit 1600 on its longer side: the factor is 2, giving 1600 x 20.
    EXPECT_EQ(lastPreview.width, 1600);
    EXPECT_EQ(lastPreview.height, 20);
    // Steps write into pictures kept from earlier runs: none of the earlier photo's size shows up.
    for (double value : {0.3, -0.2, 0.1}) {
        editor->setBrightness(value);
        // The reference is the scaled-down photo because the preview is computed on the reduced
        // image, not the full one.
        ASSERT_TRUE(settlesOn(scaledToFit(third, 1600, 1600)));
        EXPECT_EQ(lastPreview.width, 1600);
    }
    // Loading an empty image drops the photo and hands the preview handler an invalid image.
    editor->loadImage(tovak::RGBAImage());
    EXPECT_FALSE(editor->hasImage());
    EXPECT_FALSE(lastPreview.isValid());
}

TEST_F(PhotoEditorTest, SendHandsOverTheFullSizeEditedPhotoWithItsJPEG) {
    const auto photo = gradient(2000, 12);
    editor->loadImage(photo);
    // Saturation 0 makes a visible change, so the sent pixels prove the edit was applied.
    editor->setSaturation(0);
    editor->buttonClicked("send");
    editor->buttonClicked("send");  // pressed again while the first is being prepared: ignored
    // Waits for both the delivery and the end of the sending state, so the second click had its
    // chance to send again.
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return !sent.empty() && !editor->isSending(); }));
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_TRUE(sent[0]);
    // The sent image keeps the full 2000-pixel width, unlike the 1600-wide preview.
    EXPECT_EQ(sent[0]->image.width, 2000);
    EXPECT_EQ(sent[0]->image.height, 12);
    EXPECT_EQ(sent[0]->image.pixels, edited(photo, editor->adjustments()).pixels);
    ASSERT_GT(sent[0]->jpegData.size(), 2u);
    // The encoded data starts with JPEG's start-of-image marker.
    EXPECT_EQ(sent[0]->jpegData[0], 0xFF);
    EXPECT_EQ(sent[0]->jpegData[1], 0xD8);
    EXPECT_TRUE(failures.empty());
}

TEST_F(PhotoEditorTest, APhotoThatCannotBeEncodedSendsNothingAndSaysSo) {
    editor->loadImage(gradient(70000, 1));  // wider than JPEG allows
    editor->buttonClicked("send");
    // A larger wait limit of 20 is passed to runLoopUntil than elsewhere, since the 70000-pixel
    // photo is filtered before encoding fails.
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return !failures.empty(); }, 20));
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(editor->isSending());
    // The handler receives this exact message, and the sending state is cleared so send can be
    // pressed again.
    EXPECT_EQ(failures[0], "The photo could not be prepared for sending.");
}

TEST_F(PhotoEditorTest, BackSendAndOtherButtonsWithAndWithoutPhotoOrActions) {
    // With no photo the send action is called at once, with no run loop in between, and it
    // receives null.
    editor->buttonClicked("send");  // before a photo: the action receives nothing
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], nullptr);
    editor->buttonClicked("back");
    // Unknown and empty identifiers are ignored: neither back nor send is triggered.
    editor->buttonClicked("forward");
    editor->buttonClicked("");
    EXPECT_EQ(backs, 1);
    EXPECT_EQ(sent.size(), 1u);
    // With both actions removed, back and send with a photo loaded must start nothing.
    editor->setBackAction(nullptr);
    editor->setSendAction(nullptr);
    editor->loadImage(gradient(4, 4));
    editor->buttonClicked("back");
    editor->buttonClicked("send");
    EXPECT_FALSE(editor->isSending());
}

TEST_F(PhotoEditorTest, TouchBarButtonsDoWhatTheScreenButtonsDo) {
    const auto& id = WQPhotoEditor::identifiers();
    // Only the suffixes are checked, so any identifier prefix passes.
    EXPECT_TRUE(id.touchBar.ends_with(".mediaImageView"));
    EXPECT_TRUE(id.back.ends_with(".mediaImageViewTouchBar.back"));
    EXPECT_TRUE(id.send.ends_with(".mediaImageViewTouchBar.send"));
    auto bar = editor->touchBar();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->customizationIdentifier(), id.touchBar);
    // Default layout: back, a flexible space, then send.
    EXPECT_EQ(bar->defaultItemIdentifiers(),
              (std::vector<std::string>{id.back, std::string(platform::touchbar::kFlexibleSpace), id.send}));
    auto back = std::dynamic_pointer_cast<platform::CustomTouchBarItem>(bar->itemForIdentifier(id.back));
    auto send = std::dynamic_pointer_cast<platform::CustomTouchBarItem>(bar->itemForIdentifier(id.send));
    ASSERT_TRUE(back && send);
    EXPECT_EQ(back->view()->imageName(), "NSImageNameTouchBarGoBackTemplate");
    EXPECT_EQ(send->view()->imageName(), "NSImageNameTouchBarGoForwardTemplate");
    EXPECT_EQ(back->view()->title(), "");
    // An identifier the bar does not know yields no item.
    EXPECT_FALSE(bar->itemForIdentifier("something.else"));

    const auto photo = gradient(8, 8);
    editor->loadImage(photo);
    editor->setContrast(2);
    // Back runs at once, while send is prepared asynchronously and needs the run loop.
    back->view()->press();
    EXPECT_EQ(backs, 1);
    send->view()->press();
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return !sent.empty(); }));
    ASSERT_TRUE(sent[0]);
    EXPECT_EQ(sent[0]->image.pixels, edited(photo, editor->adjustments()).pixels);
}
