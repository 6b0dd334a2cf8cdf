/*
 * Keeps the program's list of accounts and which one is shown, read once from a property-list file
 * at construction and written back whole on every change. Each change (add, rename, setColor,
 * move, show, remove) works on a copy of the list, saves it, and only after a successful save
 * replaces accounts_ or shownId_ and emits accountsChanged_ or shownChanged_; a failed save leaves
 * memory and observers untouched. A file that cannot be read is moved aside and the store starts
 * with the first account alone; if it cannot be moved, fileLeftAlone_ makes every later save fail.
 * Removal takes two calls: prepareRemoval says what would be deleted, and remove works it out
 * again, refuses if anything changed, saves, then deletes the account's folders.
 */
#include "app/accounts/AccountStore.h"

#include <fcntl.h>
#include <glib.h>
#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <random>
#include <set>
#include <system_error>

#include "kit/WQApplicationInfo.h"
#include "kit/WQDirectory.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Translation.h"

namespace parlivo {

namespace fs = std::filesystem;
using platform::PropertyList;

namespace {

// The version save writes; load refuses a file whose version is missing, below 1 or above this
// one.
constexpr std::int64_t kFormatVersion = 1;
// Each account other than the first has a folder named by its id inside this folder under both the
// data root and the cache root; deleteFolder only deletes direct children of these.
constexpr std::string_view kAccountsFolder = "accounts";
// Generated ids have exactly this many lowercase hex digits; isValidId accepts only this form
// besides the first account's id.
constexpr std::size_t kGeneratedIdLength = 16;

void log(const std::string& message, platform::LogLevel level = platform::LogLevel::notice) {
    platform::systemLog(std::string(AccountStore::kClassName) + ": " + message, level);
}

platform::Failure refusal(long code, std::string message) {
    return platform::failure(AccountStoreErrorDomain, code, std::move(message));
}

// Lowercase only, so isValidId refuses an id with 'A'; normalizedColor lowers each character
// before asking.
bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// "#rrggbb" in lower case, or none.
std::optional<std::string> normalizedColor(std::string_view text) {
    // Example: "#AB12CD" passes the size and '#' checks and becomes "#ab12cd"; "#12345g" fails at
    // 'g'; "ab12cd" fails the size check.
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    std::string color(text);
    for (std::size_t i = 1; i < color.size(); ++i) {
        color[i] = static_cast<char>(g_ascii_tolower(color[i]));
        if (!isHexDigit(color[i])) return std::nullopt;
    }
    return color;
}

// Characters that turn the text around it (embeddings, overrides, isolates): a name with them
// could read as another in a notification's title.
bool isDirectionControl(gunichar c) {
    // These are format characters rather than controls, so g_unichar_iscntrl in checkedName would
    // not refuse them alone.
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F;
}

// Whether `inner` is `outer` or lies inside it, component by component.
bool isWithin(const fs::path& inner, const fs::path& outer) {
    // Compares component by component: outer /a/b holds inner /a/b/c (all of outer matched) but
    // not /a/bc, since "b" and "bc" differ as components.
    auto [end, ignored] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return end == outer.end();
}

fs::path canonicalOrLexical(const fs::path& path) {
    std::error_code error;
    // Resolves links in the part of the path that exists; on an error the lexically normal path
    // still lets isWithin compare like with like.
    const fs::path canonical = fs::weakly_canonical(path, error);
    return error ? path.lexically_normal() : canonical;
}

std::string timeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    char text[32] = {};
    // Gives a 15-character local stamp such as "YYYYmmdd-HHMMSS", which fits the buffer;
    // refuseFile puts it in the damaged file's new name.
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &parts);
    return text;
}

}  // namespace

// The first account takes the front colour; load and unusedColor pick by position modulo the size,
// so with eight colours the account at index 9 gets palette()[1].
const std::vector<std::string_view>& AccountStore::palette() {
    static const std::vector<std::string_view> colors = {"#2e7d32", "#1e88e5", "#e53935", "#8e24aa",
                                                         "#ef6c00", "#00897b", "#6d4c41", "#3949ab"};
    return colors;
}

AccountStore::Locations AccountStore::standardLocations() {
    const fs::path application = tovak::WQDirectory::appDirectory();
    const fs::path caches = platform::FileManager::cachesDirectory() / tovak::WQApplicationInfo::bundleIdentifier();
    return {application / "Accounts.plist", application, caches, {application / "WebsiteData", caches / "WebKit"}};
}

