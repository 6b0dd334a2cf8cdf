// The account store: the program's single account becomes the first one with its folders where
// they were; accounts are added, renamed, moved, shown and kept across a restart; a removal deletes
// that account's folders only, only once confirmed, and never the first account's however the
// folders are laid out; a damaged list is refused as a whole, kept aside untouched, and the program
// goes on with the first account, nothing on disk lost.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/accounts/AccountStore.h"
#include "platform/foundation/FileManager.h"
#include "tests/support/SystemLogLines.h"
#include "tests/support/TestFiles.h"

namespace fs = std::filesystem;
using parlivo::Account;
using parlivo::AccountStore;
namespace code = parlivo::AccountStoreErrorCode;

namespace {

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each case gets its own folder under the temporary directory, named after the running test, so no
// case reads another's list or folders.
class AccountStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::path(platform::FileManager::temporaryDirectory()) /
               ("account-store-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Leftovers of an earlier run of the same case are removed first, so every case starts
        // with no list file and no account folders.
        fs::remove_all(root);
        // The first account's folders lie directly under the data and cache roots, not under their
        // "accounts" folders, so the store must use them where they are rather than lay them out
        // like an added account's.
        locations = {root / "data" / "Accounts.plist", root / "data", root / "cache",
                     {root / "data" / "WebsiteData", root / "cache" / "WebKit"}};
        // The single page's session as the program has always kept it.
        fs::create_directories(locations.firstAccount.websiteData);
        fs::create_directories(locations.firstAccount.cache);
        // Known contents let firstAccountIntact later prove, byte for byte, that nothing wrote to
        // or deleted the first account's session and cache.
        testsupport::writeFile(locations.firstAccount.websiteData / "cookies.sqlite", "the first account's session");
        testsupport::writeFile(locations.firstAccount.cache / "cache.db", "the first account's cache");
    }
    // One case leaves the data folder read-only; its permissions are given back before the
    // removal, and the error_code overloads keep TearDown from throwing when something is already
    // gone.
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(root / "data", fs::perms::owner_all, ignored);
        fs::remove_all(root, ignored);
    }

    // Reads both marker files written in SetUp; a missing file reads as an empty string and so
    // counts as not intact.
    bool firstAccountIntact() const {
        return contents(locations.firstAccount.websiteData / "cookies.sqlite") == "the first account's session" &&
               contents(locations.firstAccount.cache / "cache.db") == "the first account's cache";
    }
    // An added account's folders with something in them, as its web context leaves them.
    void fill(const std::string& id) {
        // These paths mirror the layout the store gives added accounts (checked in
        // AccountsAreAddedRenamedMovedAndShownAndKeptAcrossARestart): accounts/<id>/WebsiteData
        // under the data root and accounts/<id>/WebKit under the cache root.
        const fs::path data = root / "data" / "accounts" / id / "WebsiteData";
        const fs::path cache = root / "cache" / "accounts" / id / "WebKit";
        // A nested "storage" folder makes a removal delete a tree that is not empty.
        fs::create_directories(data / "storage");
        fs::create_directories(cache);
        testsupport::writeFile(data / "cookies.sqlite", "session of " + id);
        testsupport::writeFile(cache / "cache.db", "cache of " + id);
    }
    // Aside copies are the list file's siblings whose names begin with "Accounts.plist.damaged-";
    // the rest of the name is left to the store, so only the prefix is matched.
    std::vector<fs::path> asideCopies() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(locations.file.parent_path()))
            if (entry.path().filename().string().starts_with("Accounts.plist.damaged-")) found.push_back(entry.path());
        return found;
    }
    // The ids in list order, so moves, removals and a restart can be compared as whole sequences.
    static std::vector<std::string> ids(const AccountStore& store) {
        std::vector<std::string> list;
        for (const auto& account : store.accounts()) list.push_back(account.id);
        return list;
    }

    fs::path root;
    AccountStore::Locations locations;
};

}  // namespace

