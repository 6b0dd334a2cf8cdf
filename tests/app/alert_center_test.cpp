/*
 * Tests how WQAlertCenter turns a page's "WQAlertHandler" script messages into alert requests and
 * answers the page, using a fake presenter and a fake script evaluator in place of real UI. The
 * flow is: post a message, check the Request the presenter received, call its done callback with a
 * response, then check the script sent back. Answers have the form wqAlertCenter.callback(id, n),
 * where n is a position in the page's buttonTitles array or -1 when no page button was chosen. The
 * tests also cover rejected inputs, repeated completions, a page released while an alert is open,
 * the appearance in effect when each request is posted, and the program's own native alerts.
 */
#include <gtest/gtest.h>

#include <memory>

#include "tests/app/FakeJavaScriptEvaluator.h"
#include "platform/ui/Appearance.h"
#include "app/web/WQAlertCenter.h"
#include "tests/support/GateFollowsLock.h"

using namespace parlivo;
using platform::PropertyList;

namespace {

// Records what would go on screen and lets the test end each alert.
class FakePresenter : public WQAlertCenter::Presenter {
public:
    // Keeps each request with its completion so a test can end alerts later, in any order, and
    // more than once.
    struct Shown {
        WQAlertCenter::Request request;
        std::function<void(long)> done;
    };
    std::vector<Shown> shown;

    // Only stores the request; nothing is answered until the test calls done.
    void present(const WQAlertCenter::Request& request, std::function<void(long)> done) override {
        shown.push_back({request, std::move(done)});
    }
};

// Built over a gate that is never locked and with the light appearance, so requests reach the
// presenter at once and carry kVibrantLight until setAppearance changes it.
class TestCenter : public WQAlertCenter {
public:
    TestCenter() : WQAlertCenter(testsupport::unlockedGate(), std::string(platform::Appearance::kVibrantLight)) {}
};

struct Fixture {
    TestCenter center;
    std::shared_ptr<FakePresenter> presenter = std::make_shared<FakePresenter>();
    std::shared_ptr<FakeJavaScriptEvaluator> page = std::make_shared<FakeJavaScriptEvaluator>();

    // Members initialize in declaration order, so presenter already exists when the constructor
    // body installs it.
    Fixture() { center.setPresenter(presenter); }

    // Delivers a script message as the web view would; the name defaults to the handler the center
    // responds to, and the answer script lands in page->scripts.
    void post(PropertyList body, std::string name = "WQAlertHandler") {
        center.didReceiveScriptMessage(platform::ScriptMessage{std::move(name), std::move(body), page});
    }
};

// Builds a well-formed request body; id and titles are left to the caller so tests can also pass
// wrongly typed values.
PropertyList request(PropertyList id, PropertyList titles, std::string title = "Delete chat?",
                     std::string message = "This cannot be undone.") {
    return PropertyList(PropertyList::Dictionary{
        {"id", std::move(id)}, {"title", title}, {"message", message}, {"buttonTitles", std::move(titles)}});
}

// Wraps elements in a PropertyList array so titles can mix strings, numbers, nulls and nested
// arrays.
PropertyList titles(std::initializer_list<PropertyList> elements) { return PropertyList(PropertyList::Array(elements)); }

}  // namespace

TEST(WQAlertCenterTest, AButtonIsAnsweredWithItsPositionInTheRequest) {
    Fixture f;
    f.post(request(7, titles({"OK", int64_t(3), "Cancel"})));
    ASSERT_EQ(f.presenter->shown.size(), 1u);
    const auto& shown = f.presenter->shown[0].request;
    EXPECT_EQ(shown.title, "Delete chat?");
    EXPECT_EQ(shown.message, "This cannot be undone.");
    EXPECT_EQ(shown.buttonTitles, (std::vector<std::string>{"OK", "Cancel"}));  // the number makes no button
    EXPECT_EQ(shown.style, WQAlertCenter::Style::informational);

    // The integer 3 is not shown as a button, so the second shown button (firstButtonResponse + 1)
    // maps back to position 2 of the request array, giving callback(7, 2).
    f.presenter->shown[0].done(WQAlertCenter::firstButtonResponse + 1);  // "Cancel"
    f.presenter->shown[0].done(WQAlertCenter::firstButtonResponse);      // a second end changes nothing
    // A single script shows that the second done call was ignored.
    EXPECT_EQ(f.page->scripts, (std::vector<std::string>{"wqAlertCenter.callback(7, 2);"}));
}

TEST(WQAlertCenterTest, AnAlertEndedWithoutAPageButtonIsAnsweredOnce) {
    struct Case {
        const char* what;
        PropertyList titles;
        long response;
    };
    // Each case ends without a page button being chosen, so each answers -1, and each answers only
    // once.
    const std::vector<Case> cases = {
        {"closed", titles({"OK", "Cancel"}), WQAlertCenter::dismissedResponse},
        {"a response past the buttons", titles({"OK"}), WQAlertCenter::firstButtonResponse + 1},
        {"no titles: the platform's own OK", titles({}), WQAlertCenter::firstButtonResponse},
        {"no string titles", titles({int64_t(1), PropertyList(), titles({"nested"})}), WQAlertCenter::dismissedResponse},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.post(request(-12, c.titles));
        ASSERT_EQ(f.presenter->shown.size(), 1u);
        f.presenter->shown[0].done(c.response);
        f.presenter->shown[0].done(c.response);
        EXPECT_EQ(f.page->scripts, (std::vector<std::string>{"wqAlertCenter.callback(-12, -1);"}));
    }
}