// The first account's id is accepted whatever its form; every other id must have exactly
// kGeneratedIdLength lowercase hex digits.
bool AccountStore::isValidId(std::string_view id) {
    if (id == firstAccountId) return true;
    return id.size() == kGeneratedIdLength && std::all_of(id.begin(), id.end(), isHexDigit);
}

// Checks UTF-8, decodes to code points, trims Unicode white space at both ends, limits the length
// in characters rather than bytes, refuses control and direction characters in what is left, then
// encodes it again. Example: "  Work\n" is trimmed to "Work", but "Wo\trk" is refused.
platform::Expected<std::string> AccountStore::checkedName(std::string_view name) {
    if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr))
        return refusal(AccountStoreErrorCode::invalidName, "An account's name must be UTF-8 text");
    std::vector<gunichar> characters;
    for (const char* p = name.data(); p < name.data() + name.size(); p = g_utf8_next_char(p))
        characters.push_back(g_utf8_get_char(p));
    auto first = std::find_if_not(characters.begin(), characters.end(), g_unichar_isspace);
    // Searches backwards only down to `first`, so a name of white space alone gives last == first
    // and is refused as empty.
    auto last = std::find_if_not(characters.rbegin(), std::make_reverse_iterator(first), g_unichar_isspace).base();
    if (first == last) return refusal(AccountStoreErrorCode::invalidName, "An account's name cannot be empty");
    // A name of 4-byte characters counts each as one, so its byte size may be up to four times
    // maxNameCharacters.
    if (static_cast<std::size_t>(last - first) > maxNameCharacters)
        return refusal(AccountStoreErrorCode::invalidName,
                       "An account's name has at most " + std::to_string(maxNameCharacters) + " characters");
    std::string kept;
    for (auto it = first; it != last; ++it) {
        if (g_unichar_iscntrl(*it) || isDirectionControl(*it))
            return refusal(AccountStoreErrorCode::invalidName,
                           "An account's name cannot hold line breaks, tabs or other control characters");
        // Six bytes is the most g_unichar_to_utf8 writes.
        char bytes[6];
        kept.append(bytes, static_cast<std::size_t>(g_unichar_to_utf8(*it, bytes)));
    }
    return kept;
}

// Uppercases the first character of the trimmed name, so " émile" gives "É"; a name checkedName
// refuses gives "?".
std::string AccountStore::initialOf(std::string_view name) {
    const auto checked = checkedName(name);
    if (!checked) return "?";
    char bytes[6];
    const gunichar upper = g_unichar_toupper(g_utf8_get_char(checked->c_str()));
    return std::string(bytes, static_cast<std::size_t>(g_unichar_to_utf8(upper, bytes)));
}

// Whichever way load ends, accounts_ holds at least one account, which shown() and accountsChanged
// observers rely on.
AccountStore::AccountStore(Locations locations) : locations_(std::move(locations)) { load(); }

Account AccountStore::firstAccount() const {
    const std::string name = _("Main account");
    return {std::string(firstAccountId), name, std::string(palette().front()), initialOf(name)};
}

void AccountStore::startWithFirstAccountAlone() {
    accounts_ = {firstAccount()};
    shownId_ = accounts_.front().id;
}

