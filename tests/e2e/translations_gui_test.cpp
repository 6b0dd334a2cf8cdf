// The program in the user's language: started in a German and in an Arabic locale, it shows its
// menus and its preferences in that language, and in Arabic its windows run from right to left
// (the menu bar's first menu is at its right end). The locales are made for the test with
// localedef into a folder of its own (LOCPATH), so the machine needs no locale of its own.
#include <gtest/gtest.h>

#include <atspi/atspi.h>

#include <optional>
#include <string>

#include "tests/e2e/DesktopSession.h"
#include "tests/support/standin/Accessibility.h"

using testsupport::Accessibility;
using testsupport::HostedProgram;

namespace {

class Translations : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        locales_ = new std::filesystem::path(testsupport::makeTemporaryDirectory("locales"));
        for (const char* locale : {"de_DE", "ar_EG"}) {
            int status = -1;
            const std::string output = e2e::run("localedef -i " + std::string(locale) + " -f UTF-8 '" +
                                                    (*locales_ / (std::string(locale) + ".UTF-8")).string() + "' 2>&1",
                                                &status);
            made_ = made_ && status == 0;
            if (status != 0) error_ += std::string(locale) + ": " + output + "\n";
        }
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        std::filesystem::remove_all(*locales_, ignored);
        delete locales_;
    }

    static std::filesystem::path* locales_;
    static bool made_;
    static std::string error_;
};

std::filesystem::path* Translations::locales_ = nullptr;
bool Translations::made_ = true;
std::string Translations::error_;

// Where an element lies on the screen, as the accessibility bus reports it.
std::optional<AtspiRect> extentsOf(const Accessibility::Element& element) {
    AtspiComponent* component = atspi_accessible_get_component_iface(element.object.get());
    if (!component) return std::nullopt;
    GError* error = nullptr;
    AtspiRect* rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &error);
    g_object_unref(component);
    if (!rect) {
        g_clear_error(&error);
        return std::nullopt;
    }
    AtspiRect copy = *rect;
    g_free(rect);
    return copy;
}

Accessibility::Matcher showing(std::string_view name) {
    return [name = std::string(name)](const Accessibility::Element& e) { return e.showing && e.name == name; };
}

}  // namespace

TEST_F(Translations, MenusAndPreferencesInGermanAndArabic) {
    ASSERT_TRUE(made_) << "localedef could not make the test's locales (the package locales):\n" << error_;
    struct Case {
        const char* locale;
        const char* fileMenu;
        const char* preferencesItem;
        const char* preferencesTitle;
        const char* paneText;  // a check box of the General pane
        bool rightToLeft;
    } cases[] = {
        {"de_DE.UTF-8", "Datei", "Einstellungen …", "Einstellungen", "Desktop-Benachrichtigungen anzeigen", false},
        {"ar_EG.UTF-8", "ملف", "التفضيلات…", "التفضيلات", "إظهار إشعارات سطح المكتب", true},
    };
    auto windowManager = e2e::startWindowManager();
    ASSERT_TRUE(windowManager) << "openbox did not start";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        testsupport::ProgramHome home;
        HostedProgram::Options options = home.options({{}, {}, {}});
        options.environment["LANG"] = c.locale;
        options.environment["LOCPATH"] = locales_->string();
        auto program = HostedProgram::launch({PARLIVO_BIN_DIR "/parlivo-for-whatsapp"}, std::move(options));
        const std::string main = e2e::waitForWindow("Parlivo for WhatsApp");
        ASSERT_FALSE(main.empty()) << program->output();
        ASSERT_TRUE(e2e::activate(main));
        Accessibility a11y(program->pid());

        const auto file = a11y.waitFor(Accessibility::named("menu", c.fileMenu));
        ASSERT_TRUE(file) << a11y.describe();
        const auto application = a11y.waitFor(Accessibility::named("menu", "Parlivo for WhatsApp"));
        ASSERT_TRUE(application) << a11y.describe();
        // The application menu comes first in the bar: at its left end, or at its right end when
        // the text runs from right to left.
        std::optional<AtspiRect> first, second;
        ASSERT_TRUE(e2e::eventually([&] {
            first = extentsOf(*application);
            second = extentsOf(*file);
            return first && second && first->width > 0 && second->width > 0;
        })) << "the menu bar's places are not known";
        if (c.rightToLeft) EXPECT_GT(first->x, second->x) << "the menu bar does not run from right to left";
        else EXPECT_LT(first->x, second->x) << "the menu bar does not run from left to right";
        e2e::screenshot(std::string("translations-") + c.locale + "-main");

        ASSERT_TRUE(a11y.activate(Accessibility::named("menu", "Parlivo for WhatsApp"))) << a11y.describe();
        ASSERT_TRUE(a11y.activate(Accessibility::named("menu item", c.preferencesItem))) << a11y.describe();
        ASSERT_TRUE(a11y.waitFor(Accessibility::named("frame", c.preferencesTitle))) << a11y.describe();
        ASSERT_TRUE(a11y.waitFor(showing(c.paneText))) << a11y.describe();
        e2e::screenshot(std::string("translations-") + c.locale + "-preferences");
        EXPECT_EQ(program->stop(), 0) << program->output();
    }
}
