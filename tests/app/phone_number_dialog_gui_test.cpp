// "Open Chat by Phone Number…": the number as people write it is taken, anything else is told at
// once and cannot be opened; Open hands over the digits once, Cancel nothing; behind the lock the
// dialog steps aside and comes back after the release.
#include <gtest/gtest.h>
#include <gtkmm/main.h>

#include "tests/support/GateFollowsLock.h"
#include "tests/support/RunLoop.h"
#include "app/settings/Keys.h"
#include "app/settings/NotificationNames.h"
#include "app/shell/PhoneNumberDialog.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

using namespace parlivo;

namespace {

void lockProgram(bool locked) {
    platform::UserDefaults::standard().setBool(std::string(keys::privacyLockdown), locked);
    platform::NotificationCenter::defaultCenter().post(names::privacyChanged);
}

class PhoneNumberDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init_check(nullptr, nullptr);
        Gtk::Main::init_gtkmm_internals();
    }
    void SetUp() override {
        lockProgram(false);
        // Behind the gate over the standard settings' lock, which lockProgram engages.
        dialog = std::make_unique<PhoneNumberDialog>(
            testsupport::standardGate(), nullptr, [this](const std::string& digits) { accepted.push_back(digits); }, [this] { ++finished; });
        dialog->present();
    }

    std::vector<std::string> accepted;
    int finished = 0;
    std::unique_ptr<PhoneNumberDialog> dialog;
};

}  // namespace

TEST_F(PhoneNumberDialogTest, OnlyANumberCanBeOpenedAndWhatIsWrongIsSaidAtOnce) {
    EXPECT_TRUE(dialog->dialog().get_visible());
    EXPECT_FALSE(dialog->openButton().get_sensitive());
    EXPECT_FALSE(dialog->problem().get_visible()) << "nothing typed is nothing wrong yet";

    dialog->entry().set_text("0170 1234567");
    EXPECT_FALSE(dialog->openButton().get_sensitive());
    EXPECT_TRUE(dialog->problem().get_visible());
    EXPECT_NE(std::string(dialog->problem().get_text()).find("country code"), std::string::npos);

    // Return in the field with a number that is none: nothing happens, the dialog stays.
    dialog->dialog().response(Gtk::RESPONSE_OK);
    EXPECT_TRUE(accepted.empty());
    EXPECT_TRUE(dialog->dialog().get_visible());

    dialog->entry().set_text("+49 (170) 123-4567");
    EXPECT_TRUE(dialog->openButton().get_sensitive());
    EXPECT_FALSE(dialog->problem().get_visible());
    dialog->openButton().clicked();
    EXPECT_EQ(accepted, std::vector<std::string>{"491701234567"});
    EXPECT_FALSE(dialog->dialog().get_visible());
    EXPECT_TRUE(dialog->isDone());
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return finished == 1; }));
    dialog->dialog().response(Gtk::RESPONSE_OK);  // a late second answer changes nothing
    ASSERT_TRUE(testsupport::drainMainQueue());
    EXPECT_EQ(accepted.size(), 1u);
    EXPECT_EQ(finished, 1);
}

TEST_F(PhoneNumberDialogTest, CancelOpensNothingAndTheLockHidesTheDialogUntilTheRelease) {
    dialog->entry().set_text("+1 555 123 4567");
    lockProgram(true);
    EXPECT_FALSE(dialog->dialog().get_visible());
    EXPECT_FALSE(dialog->dialog().get_sensitive());
    lockProgram(false);
    ASSERT_TRUE(testsupport::drainMainQueue());
    EXPECT_TRUE(dialog->dialog().get_visible());
    EXPECT_EQ(std::string(dialog->entry().get_text()), "+1 555 123 4567");

    dialog->dialog().response(Gtk::RESPONSE_CANCEL);
    ASSERT_TRUE(testsupport::runLoopUntil([&] { return finished == 1; }));
    EXPECT_TRUE(accepted.empty());
}