void AccountStore::load() {
    auto bytes = platform::FileManager::contentsAtPath(locations_.file, maxFileBytes, platform::FileManager::Links::refuse);
    if (!bytes) {
        // Never had accounts: the program's single page is the first account.
        if (bytes.error().code == platform::FileErrorCode::missing) return startWithFirstAccountAlone();
        return refuseFile(bytes.error().message);
    }
    auto parsed = PropertyList::parse(*bytes);
    if (!parsed) return refuseFile(parsed.error().message);
    const PropertyList& root = *parsed;
    if (!root.isDictionary()) return refuseFile("not a dictionary");
    const auto version = root["version"].asInt();
    if (!version || *version < 1) return refuseFile("no format version");
    if (*version > kFormatVersion)
        return refuseFile("written by a newer program (format " + std::to_string(*version) + ")");
    const PropertyList::Array* list = root["accounts"].asArray();
    if (!list || list->empty()) return refuseFile("no accounts");
    if (list->size() > maxAccounts) return refuseFile(std::to_string(list->size()) + " accounts, more than the program keeps");

    std::vector<Account> accounts;
    std::set<std::string, std::less<>> ids;
    // Any bad id, repeated id or unusable name refuses the whole file; colour and initial are
    // repaired instead.
    for (const PropertyList& entry : *list) {
        const std::string* id = entry["id"].asString();
        if (!id || !isValidId(*id)) return refuseFile("an account's id is missing or not of an id's form");
        if (!ids.insert(*id).second) return refuseFile("the id " + *id + " is given twice");
        const std::string* rawName = entry["name"].asString();
        // A missing name takes the same path as a refused one; the failure's code is never read.
        auto name = rawName ? checkedName(*rawName) : platform::Expected<std::string>(refusal(0, "no name"));
        if (!name) return refuseFile("the account " + *id + " has no usable name");
        // The icon's looks are no reason to refuse the list: one that does not fit is made anew.
        std::string color = normalizedColor(entry["color"].stringOr()).value_or("");
        // Picks by position in the new list, so repaired colours follow the palette's order.
        if (color.empty()) color = std::string(palette()[accounts.size() % palette().size()]);
        std::string initial = entry["initial"].stringOr();
        const auto checkedInitial = checkedName(initial);
        // Kept only when checkedName accepts it and it is a single character; otherwise recomputed
        // from the name.
        if (!checkedInitial || g_utf8_strlen(checkedInitial->c_str(), -1) != 1) initial = initialOf(*name);
        accounts.push_back({*id, std::move(*name), std::move(color), std::move(initial)});
    }
    if (!ids.contains(firstAccountId)) return refuseFile("the first account is missing");
    accounts_ = std::move(accounts);
    const std::string shown = root["shown"].stringOr();
    // An unknown or missing shown id falls back to the list's first account.
    shownId_ = account(shown) ? shown : accounts_.front().id;
}

// Moves the file aside, never over another file: it tries the stamped name, then "-2" up to "-999"
// after it, going to the next name only when the rename reports EEXIST.
void AccountStore::refuseFile(const std::string& reason) {
    const fs::path& file = locations_.file;
    const std::string base = file.string() + ".damaged-" + timeStamp();
    fs::path aside = base;
    int moved = -1;
    int savedErrno = 0;
    // Never over another file: a name of its own, checked by the rename itself.
    for (int attempt = 2; attempt < 1000; ++attempt) {
        moved = renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE);
        savedErrno = errno;
        // Without RENAME_NOREPLACE support, a name is taken when it exists or its existence cannot
        // be checked; only a name found free is used with a plain rename.
        if (moved != 0 && savedErrno == EINVAL) {  // a file system that cannot check it
            std::error_code error;
            if (fs::exists(aside, error) || error) {
                savedErrno = EEXIST;
            } else {
                moved = ::rename(file.c_str(), aside.c_str());
                savedErrno = errno;
            }
        }
        if (moved == 0 || savedErrno != EEXIST) break;
        aside = base + "-" + std::to_string(attempt);
    }
    std::string message = "The account list " + file.string() + " cannot be read (" + reason + ")";
    // Once moved aside, the next save writes a fresh file in the old place.
    if (moved == 0) {
        message += "; it was kept as " + aside.string() + " and the program goes on with the first account alone";
    } else {
        // The damaged file stays where the list belongs, and save refuses every change so it is
        // never overwritten.
        fileLeftAlone_ = true;
        message += " nor moved aside (" + std::string(std::strerror(savedErrno)) +
                   "); it is left as it is, the program goes on with the first account alone and keeps no "
                   "change of the list";
    }
    log(message, platform::LogLevel::warning);
    loadError_ = platform::Error{AccountStoreErrorDomain, AccountStoreErrorCode::damaged, message};
    startWithFirstAccountAlone();
}

// Linear search; the pointer points into accounts_ and stops being valid when a change replaces
// the list.
const Account* AccountStore::account(std::string_view id) const {
    const auto found = std::find_if(accounts_.begin(), accounts_.end(), [&](const Account& a) { return a.id == id; });
    return found == accounts_.end() ? nullptr : &*found;
}

const Account& AccountStore::shown() const {
    if (const Account* found = account(shownId_)) return *found;
    // Falls back to the front so a shownId_ that names no account still gives a valid account.
    return accounts_.front();
}

