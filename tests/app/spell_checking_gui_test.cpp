// Spelling in the page: a misspelled word typed into a text field gets WebKit's guesses in the
// page's context menu, in the languages the settings name (a dictionary of the system, English,
// and one the test installs for the user), and a change of the languages, or switching the
// checking off, holds in the page at once, without a restart.
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <gtkmm/main.h>
#include <gtkmm/window.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <fstream>

#include "tests/support/RunLoop.h"
#include "app/settings/Settings.h"
#include "app/web/SpellChecking.h"
#include "app/web/WQWebView.h"
#include "platform/web/SpellingDictionaries.h"
#include "platform/web/WebContext.h"

using namespace parlivo;
using platform::ScriptValue;

namespace {

struct Navigation : platform::WebViewNavigationDelegate {
    int finished = 0;
    void didFinishNavigation(platform::WebView&) override { ++finished; }
};

// A small dictionary of the user's own, where enchant looks for them ($XDG_CONFIG_HOME/enchant/
// hunspell): Latin as written in the Vatican, a language no test machine has installed.
void installLatinDictionary() {
    const char* config = g_get_user_config_dir();
    const auto folder = std::filesystem::path(config) / "enchant" / "hunspell";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "la_VA.aff") << "SET UTF-8\nTRY aeiousmctnrl\n";
    std::ofstream(folder / "la_VA.dic") << "3\namicus\nsalve\nlingua\n";
}

class SpellCheckingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        installLatinDictionary();
        gtk_init_check(nullptr, nullptr);
        Gtk::Main::init_gtkmm_internals();
    }

    void SetUp() override {
        settings.spellCheckingEnabled.set(true);
        settings.spellCheckingLanguages.set({"en_US"});
        spelling = std::make_unique<SpellChecking>(settings);
        view = WQWebView::create({});
        view->setNavigationDelegate(navigation);
        window.add(view->widget());
        window.set_default_size(600, 300);
        window.show_all();
        view->loadHTML("<body style='margin:0'><textarea id='t' style='position:absolute;left:20px;top:20px;"
                       "width:400px;height:60px;font:20px sans-serif'></textarea></body>",
                       "https://page.example.org/");
        ASSERT_TRUE(testsupport::runLoopUntil([&] { return navigation->finished > 0; }, 20));
    }
    void TearDown() override {
        // The view goes before its window, which would otherwise take its widget with it.
        window.remove();
        view.reset();
        settings.spellCheckingLanguages.set({});
        settings.spellCheckingEnabled.set(true);
    }

    std::optional<ScriptValue> evaluate(const std::string& script) {
        std::optional<platform::JavaScriptEvaluator::Result> result;
        view->evaluateJavaScript(script, [&](const auto& r) { result = r; });
        if (!testsupport::runLoopUntil([&] { return result.has_value(); }, 20) || !*result || !**result) return std::nullopt;
        return ***result;
    }

    // Types `word` into the field (as text input, which the page checks as it comes), selects it
    // and opens the context menu over it; the spelling guesses WebKit put into the menu.
    std::vector<std::string> guessesFor(const std::string& word) {
        GtkWidget* widget = GTK_WIDGET(view->gobj());
        gtk_widget_grab_focus(widget);
        evaluate("t.value = ''; t.focus(); 1");
        evaluate("document.execCommand('insertText', false, '" + word + "'); t.setSelectionRange(0, t.value.length); 1");
        struct Seen {
            std::vector<std::string> guesses;
            bool done = false;
        } seen;
        const gulong inspector = g_signal_connect(
            view->gobj(), "context-menu",
            G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer data) -> gboolean {
                auto* seen = static_cast<Seen*>(data);
                for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
                    auto* item = static_cast<WebKitContextMenuItem*>(node->data);
                    if (webkit_context_menu_item_get_stock_action(item) != WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS) continue;
                    // A guess's word is only its label, which only the older action type carries.
                    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
                    GtkAction* action = webkit_context_menu_item_get_action(item);
                    const char* label = action ? gtk_action_get_label(action) : nullptr;
                    G_GNUC_END_IGNORE_DEPRECATIONS
                    if (label) seen->guesses.emplace_back(label);
                }
                seen->done = true;
                return TRUE;  // no menu on the screen
            }),
            &seen);
        GdkEvent* click = gdk_event_new(GDK_BUTTON_PRESS);
        click->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
        click->button.send_event = TRUE;
        click->button.time = GDK_CURRENT_TIME;
        click->button.button = GDK_BUTTON_SECONDARY;
        click->button.x = 40;  // over the word
        click->button.y = 40;
        gdk_event_set_device(click, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
        gtk_widget_event(widget, click);
        gdk_event_free(click);
        EXPECT_TRUE(testsupport::runLoopUntil([&] { return seen.done; }, 20));
        g_signal_handler_disconnect(view->gobj(), inspector);
        return seen.guesses;
    }

    static bool has(const std::vector<std::string>& guesses, const std::string& word) {
        return std::find(guesses.begin(), guesses.end(), word) != guesses.end();
    }

    const Settings& settings = Settings::standard();
    std::unique_ptr<SpellChecking> spelling;
    std::shared_ptr<Navigation> navigation = std::make_shared<Navigation>();
    std::shared_ptr<WQWebView> view;
    Gtk::Window window;
};

}  // namespace