TEST_F(AccountStoreTest, TheSingleAccountBecomesTheFirstWithItsFoldersWhereTheyWere) {
    {
        AccountStore store(locations);
        // No list file exists yet, so the store starts from the first account alone.
        ASSERT_EQ(store.accounts().size(), 1u);
        const Account& first = store.accounts().front();
        EXPECT_EQ(first.id, AccountStore::firstAccountId);
        EXPECT_EQ(store.shown().id, first.id);
        EXPECT_EQ(first.name, "Main account");
        EXPECT_EQ(first.initial, "M");
        EXPECT_EQ(store.folders(first.id), locations.firstAccount);
        EXPECT_FALSE(store.loadError());
        EXPECT_FALSE(fs::exists(locations.file)) << "nothing to keep until something changes";
        // The add is the first change, so it writes the list file; the inner scope then ends this
        // store before the next start reads what it saved.
        ASSERT_TRUE(store.add("Work"));
    }
    // The next start reads both, the first still in the old folders with its session.
    AccountStore again(locations);
    // A second store on the same locations reads the saved list instead of starting afresh.
    ASSERT_EQ(again.accounts().size(), 2u);
    EXPECT_EQ(again.folders(AccountStore::firstAccountId), locations.firstAccount);
    EXPECT_TRUE(firstAccountIntact());

    // The program's own folders: the single page's, as it has always had them.
    const auto standard = AccountStore::standardLocations();
    // The expected folders are built here from the FileManager directories independently of the
    // store, so standardLocations is checked against the layout the single page has always used.
    const fs::path data = platform::FileManager::applicationSupportDirectory() / "Vantreo" / "net.vantreo.mac.WhatsApp";
    const fs::path caches = platform::FileManager::cachesDirectory() / "net.vantreo.mac.WhatsApp";
    EXPECT_EQ(standard.firstAccount.websiteData, data / "WebsiteData");
    EXPECT_EQ(standard.firstAccount.cache, caches / "WebKit");
    EXPECT_EQ(standard.dataRoot, data);
    EXPECT_EQ(standard.cacheRoot, caches);
}