// Tries the exact id, then the exact name, then a case-folded name that must match one account
// alone. Example: with "Work" and "WORK", "work" matches both and gives nullptr, while "Work" is
// found by the exact step.
const Account* AccountStore::find(std::string_view idOrName) const {
    if (const Account* byId = account(idOrName)) return byId;
    for (const Account& each : accounts_)
        if (each.name == idOrName) return &each;
    const std::string wanted(idOrName);
    gchar* folded = g_utf8_validate(wanted.c_str(), static_cast<gssize>(wanted.size()), nullptr)
                        ? g_utf8_casefold(wanted.c_str(), static_cast<gssize>(wanted.size()))
                        : nullptr;
    if (!folded) return nullptr;
    const Account* found = nullptr;
    int matches = 0;
    for (const Account& each : accounts_) {
        gchar* name = g_utf8_casefold(each.name.c_str(), static_cast<gssize>(each.name.size()));
        if (std::string_view(name) == std::string_view(folded)) {
            found = &each;
            ++matches;
        }
        g_free(name);
    }
    g_free(folded);
    return matches == 1 ? found : nullptr;
}

AccountFolders AccountStore::folders(std::string_view id) const {
    // The first account keeps the program's own folders; every other id gets
    // <dataRoot>/accounts/<id>/WebsiteData and <cacheRoot>/accounts/<id>/WebKit. The id's form is
    // not checked here.
    if (id == firstAccountId) return locations_.firstAccount;
    const fs::path data = locations_.dataRoot / kAccountsFolder / std::string(id);
    const fs::path cache = locations_.cacheRoot / kAccountsFolder / std::string(id);
    return {data / "WebsiteData", cache / "WebKit"};
}

platform::Expected<void> AccountStore::save(const std::vector<Account>& accounts, const std::string& shownId) {
    // While the damaged file could not be moved aside, no change is written and the caller's
    // change is dropped.
    if (fileLeftAlone_)
        return refusal(AccountStoreErrorCode::notSaved,
                       "The damaged account list " + locations_.file.string() + " is in the way; nothing was changed");
    PropertyList list = PropertyList::array();
    for (const Account& account : accounts) {
        PropertyList entry = PropertyList::dictionary();
        entry.set("id", account.id);
        entry.set("name", account.name);
        entry.set("color", account.color);
        entry.set("initial", account.initial);
        list.append(std::move(entry));
    }
    PropertyList root = PropertyList::dictionary();
    root.set("version", kFormatVersion);
    root.set("shown", shownId);
    root.set("accounts", std::move(list));
    std::error_code ignored;
    // An error here is left for writeAtomically to report.
    fs::create_directories(locations_.file.parent_path(), ignored);
    if (auto written = platform::FileManager::writeAtomically(locations_.file, root.toXml()); !written) {
        log("Cannot save the account list: " + written.error().message, platform::LogLevel::warning);
        return refusal(AccountStoreErrorCode::notSaved, written.error().message);
    }
    return {};
}

std::string AccountStore::unusedColor() const {
    // Returns the first palette colour no account uses; when all are used, picks by the current
    // count.
    for (const auto color : palette())
        if (std::none_of(accounts_.begin(), accounts_.end(), [&](const Account& a) { return a.color == color; }))
            return std::string(color);
    return std::string(palette()[accounts_.size() % palette().size()]);
}

std::string AccountStore::newId() const {
    std::random_device random;
    std::uniform_int_distribution<int> digit(0, 15);
    for (;;) {
        std::string id;
        for (std::size_t i = 0; i < kGeneratedIdLength; ++i) id += "0123456789abcdef"[digit(random)];
        // Never an id the list has, nor one whose folders are still there (an account of a list
        // that was refused, a removal that could not finish).
        std::error_code error;
        const AccountFolders taken = folders(id);
        // parent_path of each folder is the account's own folder under the accounts folder, so the
        // id is kept only when neither folder exists.
        if (!account(id) && !fs::exists(taken.websiteData.parent_path(), error) &&
            !fs::exists(taken.cache.parent_path(), error))
            return id;
    }
}

