/*
 * Turns passwords into salted PBKDF2 records and checks typed passwords against them, keeping the
 * records in the settings under a per-name key. setPassword and checkPassword read what they need
 * on the calling thread, hash on the global work queue, then go back to the main queue to write
 * the settings and run the completion, so every answer comes later, never inline. The password is
 * moved into a shared Secret that wipes it when its last copy goes, and the worker drops its copy
 * right after hashing. A per-name generation count makes the newest setPassword win, and
 * checkPassword rewrites a legacy digest only while the stored record is still the one it checked.
 */
#include "app/privacy/WQPasswordHandler.h"

#include <charconv>
#include <map>
#include <memory>

#include "kit/DebugPrint.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/WorkQueue.h"
#include "app/settings/Keys.h"
#include "app/settings/Settings.h"
#include "platform/system/Crypto.h"

namespace parlivo {

namespace {

using platform::Crypto;

void log(std::string_view message) { tovak::debugPrint(WQPasswordHandler::kClassName, message); }

// Only digits and lower-case a to f count, so bytesFromHex and isLegacyDigest both refuse
// upper-case text; -1 marks anything else.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Lower-case hexadecimal only: the form this store writes.
std::optional<std::vector<std::uint8_t>> bytesFromHex(std::string_view hex) {
    // An odd length cannot make whole bytes, and checking it first keeps hex[i + 1] inside the
    // text.
    if (hex.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = hexValue(hex[i]), low = hexValue(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // Two digits make one byte, high digit first: "a5" gives 10 << 4 | 5 = 165.
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return bytes;
}

// The newest setPassword per name: an older one finishing later must not overwrite it.
std::map<std::string, std::uint64_t, std::less<>>& setGenerations() {
    // It is created once and kept for the whole process; setPassword bumps it and its main-queue
    // answer reads it, both on the main thread.
    static auto* generations = new std::map<std::string, std::uint64_t, std::less<>>();
    return *generations;
}

// The password travels to the worker in this holder, which wipes it when the last copy goes.
struct Secret {
    std::string text;
    explicit Secret(std::string value) : text(std::move(value)) {}
    // The text is wiped when the last shared copy of the holder is destroyed, whichever thread
    // that happens on.
    ~Secret() { Crypto::cleanse(text); }
};

}  // namespace

std::string WQPasswordHandler::key(std::string_view name) {
    return std::string(keys::passwordHandlerPrefix) + std::string(name);
}

bool WQPasswordHandler::hasPassword(const Settings& settings, std::string_view name) {
    return settings.passwordRecord(name).get().has_value();
}

std::optional<std::string> WQPasswordHandler::makeRecord(std::string_view password, std::uint32_t iterations) {
    // Each call draws a fresh salt, so the same password stored twice gives different records;
    // without random bytes there is no record at all.
    auto salt = Crypto::randomBytes(saltLength);
    if (!salt) return std::nullopt;
    auto derived = Crypto::pbkdf2HmacSha256(password, *salt, iterations, keyLength);
    if (!derived) return std::nullopt;
    std::string record(scheme);
    record += '$';
    record += std::to_string(iterations);
    record += '$';
    record += Crypto::hexString(*salt);
    record += '$';
    record += Crypto::hexString(*derived);
    return record;
}

std::optional<WQPasswordHandler::Record> WQPasswordHandler::parseRecord(std::string_view text) {
    // scheme $ iterations $ salt $ key, nothing more and nothing less.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // At most five pieces are split off: a fifth means an extra '$' and is refused below without
    // scanning further. "pbkdf2-sha256$600000$<salt>$<key>" gives exactly four.
    while (parts.size() < 5) {
        const auto at = text.find('$', start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    if (parts.size() != 4 || parts[0] != scheme) return std::nullopt;

    Record record;
    const auto& digits = parts[1];
    // This allows up to ten digits with no leading zero; from_chars then refuses values beyond
    // uint32 ("4294967296" is out of range) and any trailing non-digit.
    if (digits.empty() || digits.size() > 10 || digits.front() == '0') return std::nullopt;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), record.iterations);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    if (record.iterations == 0 || record.iterations > maximumIterations) return std::nullopt;

    auto salt = bytesFromHex(parts[2]);
    auto derived = bytesFromHex(parts[3]);
    // The salt must be 8 to 64 bytes and the key exactly keyLength, so verify compares two keys of
    // equal length.
    if (!salt || salt->size() < 8 || salt->size() > 64) return std::nullopt;
    if (!derived || derived->size() != keyLength) return std::nullopt;
    record.salt = std::move(*salt);
    record.derivedKey = std::move(*derived);
    return record;
}

bool WQPasswordHandler::isLegacyDigest(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (hexValue(c) < 0) return false;
    return true;
}

WQPasswordHandler::Verdict WQPasswordHandler::verify(std::string_view password, std::string_view record) {
    if (password.empty()) return Verdict::noMatch;
    // This check comes before parsing; a salted record contains '$', so it is never 64 hex digits
    // and the two forms cannot be confused.
    if (isLegacyDigest(record))
        return Crypto::constantTimeEquals(Crypto::sha256Hex(password), record) ? Verdict::matchWithLegacyDigest
                                                                               : Verdict::noMatch;
    auto parsed = parseRecord(record);
    if (!parsed) return Verdict::noMatch;
    auto derived = Crypto::pbkdf2HmacSha256(password, parsed->salt, parsed->iterations, keyLength);
    if (!derived) return Verdict::noMatch;
    // Both keys are viewed as raw bytes, so constantTimeEquals compares them without building new
    // strings.
    const std::string_view fresh(reinterpret_cast<const char*>(derived->data()), derived->size());
    const std::string_view stored(reinterpret_cast<const char*>(parsed->derivedKey.data()), parsed->derivedKey.size());
    return Crypto::constantTimeEquals(fresh, stored) ? Verdict::match : Verdict::noMatch;
}

void WQPasswordHandler::setPassword(Settings& settings, std::string password, std::string name,
                                    std::function<void(bool)> completion) {
    // The generation is taken before the empty check, so an empty call also outdates any older set
    // still hashing.
    const std::uint64_t generation = ++setGenerations()[name];
    if (password.empty()) {
        // No password is no protection: nothing is stored (and an older set still in flight no
        // longer counts either: the newest call decides, and it stored nothing).
        platform::MainQueue::async([completion = std::move(completion)] {
            if (completion) completion(false);
        });
        return;
    }
    auto secret = std::make_shared<Secret>(std::move(password));
    platform::WorkQueue::global().async([&settings, secret, name = std::move(name), generation,
                                         completion = std::move(completion)]() mutable {
        auto record = makeRecord(secret->text);
        // The worker drops its copy as soon as hashing is done, so it does not carry the password
        // through the hop to the main queue.
        secret.reset();
        platform::MainQueue::async([&settings, record = std::move(record), name = std::move(name), generation,
                                    completion = std::move(completion)] {
            // If call A (generation 1) and then call B (2) are made and A finishes last, the map
            // holds 2, so A stores nothing and answers false.
            const bool current = setGenerations()[name] == generation;
            const bool stored = record && current;
            if (stored) {
                settings.passwordRecord(name).set(*record);
            } else if (!record) {
                platform::systemLog("Could not make a password record: no random bytes", platform::LogLevel::error);
            }
            if (completion) completion(stored);
        });
    });
}

void WQPasswordHandler::checkPassword(Settings& settings, std::string password, std::string name,
                                      std::function<void(bool)> completion) {
    auto stored = settings.passwordRecord(name).get();
    // The empty text opens nothing, even against a record an earlier version made of it.
    if (!stored || password.empty()) {
        // On this path no Secret holds the password, so it is wiped here.
        Crypto::cleanse(password);
        platform::MainQueue::async([completion = std::move(completion)] {
            if (completion) completion(false);
        });
        return;
    }
    auto secret = std::make_shared<Secret>(std::move(password));
    platform::WorkQueue::global().async([&settings, secret, record = std::move(*stored), name = std::move(name),
                                         completion = std::move(completion)]() mutable {
        const Verdict verdict = verify(secret->text, record);
        std::optional<std::string> upgraded;
        // Only a legacy match is hashed again, on the worker, while the plain password is still at
        // hand.
        if (verdict == Verdict::matchWithLegacyDigest) upgraded = makeRecord(secret->text);
        secret.reset();
        platform::MainQueue::async([&settings, verdict, record = std::move(record), upgraded = std::move(upgraded),
                                    name = std::move(name), completion = std::move(completion)] {
            // The old digest goes only if nobody stored another record while we hashed.
            const auto stored = settings.passwordRecord(name);
            // When makeRecord found no random bytes, upgraded is empty: the digest stays and the
            // answer is still a match.
            if (upgraded && stored.get() == record) {
                stored.set(*upgraded);
                log("Replaced an unsalted password digest with a salted record");
            }
            // Both match verdicts answer true; only noMatch answers false.
            if (completion) completion(verdict != Verdict::noMatch);
        });
    });
}

}  // namespace parlivo