TEST_F(AccountStoreTest, AccountsAreAddedRenamedMovedAndShownAndKeptAcrossARestart) {
    AccountStore store(locations);
    // Both counters are held, with their observer tokens, for the whole case; the list and shown
    // notifications are counted apart.
    int listChanges = 0, shownChanges = 0;
    auto listToken = store.accountsChanged().observe([&] { ++listChanges; });
    auto shownToken = store.shownChanged().observe([&] { ++shownChanges; });

    auto work = store.add("Work");
    auto family = store.add("  family ");
    ASSERT_TRUE(work && family);
    // One list change per add.
    EXPECT_EQ(listChanges, 2);
    // Per IdsOfAnotherFormAreRefused, a valid id is either "main" or sixteen lowercase hex digits,
    // so an added account takes the hex form.
    EXPECT_TRUE(AccountStore::isValidId(work->id) && work->id != AccountStore::firstAccountId);
    EXPECT_NE(work->id, family->id);
    EXPECT_EQ(family->name, "family") << "blanks around a name are not kept";
    EXPECT_EQ(family->initial, "F");
    // Three accounts give a set of three only if no two share a colour.
    const std::set<std::string> colors = {store.accounts()[0].color, work->color, family->color};
    EXPECT_EQ(colors.size(), 3u) << "each new account takes a colour none has";
    // Their folders are their own, below the accounts folders.
    EXPECT_EQ(store.folders(work->id).websiteData, root / "data" / "accounts" / work->id / "WebsiteData");
    EXPECT_EQ(store.folders(work->id).cache, root / "cache" / "accounts" / work->id / "WebKit");

    ASSERT_TRUE(store.rename(work->id, "Büro"));
    EXPECT_EQ(store.account(work->id)->initial, "B") << "an initial the user did not choose follows the name";
    // Moving family to index 0 puts it before "main"; the first account takes part in ordering
    // like any other.
    ASSERT_TRUE(store.move(family->id, 0));
    EXPECT_EQ(ids(store), (std::vector<std::string>{family->id, "main", work->id}));
    ASSERT_TRUE(store.move(family->id, 99)) << "past the end: the last place";
    EXPECT_EQ(ids(store), (std::vector<std::string>{"main", work->id, family->id}));
    ASSERT_TRUE(store.show(work->id));
    ASSERT_TRUE(store.show(work->id));
    // The second show of the account already shown changes nothing, so only one shown change is
    // counted.
    EXPECT_EQ(shownChanges, 1);
    // Five list changes: two adds, one rename and two moves; shows are counted apart and add none.
    EXPECT_EQ(listChanges, 5);
    ASSERT_TRUE(store.setColor(work->id, "#ABCdef"));
    // The colour is kept in lower case whatever case it was given in.
    EXPECT_EQ(store.account(work->id)->color, "#abcdef");
    EXPECT_EQ(listChanges, 6);

    // The account the command line names: by id, by name, by name in another case when only one
    // account has it.
    ASSERT_TRUE(store.rename(family->id, "Office"));
    // After this, "Office" is family's exact name and "office" is the new account's, so the two
    // differ only in case.
    ASSERT_TRUE(store.add("office"));
    EXPECT_EQ(store.find(work->id), store.account(work->id));
    EXPECT_EQ(store.find("Büro"), store.account(work->id));
    // The case-blind match also folds the non-ASCII "Ü", and it is taken because only one account
    // has the name in any case.
    EXPECT_EQ(store.find("BÜRO"), store.account(work->id));
    EXPECT_EQ(store.find("Office"), store.account(family->id)) << "the exact name first";
    // "OFFICE" matches no name exactly and two names case-blind, so find gives nullptr rather than
    // pick one.
    EXPECT_EQ(store.find("OFFICE"), nullptr) << "two accounts have it in another case";
    for (const std::string& none : {std::string("Nobody"), std::string(), std::string("bad \xff byte")})
        EXPECT_EQ(store.find(none), nullptr) << none;

    // Read while the first store is still alive: the list, the names and the shown account come
    // from the saved file alone.
    AccountStore again(locations);
    EXPECT_FALSE(again.loadError());
    EXPECT_EQ(again.accounts(), store.accounts());
    EXPECT_EQ(again.shown().id, work->id);
    EXPECT_EQ(again.account(work->id)->name, "Büro");
}