platform::Expected<Account> AccountStore::add(std::string_view name) {
    auto checked = checkedName(name);
    if (!checked) return platform::failure(checked.error());
    // The name is checked before the count, so an invalid name is reported even when the list is
    // full.
    if (accounts_.size() >= maxAccounts)
        return refusal(AccountStoreErrorCode::tooManyAccounts,
                       "The program keeps at most " + std::to_string(maxAccounts) + " accounts");
    Account added{newId(), *checked, unusedColor(), initialOf(*checked)};
    auto accounts = accounts_;
    accounts.push_back(added);
    if (auto saved = save(accounts, shownId_); !saved) return platform::failure(saved.error());
    accounts_ = std::move(accounts);
    log("Added the account " + added.id);
    accountsChanged_.emit();
    return added;
}

platform::Expected<void> AccountStore::rename(std::string_view id, std::string_view name) {
    auto checked = checkedName(name);
    if (!checked) return platform::failure(checked.error());
    const Account* found = account(id);
    if (!found) return refusal(AccountStoreErrorCode::unknownAccount, "No account has the id " + std::string(id));
    // An unchanged name saves nothing and notifies no one.
    if (found->name == *checked) return {};
    auto accounts = accounts_;
    // The copy has the same order as accounts_, so the offset of `found` in accounts_ indexes it.
    Account& renamed = accounts[static_cast<std::size_t>(found - accounts_.data())];
    // An initial the user did not choose follows the name.
    if (renamed.initial == initialOf(renamed.name)) renamed.initial = initialOf(*checked);
    renamed.name = *checked;
    if (auto saved = save(accounts, shownId_); !saved) return saved;
    accounts_ = std::move(accounts);
    accountsChanged_.emit();
    return {};
}

platform::Expected<void> AccountStore::setColor(std::string_view id, std::string_view color) {
    const auto normalized = normalizedColor(color);
    if (!normalized) return refusal(AccountStoreErrorCode::invalidColor, "A colour is #rrggbb, not " + std::string(color));
    const Account* found = account(id);
    if (!found) return refusal(AccountStoreErrorCode::unknownAccount, "No account has the id " + std::string(id));
    if (found->color == *normalized) return {};
    auto accounts = accounts_;
    accounts[static_cast<std::size_t>(found - accounts_.data())].color = *normalized;
    if (auto saved = save(accounts, shownId_); !saved) return saved;
    accounts_ = std::move(accounts);
    accountsChanged_.emit();
    return {};
}

platform::Expected<void> AccountStore::move(std::string_view id, std::size_t index) {
    const Account* found = account(id);
    if (!found) return refusal(AccountStoreErrorCode::unknownAccount, "No account has the id " + std::string(id));
    const auto from = static_cast<std::size_t>(found - accounts_.data());
    // An index past the end moves the account to the last place.
    const std::size_t to = std::min(index, accounts_.size() - 1);
    if (from == to) return {};
    auto accounts = accounts_;
    // Example: [A,B,C,D] moving A to 2 rotates A past B and C into [B,C,A,D]; moving D to 0 gives
    // [D,A,B,C].
    if (from < to)
        std::rotate(accounts.begin() + long(from), accounts.begin() + long(from) + 1, accounts.begin() + long(to) + 1);
    else
        std::rotate(accounts.begin() + long(to), accounts.begin() + long(from), accounts.begin() + long(from) + 1);
    if (auto saved = save(accounts, shownId_); !saved) return saved;
    accounts_ = std::move(accounts);
    accountsChanged_.emit();
    return {};
}

platform::Expected<void> AccountStore::show(std::string_view id) {
    if (!account(id)) return refusal(AccountStoreErrorCode::unknownAccount, "No account has the id " + std::string(id));
    // Compared with shown(), so a shownId_ that names no account is still corrected and saved.
    if (shown().id == id) return {};
    if (auto saved = save(accounts_, std::string(id)); !saved) return saved;
    shownId_ = std::string(id);
    shownChanged_.emit();
    return {};
}

platform::Expected<AccountStore::Removal> AccountStore::prepareRemoval(std::string_view id) const {
    const Account* found = account(id);
    if (!found) return refusal(AccountStoreErrorCode::unknownAccount, "No account has the id " + std::string(id));
    if (id == firstAccountId)
        return refusal(AccountStoreErrorCode::firstAccountStays,
                       "The first account is not removed: its data is the program's own");
    // The folders are the account's whole folders under each root, not only the WebsiteData and
    // WebKit inside them.
    return Removal{*found, {locations_.dataRoot / kAccountsFolder / found->id, locations_.cacheRoot / kAccountsFolder / found->id}};
}

