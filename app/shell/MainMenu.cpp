/*
 * Builds the main menu as a tree of MenuItem and Menu objects shared through shared_ptr. Each
 * entry gets a title looked up by its key, with the marked English text passed along, and a GTK
 * accelerator string ("<Primary>" is Control here). Three small helpers make plain, checkable and
 * submenu items. The constructor fills every named field first and then assembles the bar from the
 * top-level items, so a field and its place in the tree are the same object. The two query methods
 * return fixed subsets of those same objects for the delegate to enable or disable together.
 */
#include "app/shell/MainMenu.h"

#include "platform/foundation/Localized.h"
#include "platform/foundation/Translation.h"

namespace parlivo {

namespace {

// The accelerator defaults to the empty string and is passed on as is.
std::shared_ptr<MenuItem> item(const char* key, const char* title, const char* accelerator = "") {
    return std::make_shared<MenuItem>(platform::localized(key, title), accelerator);
}

// Same as item, then marked checkable so it can show a check state.
std::shared_ptr<MenuItem> checkItem(const char* key, const char* title, const char* accelerator = "") {
    auto made = item(key, title, accelerator);
    made->setCheckable(true);
    return made;
}

// The Menu takes the item's already looked-up title, so the item and its menu show the same text.
// Entries, separators included, are added in list order; an empty list gives an empty Menu that
// stays reachable through submenu().
std::shared_ptr<MenuItem> submenu(const char* key, const char* title,
                                  std::initializer_list<std::shared_ptr<MenuItem>> items) {
    auto menuItem = item(key, title);
    auto menu = std::make_shared<Menu>(menuItem->title());
    for (auto& entry : items) menu->addItem(entry);
    menuItem->setSubmenu(menu);
    return menuItem;
}

}  // namespace

MainMenu::MainMenu() {
    // The bar must exist before the final loop adds the top-level items to it.
    bar = std::make_shared<Menu>();

    // Translators: "Ambrel for WhatsApp" in these titles stands for the program's name, which
    // replaces it when the menu is shown: keep it exactly as it is.
    aboutMenuItem = item("MENU_ABOUT", N_("About Ambrel for WhatsApp"));
    checkForUpdateMenuItem = item("MENU_CHECK_FOR_UPDATES", N_("Check for Updates…"));
    menuItemPreferences = item("MENU_PREFERENCES", N_("Preferences…"), "<Primary>comma");
    hideMenuItem = item("MENU_HIDE", N_("Hide Ambrel for WhatsApp"), "<Primary>h");
    quitMenuItem = item("MENU_QUIT", N_("Quit Ambrel for WhatsApp"), "<Primary>q");
    // Separators split the application menu into About/Updates, Preferences, Hide and Quit groups.
    applicationMenuItem = submenu("MENU_APPLICATION", N_("Ambrel for WhatsApp"),
                                  {aboutMenuItem, checkForUpdateMenuItem, MenuItem::separator(),
                                   menuItemPreferences, MenuItem::separator(), hideMenuItem,
                                   MenuItem::separator(), quitMenuItem});

    fileNewChat = item("MENU_NEW_CHAT", N_("New Chat"), "<Primary>n");
    fileNewGroup = item("MENU_NEW_GROUP", N_("New Group"), "<Primary><Shift>n");
    fileProfileAndStatus = item("MENU_PROFILE_AND_STATUS", N_("Profile and Status"), "<Primary><Shift>p");
    showArchive = item("MENU_ARCHIVE", N_("Archive"), "<Primary><Shift>a");
    showActiveContacts = item("MENU_ACTIVE_CONTACTS", N_("Active Contacts"));
    openChatByNumber = item("MENU_OPEN_CHAT_BY_NUMBER", N_("Open Chat by Phone Number…"), "<Primary><Shift>o");
    fileDoNotDisturb = checkItem("MENU_DO_NOT_DISTURB", N_("Do Not Disturb"), "<Primary><Shift>d");
    // Ctrl+L is the page's own search field.
    lockMenuItem = item("MENU_LOCK", N_("Lock"), "<Primary><Shift>l");
    // No accelerator: the item has no shortcut.
    addAccountMenuItem = item("MENU_ADD_ACCOUNT", N_("Add Account…"));
    closeWindowMenuItem = item("MENU_CLOSE_WINDOW", N_("Close Window"), "<Primary>w");
    logoutMenuItem = item("MENU_LOG_OUT", N_("Log Out"));
    // Lock and Do Not Disturb share one group, set apart from Close Window and Log Out.
    fileMenu = submenu("MENU_FILE", N_("File"),
                       {fileNewChat, fileNewGroup, fileProfileAndStatus, showArchive, showActiveContacts,
                        openChatByNumber, MenuItem::separator(), addAccountMenuItem, MenuItem::separator(),
                        fileDoNotDisturb, lockMenuItem, MenuItem::separator(), closeWindowMenuItem, logoutMenuItem});

    undoMenuItem = item("MENU_UNDO", N_("Undo"), "<Primary>z");
    redoMenuItem = item("MENU_REDO", N_("Redo"), "<Primary><Shift>z");
    cutMenuItem = item("MENU_CUT", N_("Cut"), "<Primary>x");
    copyMenuItem = item("MENU_COPY", N_("Copy"), "<Primary>c");
    pasteMenuItem = item("MENU_PASTE", N_("Paste"), "<Primary>v");
    selectAllMenuItem = item("MENU_SELECT_ALL", N_("Select All"), "<Primary>a");
    editMenu = submenu("MENU_EDIT", N_("Edit"),
                       {undoMenuItem, redoMenuItem, MenuItem::separator(), cutMenuItem, copyMenuItem,
                        pasteMenuItem, selectAllMenuItem});

    reloadMenuItem = item("MENU_RELOAD", N_("Reload"), "<Primary>r");
    // Ctrl++ is Ctrl+Shift+= on most keyboards: Ctrl+= does the same, as in browsers.
    zoomInMenuItem = item("MENU_ZOOM_IN", N_("Zoom In"), "<Primary>plus");
    // Keypad plus and Ctrl+= reach the same item as Ctrl++; each item keeps one primary
    // accelerator and a list of others.
    zoomInMenuItem->setOtherAccelerators({"<Primary>equal", "<Primary>KP_Add"});
    zoomOutMenuItem = item("MENU_ZOOM_OUT", N_("Zoom Out"), "<Primary>minus");
    // Zoom Out and Actual Size also get their keypad keys.
    zoomOutMenuItem->setOtherAccelerators({"<Primary>KP_Subtract"});
    actualSizeMenuItem = item("MENU_ACTUAL_SIZE", N_("Actual Size"), "<Primary>0");
    actualSizeMenuItem->setOtherAccelerators({"<Primary>KP_0"});
    stealthModeActive = checkItem("MENU_STEALTH_MODE", N_("Stealth Mode"), "<Primary><Shift>s");
    stealthModeRaise = item("MENU_STEALTH_RAISE", N_("Increase Opacity"), "<Primary><Shift>Up");
    stealthModeLower = item("MENU_STEALTH_LOWER", N_("Decrease Opacity"), "<Primary><Shift>Down");
    // Made with an empty list, so the View menu carries an empty styles submenu.
    visualStyleMenuItem = submenu("MENU_VISUAL_STYLE", N_("Visual Style"), {});
    // The field and the item's submenu are the same Menu, so styles added through
    // visualizationStyleMenu appear under View.
    visualizationStyleMenu = visualStyleMenuItem->submenu();
    fullScreenMenuItem = item("MENU_FULL_SCREEN", N_("Toggle Full Screen"), "F11");
    viewMenu = submenu("MENU_VIEW", N_("View"),
                       {reloadMenuItem, MenuItem::separator(), zoomInMenuItem, zoomOutMenuItem, actualSizeMenuItem,
                        MenuItem::separator(), stealthModeActive, stealthModeRaise,
                        stealthModeLower, MenuItem::separator(), visualStyleMenuItem, MenuItem::separator(),
                        fullScreenMenuItem});
    // The separator and the account slots go after the View menu is built, so they always sit at
    // its end.
    accountsSeparator = MenuItem::separator();
    accountsSeparator->setHidden(true);
    viewMenu->submenu()->addItem(accountsSeparator);
    for (std::size_t slot = 0; slot < accountSlots; ++slot) {
        // Slot 0 gets "<Primary>1" and slot 8 gets "<Primary>9"; the title starts empty.
        auto account = std::make_shared<MenuItem>(std::string(), "<Primary>" + std::to_string(slot + 1));
        account->setAcceleratorShownOnly(true);
        account->setRadio(true);
        account->setHidden(true);
        // The tag is the slot index, 0 to 8, so one handler can tell which account was chosen.
        account->setTag(static_cast<int>(slot));
        accountMenuItems.push_back(account);
        viewMenu->submenu()->addItem(account);
    }

    minimizeMenuItem = item("MENU_MINIMIZE", N_("Minimize"), "<Primary>m");
    alwaysOnTop = checkItem("MENU_ALWAYS_ON_TOP", N_("Always on Top"), "<Primary><Shift>t");
    windowMenu = submenu("MENU_WINDOW", N_("Window"), {minimizeMenuItem, MenuItem::separator(), alwaysOnTop});

    supportMenuItem = item("MENU_NEED_HELP", N_("Need Help?"));
    helpMenuItem = item("MENU_HELP", N_("Ambrel for WhatsApp Help"));
    helpMenu = submenu("MENU_HELP_MENU", N_("Help"), {supportMenuItem, helpMenuItem});

    debugReloadMenuItem = item("MENU_DEBUG_RELOAD", N_("Reload Web Client"));
    debugMenu = submenu("MENU_DEBUG", N_("Debug"), {debugReloadMenuItem});

    // The bar's order is the order of this list.
    for (auto& top : {applicationMenuItem, fileMenu, editMenu, viewMenu, windowMenu, helpMenu, debugMenu})
        bar->addItem(top);
}

// 19 fixed items plus the 9 account slots, 28 in all. Lock, the edit commands and the window
// commands are left out.
std::vector<std::shared_ptr<MenuItem>> MainMenu::pageCommands() const {
    std::vector<std::shared_ptr<MenuItem>> commands = {
        menuItemPreferences, fileNewChat,      fileNewGroup,        fileProfileAndStatus, showArchive,
        showActiveContacts,  fileDoNotDisturb, logoutMenuItem,      reloadMenuItem,       stealthModeActive,
        stealthModeRaise,    stealthModeLower, visualStyleMenuItem, debugReloadMenuItem,  openChatByNumber,
        zoomInMenuItem,      zoomOutMenuItem,  actualSizeMenuItem,  addAccountMenuItem};
    // Switching accounts reaches the pages too.
    commands.insert(commands.end(), accountMenuItems.begin(), accountMenuItems.end());
    return commands;
}

// All six are also in pageCommands, so they are off whenever page commands are off.
std::vector<std::shared_ptr<MenuItem>> MainMenu::commandsThePageCarriesOut() const {
    return {fileNewChat, fileNewGroup, fileProfileAndStatus, showArchive, showActiveContacts, logoutMenuItem};
}

}  // namespace parlivo