TEST_F(AccountStoreTest, RefusedChangesLeaveTheListAsItWas) {
    AccountStore store(locations);
    auto work = store.add("Work");
    ASSERT_TRUE(work);
    const auto before = store.accounts();
    // A copy of the saved file's bytes proves below that refused changes write nothing.
    const std::string beforeFile = contents(locations.file);

    // tooLong is one 'a' past the limit. longest is the limit minus one 'a' plus "é", which is two
    // bytes in UTF-8: exactly the limit in characters but one past it in bytes.
    const std::string tooLong(AccountStore::maxNameCharacters + 1, 'a');
    const std::string longest = std::string(AccountStore::maxNameCharacters - 1, 'a') + "\u00e9";
    // Each name is refused both by add and by rename with invalidName: empty, blanks only, a line
    // break, a leading control character, a byte that is not UTF-8, and one character too many.
    for (const std::string& name : {std::string(), std::string(" \t "), std::string("two\nlines"),
                                     std::string("\u202etxet"), std::string("bad \xff byte"), tooLong}) {
        auto added = store.add(name);
        ASSERT_FALSE(added) << name;
        EXPECT_EQ(added.error().code, code::invalidName) << name;
        auto renamed = store.rename(work->id, name);
        ASSERT_FALSE(renamed) << name;
        EXPECT_EQ(renamed.error().code, code::invalidName) << name;
    }
    // A colour must be '#' and six hex digits: a word, five digits, seven digits, a non-hex digit
    // and the mark at the end are each refused.
    for (const std::string& color : {std::string("red"), std::string("#12345"), std::string("#1234567"),
                                      std::string("#12345g"), std::string("1e88e5#")})
        EXPECT_EQ(store.setColor(work->id, color).error().code, code::invalidColor) << color;
    EXPECT_EQ(store.accounts(), before);
    EXPECT_EQ(contents(locations.file), beforeFile);
    EXPECT_TRUE(AccountStore::checkedName(longest)) << "the limit counts characters, not bytes";
    EXPECT_TRUE(AccountStore::checkedName("👩‍💻 Dev")) << "emoji sequences are names too";

    // A well-formed id not in the list, a path and the empty string each give unknownAccount from
    // every call that acts on one account.
    for (const std::string& unknown : {std::string("0123456789abcdef"), std::string("../main"), std::string()}) {
        EXPECT_EQ(store.rename(unknown, "x").error().code, code::unknownAccount);
        EXPECT_EQ(store.setColor(unknown, "#ffffff").error().code, code::unknownAccount);
        EXPECT_EQ(store.move(unknown, 0).error().code, code::unknownAccount);
        EXPECT_EQ(store.show(unknown).error().code, code::unknownAccount);
        EXPECT_EQ(store.prepareRemoval(unknown).error().code, code::unknownAccount);
    }
    while (store.accounts().size() < AccountStore::maxAccounts) ASSERT_TRUE(store.add("More"));
    EXPECT_EQ(store.add("One too many").error().code, code::tooManyAccounts);
}

TEST_F(AccountStoreTest, ARemovalDeletesThatAccountsFoldersOnlyAndOnlyOnceConfirmed) {
    AccountStore store(locations);
    auto work = store.add("Work");
    auto family = store.add("Family");
    ASSERT_TRUE(work && family);
    fill(work->id);
    fill(family->id);
    // Work is shown, so its removal must choose another account to show.
    ASSERT_TRUE(store.show(work->id));

    auto removal = store.prepareRemoval(work->id);
    ASSERT_TRUE(removal);
    EXPECT_EQ(removal->account, *work);
    // The whole accounts/<id> folders are deleted, not only their WebsiteData and WebKit folders,
    // so nothing of the account stays behind.
    EXPECT_EQ(removal->deletedFolders,
              (std::vector<fs::path>{root / "data" / "accounts" / work->id, root / "cache" / "accounts" / work->id}));
    EXPECT_TRUE(fs::exists(store.folders(work->id).websiteData / "cookies.sqlite")) << "asking deletes nothing";
    EXPECT_TRUE(store.account(work->id));

    // A removal the caller changed, or of an account that changed since, does nothing.
    auto redirected = *removal;
    // The same removal redirected at the first account's folders is refused, so a caller cannot
    // use remove to delete folders of its own choosing.
    redirected.deletedFolders = {locations.firstAccount.websiteData, locations.firstAccount.cache};
    EXPECT_EQ(store.remove(redirected).error().code, code::staleRemoval);
    ASSERT_TRUE(store.rename(family->id, "Home"));
    // staleFamily records the name "Home"; once the name is back to "Family" the removal no longer
    // matches the account and is refused.
    auto staleFamily = store.prepareRemoval(family->id);
    ASSERT_TRUE(store.rename(family->id, "Family"));
    EXPECT_EQ(store.remove(*staleFamily).error().code, code::staleRemoval);
    // Both refused removals left all three accounts in the list.
    EXPECT_EQ(store.accounts().size(), 3u);

    // Observed only from here, so only the removal's change to the shown account is counted.
    int shownChanges = 0;
    auto token = store.shownChanged().observe([&] { ++shownChanges; });
    ASSERT_TRUE(store.remove(*removal));
    EXPECT_FALSE(fs::exists(root / "data" / "accounts" / work->id));
    EXPECT_FALSE(fs::exists(root / "cache" / "accounts" / work->id));
    EXPECT_TRUE(fs::exists(store.folders(family->id).websiteData / "cookies.sqlite"));
    EXPECT_TRUE(fs::exists(store.folders(family->id).cache / "cache.db"));
    EXPECT_TRUE(firstAccountIntact());
    EXPECT_EQ(ids(store), (std::vector<std::string>{"main", family->id}));
    // The list was [main, work, family], so removing the shown work shows main.
    EXPECT_EQ(store.shown().id, "main") << "the one before the removed one is shown";
    EXPECT_EQ(shownChanges, 1);
    // A fresh store reads the list saved after the removal.
    EXPECT_EQ(ids(AccountStore(locations)), ids(store));

    // The first account is refused as early as prepareRemoval, so no removal of it ever exists to
    // confirm.
    EXPECT_EQ(store.prepareRemoval(AccountStore::firstAccountId).error().code, code::firstAccountStays);
    EXPECT_TRUE(firstAccountIntact());
}