platform::Expected<void> AccountStore::remove(const Removal& confirmed) {
    // What is deleted is worked out again from the list, never taken from the caller's hands.
    auto current = prepareRemoval(confirmed.account.id);
    if (!current) return platform::failure(current.error());
    // Any change to the account, such as a rename or a new colour since prepareRemoval, refuses
    // the removal.
    if (current->account != confirmed.account || current->deletedFolders != confirmed.deletedFolders)
        return refusal(AccountStoreErrorCode::staleRemoval,
                       "The account " + confirmed.account.id + " changed after its removal was asked; nothing was removed");
    const auto index = static_cast<std::size_t>(account(confirmed.account.id) - accounts_.data());
    auto accounts = accounts_;
    accounts.erase(accounts.begin() + long(index));
    std::string shownId = shownId_;
    // The shown account moves to the one before the removed one, or to the new first when the
    // first in the list was removed: with [A,B,C], removing shown B shows A and removing shown A
    // shows B.
    if (shownId == confirmed.account.id) shownId = accounts[index > 0 ? index - 1 : 0].id;
    // The list first: an account whose folders are half deleted is never listed again.
    if (auto saved = save(accounts, shownId); !saved) return saved;
    // Computed before shownId_ is replaced, so shownChanged_ is only emitted when the shown
    // account changed.
    const bool shownMoved = shownId != shownId_;
    accounts_ = std::move(accounts);
    shownId_ = std::move(shownId);
    log("Removed the account " + confirmed.account.id);
    accountsChanged_.emit();
    if (shownMoved) shownChanged_.emit();

    platform::Expected<void> outcome;
    const fs::path roots[] = {locations_.dataRoot / kAccountsFolder, locations_.cacheRoot / kAccountsFolder};
    // roots lists data then cache, the order prepareRemoval gives the folders; each is tried even
    // after a failure, each failure is logged and the first one is returned.
    for (std::size_t i = 0; i < current->deletedFolders.size(); ++i) {
        auto deleted = deleteFolder(roots[i], current->deletedFolders[i]);
        if (!deleted) {
            log(deleted.error().message, platform::LogLevel::warning);
            if (outcome) outcome = deleted;
        }
    }
    return outcome;
}

platform::Expected<void> AccountStore::deleteFolder(const fs::path& root, const fs::path& folder) const {
    const auto refuse = [&](const std::string& why) {
        return refusal(AccountStoreErrorCode::folderRefused, "The folder " + folder.string() + " was not deleted: " + why);
    };
    // Its name is an id of the list's own form, directly in the accounts folder.
    const std::string name = folder.filename().string();
    // Only a direct child of the given root, named by a generated id, is accepted; the first
    // account's id never is.
    if (folder.parent_path() != root || !isValidId(name) || name == firstAccountId)
        return refuse("it is not an account's folder");
    std::error_code error;
    const auto status = fs::symlink_status(folder, error);
    // A folder never made counts as deleted, so removing an account that was never opened
    // succeeds.
    if (status.type() == fs::file_type::not_found) return {};
    if (error) return refuse(error.message());
    // symlink_status does not follow the link, so a link is refused rather than followed to its
    // target.
    if (status.type() == fs::file_type::symlink) return refuse("it is a link");
    if (status.type() != fs::file_type::directory) return refuse("it is not a folder");
    // Wherever the links on the way lead, it holds nothing of the first account's, of the store,
    // nor a root itself.
    const fs::path real = canonicalOrLexical(folder);
    for (const fs::path& kept : {locations_.firstAccount.websiteData, locations_.firstAccount.cache, locations_.file,
                                 locations_.dataRoot, locations_.cacheRoot}) {
        // Checks both the resolved and the lexical paths, so a link on the way cannot hide a kept
        // path inside the folder.
        if (isWithin(canonicalOrLexical(kept), real) || isWithin(kept.lexically_normal(), folder.lexically_normal()))
            return refuse("it holds " + kept.string());
    }
    // Nor does it lie in the first account's folders.
    for (const fs::path& kept : {locations_.firstAccount.websiteData, locations_.firstAccount.cache})
        if (isWithin(real, canonicalOrLexical(kept))) return refuse("it lies in " + kept.string());
    // Reached only after every check above; the error it reports is passed on as a refusal.
    fs::remove_all(folder, error);
    if (error) return refuse(error.message());
    return {};
}

}  // namespace parlivo
