// Loads an account list holding any bytes. The store must either read it or refuse it as a whole,
// and either way hold a list the program can use: the first account in it, every id of an id's
// form and given once, every name a name, the shown account one of them. A change must then be
// saved as a list a new store reads the same.
#include "app/accounts/AccountStore.h"

#include <glib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "tests/fuzz/FuzzScratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace fs = std::filesystem;
    fuzzsupport::silenceLogs();
    const fs::path& folder = fuzzsupport::emptiedScratchFolder("account-store-fuzz");
    const parlivo::AccountStore::Locations locations{
        folder / "Accounts.plist", folder, folder / "cache", {folder / "WebsiteData", folder / "cache" / "WebKit"}};
    {
        std::ofstream out(locations.file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    parlivo::AccountStore store(locations);
    std::set<std::string> ids;
    for (const auto& account : store.accounts()) {
        if (!parlivo::AccountStore::isValidId(account.id) || !ids.insert(account.id).second) std::abort();
        const auto name = parlivo::AccountStore::checkedName(account.name);
        if (!name || *name != account.name || account.color.size() != 7 || account.initial.empty()) std::abort();
    }
    if (!ids.contains(std::string(parlivo::AccountStore::firstAccountId)) || !store.account(store.shown().id)) std::abort();
    if (store.loadError() && fs::exists(locations.file)) std::abort();  // refused: moved aside

    if (!store.rename(std::string(parlivo::AccountStore::firstAccountId), "Fuzzed")) std::abort();
    const parlivo::AccountStore again(locations);
    if (again.loadError() || again.accounts() != store.accounts() || again.shown().id != store.shown().id) std::abort();
    return 0;
}
