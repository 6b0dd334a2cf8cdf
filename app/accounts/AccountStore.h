#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/ChangeSignal.h"
#include "platform/system/Expected.h"

namespace parlivo {

// The domain of the account store's refusals and its codes. The messages are for log lines; a
// caller that words a refusal for the user tells the cases apart by code.
inline constexpr const char* AccountStoreErrorDomain = "parlivo.AccountStore";
namespace AccountStoreErrorCode {
inline constexpr long damaged = 1;           // the file does not parse or names impossible things
inline constexpr long unknownAccount = 2;    // no account has that id
inline constexpr long invalidName = 3;       // empty, too long, control characters, not UTF-8
inline constexpr long firstAccountStays = 4; // the first account's data is the program's own
inline constexpr long tooManyAccounts = 5;
inline constexpr long notSaved = 6;          // the file could not be written; nothing changed
inline constexpr long folderRefused = 7;     // a folder to delete is not the account's own
inline constexpr long staleRemoval = 8;      // the account changed since the removal was asked
inline constexpr long invalidColor = 9;      // not "#rrggbb"
}  // namespace AccountStoreErrorCode

// One WhatsApp account of the window: its own web data, its own page.
struct Account {
    // Never changes and is never reused: it names the account's folders. The first account's is
    // AccountStore::firstAccountId; every other one is 16 lower-case hexadecimal digits.
    std::string id;
    std::string name;     // as the user gave it
    std::string color;    // of its icon: "#rrggbb"
    std::string initial;  // on its icon: one character, the name's first unless the user chose

    bool operator==(const Account&) const = default;
};

// Where an account's web data lives: what its web context is made with.
struct AccountFolders {
    std::filesystem::path websiteData;  // cookies, local storage, IndexedDB, service workers
    std::filesystem::path cache;        // WebKit's caches

    bool operator==(const AccountFolders&) const = default;
};

// The accounts of the window, in the order the user gave them, and which one is shown; kept in a
// property list of its own, written atomically on every change (FileManager::writeAtomically, as
// the settings are).
//
// A program that has never had accounts has one: the first account, whose web data stays in the
// folders the program has always used. Every account added later gets folders of its own,
// <data>/accounts/<id>/ and <caches>/accounts/<id>/, created by its web context. A file that does
// not parse or names impossible things (no first account, ids twice or of another form, too many
// accounts, nameless ones) is refused as a whole: it is moved aside under a name of its own (never
// overwritten), the refusal is logged and kept in loadError(), and the store goes on with the first
// account alone. Nothing on disk is deleted for it: the other accounts' folders stay where they
// are. Main thread only.
class AccountStore {
public:
    static constexpr std::string_view kClassName = "AccountStore";
    static constexpr std::string_view firstAccountId = "main";
    static constexpr std::size_t maxAccounts = 32;
    static constexpr std::size_t maxNameCharacters = 64;
    // The store file is ours; anything larger is not.
    static constexpr std::size_t maxFileBytes = 256 * 1024;
    // The colours new accounts take in turn, the first one's first.
    static const std::vector<std::string_view>& palette();

    struct Locations {
        std::filesystem::path file;         // the store
        std::filesystem::path dataRoot;     // other accounts' web data: dataRoot/accounts/<id>/
        std::filesystem::path cacheRoot;    // their caches: cacheRoot/accounts/<id>/
        AccountFolders firstAccount;        // the folders the program has always used
    };
    // The program's own: <app directory>/Accounts.plist; the app directory and
    // <XDG cache>/<bundle identifier> as the roots; the first account in <app directory>/WebsiteData
    // and <XDG cache>/<bundle identifier>/WebKit, where the single page has always kept them.
    static Locations standardLocations();

    // Reads the store, or starts with the first account alone (see above). Never fails.
    explicit AccountStore(Locations locations);
    AccountStore(const AccountStore&) = delete;
    AccountStore& operator=(const AccountStore&) = delete;

    // Why the file was refused at load (AccountStoreErrorCode::damaged); none when it was read or
    // there was none. The message names the file and where it was put.
    const std::optional<platform::Error>& loadError() const { return loadError_; }

    const std::vector<Account>& accounts() const { return accounts_; }
    const Account* account(std::string_view id) const;
    // The account a user names (the command line's): its id, else its name exactly, else its
    // name in any case if only one account has it; none otherwise.
    const Account* find(std::string_view idOrName) const;
    // The account shown in the window.
    const Account& shown() const;
    const Locations& locations() const { return locations_; }
    // The folders of the account `id`'s web data, as above.
    AccountFolders folders(std::string_view id) const;

    // Each change is saved before it returns; when saving fails the store stays as it was and the
    // error (notSaved) says why.
    platform::Expected<Account> add(std::string_view name);
    platform::Expected<void> rename(std::string_view id, std::string_view name);
    // The colour of the account's icon, "#rrggbb" (kept in lower case).
    platform::Expected<void> setColor(std::string_view id, std::string_view color);
    // Moves the account to `index` of the list (clamped to its end); the others keep their order.
    platform::Expected<void> move(std::string_view id, std::size_t index);
    platform::Expected<void> show(std::string_view id);

    // Removing an account deletes its folders, so it happens in two steps: the caller asks for the
    // removal, shows the user what it names and asks, and only once the user has confirmed hands
    // the removal back. The first account is never removed (its folders are the program's own).
    struct Removal {
        Account account;
        // What will be deleted: <dataRoot>/accounts/<id> and <cacheRoot>/accounts/<id>.
        std::vector<std::filesystem::path> deletedFolders;
    };
    platform::Expected<Removal> prepareRemoval(std::string_view id) const;
    // The account goes from the list (saved first), then its folders are deleted. The caller has
    // let go of the account's web context and page by then. A folder that is not the account's own
    // (a link, outside <root>/accounts/, holding the first account's folders or the store) is left
    // alone and the error says so; the account is gone from the list all the same.
    platform::Expected<void> remove(const Removal& confirmed);

    // The list changed (added, renamed, moved, removed) / another account is shown.
    const ChangeSignal& accountsChanged() const { return accountsChanged_; }
    const ChangeSignal& shownChanged() const { return shownChanged_; }

    // Whether `id` has the form of an account's id (the check that keeps every account's folders
    // inside the accounts folder).
    static bool isValidId(std::string_view id);
    // The name as it will be kept (surrounding blanks taken off), or the refusal (invalidName).
    static platform::Expected<std::string> checkedName(std::string_view name);
    // The name's first character, upper-cased; "?" for none.
    static std::string initialOf(std::string_view name);

private:
    void load();
    void startWithFirstAccountAlone();
    void refuseFile(const std::string& reason);
    platform::Expected<void> save(const std::vector<Account>& accounts, const std::string& shownId);
    platform::Expected<void> deleteFolder(const std::filesystem::path& root, const std::filesystem::path& folder) const;
    Account firstAccount() const;
    std::string unusedColor() const;
    std::string newId() const;

    Locations locations_;
    std::vector<Account> accounts_;
    std::string shownId_;
    std::optional<platform::Error> loadError_;
    // A refused file that could not be moved aside stays where it is, untouched: nothing is saved
    // over it this session.
    bool fileLeftAlone_ = false;
    ChangeSignal accountsChanged_;
    ChangeSignal shownChanged_;
};

}  // namespace parlivo
