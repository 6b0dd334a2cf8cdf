/*
 * Tests the connection-error screen as real GTK widgets: the error fields of a DynamicData client
 * feed a DynamicDataErrorViewController, whose view is put into a window and whose labels and
 * buttons are found by their widget names. The first test checks that the body text follows the
 * error held when the view is shown, not the one held when it was built. The second checks the two
 * buttons: Try Again calls only an action set on the controller, and Contact Support hands a
 * percent-encoded mailto URI to a fake mail program that writes it to a file. GTK is set up once
 * for the suite, before any widget exists.
 */
#include <gtest/gtest.h>

#include <gtkmm.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/FakeMailProgram.h"
#include "tests/support/RunLoop.h"
#include "app/config/DynamicData.h"
#include "app/config/DynamicDataErrorViewController.h"
#include "app/config/WQDiagnosis.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/URLSession.h"
#include "tests/app/WidgetLookup.h"

using namespace parlivo;
namespace fs = std::filesystem;

namespace {

class ConnectionErrorScreenTest : public testing::Test {
protected:
    // Runs once before any test of the suite, because no widget can be made before GTK and gtkmm's
    // wrappers are initialised; no arguments are passed to GTK.
    static void SetUpTestSuite() {
        gtk_init(nullptr, nullptr);
        Gtk::Main::init_gtkmm_internals();
    }

    // The installation the support mail describes, as the start hands the program's.
    WQDiagnosis diagnosis{platform::UserDefaults::standard(), platform::Bundle::main(), platform::SystemInfo()};
};

}  // namespace

TEST_F(ConnectionErrorScreenTest, ShowsTheLatestFailureEachTimeItAppears) {
    // The client is built with the shared URL session and an empty second argument; only its error
    // fields are used here, set directly by the test.
    auto client = DynamicData::create(platform::URLSession::shared(), {});
    auto& data = *client;
    data.error = platform::Error{platform::URLErrorDomain, platform::URLErrorCode::secureConnectionFailed, "TLS"};
    auto controller = DynamicDataErrorViewController::create(data, diagnosis);
    Gtk::Window window;
    window.add(controller->view());
    window.show();
    // The texts are checked only once the view is mapped, so the main loop is pumped until then.
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return controller->view().get_mapped(); }));

    auto* header = testsupport::findWidget<Gtk::Label>(controller->view(), "errorHeaderTextField");
    auto* body = testsupport::findWidget<Gtk::Label>(controller->view(), "errorBodyTextField");
    ASSERT_TRUE(header && body);
    EXPECT_EQ(header->get_text(), DynamicDataErrorViewController::headerText());
    EXPECT_EQ(body->get_text(), DynamicDataErrorViewController::bodyText(data.error));

    // A new failure while the screen is away: shown when it comes back.
    controller->view().hide();
    // The error changes while the view is hidden; the body must show this one after the view is
    // shown again, which proves the text is read on each appearance.
    data.error = platform::Error{platform::URLErrorDomain, platform::URLErrorCode::notConnectedToInternet, "off"};
    controller->view().show();
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return controller->view().get_mapped(); }));
    EXPECT_EQ(body->get_text(), DynamicDataErrorViewController::bodyText(data.error));
    data.error.reset();
}

TEST_F(ConnectionErrorScreenTest, TheButtonsRetryAndWriteToSupport) {
    // The returned path is the file the fake program writes the URI it was asked to open into; it
    // exists only after the program has run.
    const fs::path record = testsupport::installFakeMailProgram();
    auto client = DynamicData::create(platform::URLSession::shared(), {});
    auto& data = *client;
    data.errorDescription = "Error DD01";
    data.error = platform::Error{platform::URLErrorDomain, -1004, "Could not connect to server"};

    auto controller = DynamicDataErrorViewController::create(data, diagnosis);
    Gtk::Window window;
    window.add(controller->view());
    window.show();
    auto* tryAgain = testsupport::findWidget<Gtk::Button>(controller->view(), "tryAgainButton");
    auto* support = testsupport::findWidget<Gtk::Button>(controller->view(), "supportButton");
    ASSERT_TRUE(tryAgain && support);
    EXPECT_EQ(tryAgain->get_label(), "Try Again");
    EXPECT_EQ(support->get_label(), "Contact Support");

    // A click with no action set must be harmless; the counter below starts only after the action
    // is set, so it must read exactly 1 after one click.
    tryAgain->clicked();  // no action yet: nothing happens
    int retries = 0;
    controller->setTryAgainAction([&] { ++retries; });
    tryAgain->clicked();
    EXPECT_EQ(retries, 1);

    support->clicked();
    // Launching the mail program does not finish within the click, so the loop is pumped, with a
    // limit of 10, until the record file appears.
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return fs::exists(record); }, 10));
    std::stringstream uri;
    uri << std::ifstream(record).rdbuf();
    // rfind with position 0 can only match at the start, so comparing its result with 0 checks
    // that the URI begins with the mailto address, subject and body prompt.
    EXPECT_EQ(uri.str().rfind("mailto:support@vantreo.net?subject=Parlivo%20for%20WhatsApp%20connection%20problem"
                              "&body=Add%20your%20personal%20message%20here",
                              0),
              0u)
        << uri.str();
    // The error report in the body is percent-encoded, its line breaks as CRLF (%0D%0A), so the
    // description and the error's domain and code are searched in that form.
    EXPECT_NE(uri.str().find("Optional%28%22Error%20DD01%22%29%0D%0A---%0D%0AOptional%28Error%20Domain%3DNSURLErrorDomain"
                             "%20Code%3D-1004"),
              std::string::npos)
        << uri.str();

    // The controller goes while the window still holds its view: the view leaves with it.
    controller.reset();
    // Destroying the controller takes its view out of the window, leaving the window without a
    // child.
    EXPECT_EQ(window.get_child(), nullptr);
}