TEST_F(AccountStoreTest, ARemovalNeverDeletesTheFirstAccountsFoldersHoweverTheFoldersLie) {
    // Ids are kept outside the block; its store ends there, so the list is saved before a store
    // with other locations reads it.
    std::string linked, holding;
    {
        AccountStore store(locations);
        linked = store.add("Linked")->id;
        holding = store.add("Holding")->id;
    }
    // One account's folder is a link to the first account's folder.
    fs::create_directories(root / "data" / "accounts");
    // The linked account's whole folder is a link to the first account's WebsiteData, so deleting
    // through that link would delete the first account's session.
    fs::create_directory_symlink(locations.firstAccount.websiteData, root / "data" / "accounts" / linked);
    // The other's holds the first account's folders, as a program set up that way would have them.
    auto odd = locations;
    // Here the first account's WebsiteData lies inside the holding account's own folder, so
    // deleting that folder would take the first account's data with it.
    odd.firstAccount.websiteData = root / "data" / "accounts" / holding / "WebsiteData";
    fs::create_directories(odd.firstAccount.websiteData);
    testsupport::writeFile(odd.firstAccount.websiteData / "cookies.sqlite", "the first account's session");

    AccountStore store(odd);
    for (const std::string& id : {linked, holding}) {
        auto removal = store.prepareRemoval(id);
        ASSERT_TRUE(removal) << id;
        auto removed = store.remove(*removal);
        ASSERT_FALSE(removed) << id;
        EXPECT_EQ(removed.error().code, code::folderRefused) << id;
        EXPECT_FALSE(store.account(id)) << "the account goes from the list all the same";
    }
    EXPECT_TRUE(firstAccountIntact());
    // firstAccountIntact checks only the fixture's locations; the session moved into the holding
    // account's folder is checked here on its own.
    EXPECT_EQ(contents(odd.firstAccount.websiteData / "cookies.sqlite"), "the first account's session");

    // The accounts folder inside the first account's: an account's folder is part of the first's.
    auto inside = locations;
    // With the data root set to the first account's WebsiteData, every added account's folder lies
    // inside the first account's.
    inside.dataRoot = locations.firstAccount.websiteData;
    AccountStore nested(inside);
    auto added = nested.add("Nested");
    ASSERT_TRUE(added);
    // The folder is created so the refusal has something it could have deleted; it still exists
    // afterwards.
    fs::create_directories(nested.folders(added->id).websiteData);
    auto removed = nested.remove(*nested.prepareRemoval(added->id));
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().code, code::folderRefused);
    EXPECT_TRUE(fs::exists(nested.folders(added->id).websiteData));
    EXPECT_TRUE(firstAccountIntact());
}