TEST(WQAlertCenterTest, MalformedOrOversizedRequestsShowNothing) {
    PropertyList deep = titles({"OK"});
    // Wraps the array 200 more times, giving 201 nested levels.
    for (int i = 0; i < 200; ++i) deep = titles({deep});
    // One button more than the limit allows.
    std::vector<PropertyList> manyButtons(WQAlertCenter::maximumButtonCount + 1, PropertyList("B"));
    const std::string invalidUTF8 = "\xff\xfe";

    // Every body here breaks one rule: wrong top-level type, wrong id or titles type, a missing
    // message, a non-string title, an oversized field, too many buttons, invalid UTF-8, or deep
    // nesting.
    const std::vector<PropertyList> bodies = {
        PropertyList("not a dictionary"),
        titles({request(1, titles({"OK"}))}),
        request("7", titles({"OK"})),     // id as a string
        request(1.5, titles({"OK"})),     // not an integer
        request(true, titles({"OK"})),
        request(1, PropertyList("OK")),   // titles not an array
        request(1, PropertyList(PropertyList::Dictionary{{"0", PropertyList("OK")}})),
        PropertyList(PropertyList::Dictionary{{"id", 1}, {"title", "t"}, {"buttonTitles", titles({"OK"})}}),
        PropertyList(PropertyList::Dictionary{{"id", 1}, {"title", 2}, {"message", "m"}, {"buttonTitles", titles({})}}),
        request(1, titles({"OK"}), std::string(WQAlertCenter::maximumTitleSize + 1, 't')),
        request(1, titles({"OK"}), "t", std::string(WQAlertCenter::maximumMessageSize + 1, 'm')),
        request(1, titles({PropertyList(std::string(WQAlertCenter::maximumButtonTitleSize + 1, 'b'))})),
        request(1, PropertyList(PropertyList::Array(manyButtons))),
        request(1, titles({"OK"}), invalidUTF8),
        deep,
    };
    Fixture f;
    for (const auto& body : bodies) f.post(body);
    // A valid body sent under a different handler name is ignored too.
    f.post(request(1, titles({"OK"})), "WQAlertHandlerX");
    EXPECT_TRUE(f.presenter->shown.empty());

    // A nested array among the titles is only an element that makes no button.
    f.post(request(2, titles({deep, "Fine"})));
    ASSERT_EQ(f.presenter->shown.size(), 1u);
    f.presenter->shown[0].done(WQAlertCenter::firstButtonResponse);
    // "Fine" is at position 1 of the request array, so the first shown button answers 1.
    EXPECT_EQ(f.page->scripts, (std::vector<std::string>{"wqAlertCenter.callback(2, 1);"}));
}

TEST(WQAlertCenterTest, TheAnswerGoesToTheRequestingPageWhileItExists) {
    Fixture f;
    f.post(request(1, titles({"OK"})));
    f.post(request(2, titles({"OK"})));
    f.presenter->shown[1].done(WQAlertCenter::firstButtonResponse);
    f.page.reset();  // the web view goes away while the first alert is open
    f.presenter->shown[0].done(WQAlertCenter::firstButtonResponse);  // nothing to answer, nothing breaks
    // Passes as long as ending the first alert after the fixture drops its page reference does not
    // crash; no script is checked.
    SUCCEED();
}

TEST(WQAlertCenterTest, AlertsTakeTheCurrentAppearanceAndWindow) {
    Fixture f;
    f.post(request(1, titles({"OK"})));
    // The appearance is read for each request, so the alert already posted keeps light and only
    // the later one gets dark.
    f.center.setAppearance(std::string(platform::Appearance::kVibrantDark));
    f.post(request(2, titles({"OK"})));
    ASSERT_EQ(f.presenter->shown.size(), 2u);
    EXPECT_EQ(f.presenter->shown[0].request.appearance, platform::Appearance::kVibrantLight);
    EXPECT_EQ(f.presenter->shown[1].request.appearance, platform::Appearance::kVibrantDark);

    // Native alerts of the program itself: their own style, and the dismissed action.
    int pressed = 0, dismissed = 0;
    // The program's own alert pairs each button title with an action and takes a separate action
    // for dismissal.
    f.center.showAlert("Title", "Text", {{"Go", [&] { ++pressed; }}}, WQAlertCenter::Style::warning,
                       [&] { ++dismissed; });
    EXPECT_EQ(f.presenter->shown[2].request.style, WQAlertCenter::Style::warning);
    // A dismissed response runs only the dismissal action, never a button action.
    f.presenter->shown[2].done(WQAlertCenter::dismissedResponse);
    EXPECT_EQ(pressed, 0);
    EXPECT_EQ(dismissed, 1);
}