TEST_F(SpellCheckingTest, AMisspelledWordGetsGuessesInTheLanguagesChosenAtOnce) {
    auto english = guessesFor("speling");
    EXPECT_TRUE(has(english, "spelling")) << english.size() << " guesses";
    EXPECT_TRUE(guessesFor("spelling").empty());

    // Latin instead: the page checks in it from now on, without a new page or web view.
    settings.spellCheckingLanguages.set({"la_VA"});
    EXPECT_EQ(platform::WebContext::spellCheckingLanguages(), std::vector<std::string>{"la_VA"});
    EXPECT_TRUE(has(guessesFor("amicuss"), "amicus"));
    EXPECT_FALSE(has(guessesFor("speling"), "spelling"));

    // Both at once.
    settings.spellCheckingLanguages.set({"en_US", "la_VA"});
    EXPECT_TRUE(has(guessesFor("speling"), "spelling"));
    EXPECT_TRUE(has(guessesFor("amicuss"), "amicus"));

    // Off: no guesses at all.
    settings.spellCheckingEnabled.set(false);
    EXPECT_TRUE(platform::WebContext::spellCheckingLanguages().empty());
    EXPECT_TRUE(guessesFor("speling").empty());
    EXPECT_TRUE(guessesFor("amicuss").empty());
}

TEST_F(SpellCheckingTest, TheInstalledDictionariesAreListedAndTheSystemsLanguageIsTheDefault) {
    const auto dictionaries = platform::installedSpellingDictionaries();
    std::vector<std::string> tags;
    for (const auto& dictionary : dictionaries) tags.push_back(dictionary.tag);
    // English from the system (scripts/debian-packages.txt), Latin from the user's own folder.
    EXPECT_TRUE(has(tags, "en_US"));
    EXPECT_TRUE(has(tags, "la_VA"));
    EXPECT_TRUE(std::is_sorted(tags.begin(), tags.end()));
    // Their names; a tag that names no language (a user's own dictionary may be called anything)
    // is shown as it is.
    for (const auto& [tag, name] : std::vector<std::pair<std::string, std::string>>{
             {"en_US", "English (US)"}, {"de", "German"}, {"pt-BR", "Portuguese (BR)"}, {"la_VA", "Latin (VA)"},
             {"qq_ZZ", "qq_ZZ"}, {"e1_US", "e1_US"}, {"", ""}, {"english", "english"}, {"_US", "_US"}})
        EXPECT_EQ(platform::spellingLanguageName(tag), name) << tag;

    // No language chosen: the system's.
    settings.spellCheckingLanguages.set({});
    EXPECT_EQ(settings.spellCheckingLanguagesInEffect(), systemSpellingLanguages());
    EXPECT_EQ(platform::WebContext::spellCheckingLanguages(), systemSpellingLanguages());
}