TEST_F(AccountStoreTest, IdsOfAnotherFormAreRefused) {
    // The accepted forms: "main", and exactly sixteen lowercase hex digits, including the lowest
    // and highest.
    for (const std::string_view id : {"main", "0123456789abcdef", "ffffffffffffffff"})
        EXPECT_TRUE(AccountStore::isValidId(id)) << id;
    // Refused: empty, dot names, path forms, upper case, fifteen or seventeen digits, a slash
    // among digits, "Main", a trailing newline, and an embedded NUL; the last string is built with
    // its length so the \0 and the byte after it are kept.
    const std::vector<std::string> refused = {"", ".", "..", "../main", "main/..", "/etc", "a/b", "0123456789ABCDEF",
                                              "0123456789abcde", "0123456789abcdef0", "012345678/abcdef", "Main",
                                              "main\n", std::string("main\0x", 6)};
    for (const std::string& id : refused)
        EXPECT_FALSE(AccountStore::isValidId(id)) << id;
}

TEST_F(AccountStoreTest, ADamagedListIsKeptAsideAndTheFirstAccountGoesOnWithNothingLost) {
    // entry writes one account's dictionary holding only an id and a name; list wraps entries in a
    // property list with a version and an accounts array, so each case below breaks just one
    // thing.
    const auto entry = [](const std::string& id, const std::string& name = "Someone") {
        return "<dict><key>id</key><string>" + id + "</string><key>name</key><string>" + name + "</string></dict>";
    };
    const auto list = [](const std::string& entries, const std::string& version = "1") {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>version</key><integer>" +
               version + "</integer><key>accounts</key><array>" + entries + "</array></dict></plist>";
    };
    const std::string other = "0123456789abcdef";
    std::string tooMany;
    // maxAccounts + 1 entries: the first is "main", and the rest are i + 1 in sixteen lowercase
    // hex digits (i = 1 gives "0000000000000002"), all valid and distinct, so only the count is
    // wrong.
    for (std::size_t i = 0; i <= AccountStore::maxAccounts; ++i) {
        // Sixteen digits plus the terminating NUL that snprintf writes.
        char id[17];
        std::snprintf(id, sizeof id, "%016zx", i + 1);
        tooMany += entry(i == 0 ? "main" : id);
    }
    const struct {
        const char* what;
        std::string bytes;
    } damaged[] = {
        {"not a property list", "garbage\n"},
        {"no dictionary", "<plist version=\"1.0\"><array/></plist>"},
        {"no version", "<plist version=\"1.0\"><dict><key>accounts</key><array>" + entry("main") + "</array></dict></plist>"},
        {"a newer format", list(entry("main"), "2")},
        {"no accounts", list("")},
        {"an id twice", list(entry("main") + entry(other) + entry(other))},
        {"the first account missing", list(entry(other))},
        {"an id up the tree", list(entry("main") + entry("../../../.."))},
        {"an id as a path", list(entry("main") + entry("/home"))},
        {"an id into the first account's folder", list(entry("main") + entry("../WebsiteData"))},
        {"a nameless account", list(entry("main") + entry(other, " "))},
        {"too many accounts", list(tooMany)},
    };
    // Each case starts with no added account folders and no aside copies, so exactly one copy is
    // expected.
    for (const auto& [what, bytes] : damaged) {
        SCOPED_TRACE(what);
        fs::remove_all(locations.file.parent_path() / "accounts");
        for (const auto& copy : asideCopies()) fs::remove(copy);
        testsupport::writeFile(locations.file, bytes);
        // These folders belong to an id the damaged list names; refusing the list must not delete
        // them.
        fill(other);  // the folders of an account the damaged list names
        testsupport::SystemLogLines log("AccountStore: ");

        AccountStore store(locations);
        ASSERT_TRUE(store.loadError());
        EXPECT_EQ(store.loadError()->domain, parlivo::AccountStoreErrorDomain);
        EXPECT_EQ(store.loadError()->code, code::damaged);
        // The error's message names the list file, and below also the copy it was set aside as.
        EXPECT_NE(store.loadError()->message.find(locations.file.string()), std::string::npos);
        // The refusal also reaches the log, under the store's prefix.
        EXPECT_TRUE(log.any("AccountStore: The account list " + locations.file.string() + " cannot be read"));
        EXPECT_EQ(ids(store), std::vector<std::string>{"main"});
        EXPECT_EQ(store.folders("main"), locations.firstAccount);

        // Kept aside byte for byte; nothing deleted.
        const auto copies = asideCopies();
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(contents(copies.front()), bytes);
        EXPECT_NE(store.loadError()->message.find(copies.front().string()), std::string::npos);
        EXPECT_TRUE(fs::exists(store.folders(other).websiteData / "cookies.sqlite"));
        EXPECT_TRUE(firstAccountIntact());

        // The program goes on: a new list is saved, the copy stays; a new account never takes the
        // id of one the damaged list named.
        auto added = store.add("New");
        ASSERT_TRUE(added);
        EXPECT_NE(added->id, other);
        EXPECT_EQ(contents(copies.front()), bytes);
        // The new list saved over the damaged one is read by a fresh store without error.
        EXPECT_FALSE(AccountStore(locations).loadError());
    }

    // A second damaged list in the same second is kept beside the first, not over it.
    for (const auto& copy : asideCopies()) fs::remove(copy);
    testsupport::writeFile(locations.file, "first damage");
    // This store sets the first damaged list aside before the second is written, so the two stores
    // make two copies one after the other.
    AccountStore first(locations);
    testsupport::writeFile(locations.file, "second damage");
    AccountStore second(locations);
    std::set<std::string> kept;
    for (const auto& copy : asideCopies()) kept.insert(contents(copy));
    EXPECT_EQ(kept, (std::set<std::string>{"first damage", "second damage"}));
}

TEST_F(AccountStoreTest, AnIconThatDoesNotFitIsMadeAnewAndTheListKept) {
    // The list itself is whole; only the shown id, the colour and the initial do not fit, and each
    // is made anew instead of the list being refused.
    testsupport::writeFile(locations.file,
                           "<plist version=\"1.0\"><dict><key>version</key><integer>1</integer>"
                           "<key>shown</key><string>nobody</string><key>accounts</key><array>"
                           "<dict><key>id</key><string>main</string><key>name</key><string>mine</string>"
                           "<key>color</key><string>red; } * { color: red</string><key>initial</key>"
                           "<string>too long</string></dict></array></dict></plist>");
    AccountStore store(locations);
    EXPECT_FALSE(store.loadError());
    ASSERT_EQ(store.accounts().size(), 1u);
    // The unfitting colour becomes the palette's first entry, and the initial comes from the name
    // "mine" in upper case.
    EXPECT_EQ(store.accounts().front().color, AccountStore::palette().front());
    EXPECT_EQ(store.accounts().front().initial, "M");
    EXPECT_EQ(store.shown().id, "main") << "a shown account that is not there: the first in the list";
}

TEST_F(AccountStoreTest, ADamagedListThatCannotBeMovedAsideIsLeftAloneAndNothingIsSavedOverIt) {
    // Root is not held to a folder's permissions, so the case cannot be set up for root.
    if (geteuid() == 0) GTEST_SKIP() << "a folder's permissions do not hold for root";
    testsupport::writeFile(locations.file, "garbage");
    // Without write permission on the folder, the list file cannot be renamed aside, so it stays
    // where it is.
    fs::permissions(root / "data", fs::perms::owner_read | fs::perms::owner_exec);
    AccountStore store(locations);
    ASSERT_TRUE(store.loadError());
    EXPECT_NE(store.loadError()->message.find("left as it is"), std::string::npos);
    EXPECT_EQ(ids(store), std::vector<std::string>{"main"});
    // Write permission is back, yet the store still saves nothing: having kept the damaged list in
    // place, it never writes its own list over it.
    fs::permissions(root / "data", fs::perms::owner_all);
    auto added = store.add("Work");
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().code, code::notSaved);
    EXPECT_EQ(contents(locations.file), "garbage");
    EXPECT_EQ(ids(store), std::vector<std::string>{"main"});
}
