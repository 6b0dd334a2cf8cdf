/*
 * Collects facts that identify the installation and the machine, and renders them as JSON text for
 * the page. The constructor counts a launch in the settings. diagnosisIdentifier reads the stored
 * UUID or creates it. systemInfo gathers ten pairs from the bundle, the system information and the
 * settings, and systemInfoJSON formats them with the script escaper. A MAC address, when there is
 * one, feeds three entries: its hex form, its SHA-256 hex and a serial made from that hash.
 */
#include "app/config/WQDiagnosis.h"

#include <glib.h>

#include <cctype>

#include "kit/BaseConverter.h"
#include "kit/StringExtensions.h"
#include "platform/system/Crypto.h"

namespace parlivo {
namespace {

// The GLib string is newly allocated, so it is copied and then freed; upper-casing goes byte by
// byte, and the cast keeps toupper's argument in range.
std::string upperCaseUUID() {
    gchar* uuid = g_uuid_string_random();
    std::string text(uuid);
    g_free(uuid);
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::optional<std::vector<uint8_t>> copyEn0MACAddress(const platform::SystemInfo& system) {
    return system.primaryMACAddress();
}

WQDiagnosis::WQDiagnosis(platform::UserDefaults& defaults, const platform::Bundle& bundle, platform::SystemInfo system)
    : settings_(defaults), bundle_(bundle), system_(std::move(system)) {
    // Every construction adds one, so a second WQDiagnosis in the same run counts the launch
    // twice.
    settings_.diagnosisLaunchNumber.set(settings_.diagnosisLaunchNumber.get() + 1);
}

std::string WQDiagnosis::diagnosisIdentifier() {
    // Once the identifier is stored it is returned as it is, so it stays the same across launches.
    if (auto stored = settings_.diagnosisUUID.get()) return *stored;
    std::string uuid = upperCaseUUID();
    settings_.diagnosisUUID.set(uuid);
    return uuid;
}

std::vector<std::pair<std::string, std::string>> WQDiagnosis::systemInfo() {
    const std::string version = bundle_.infoString("CFBundleVersion").value_or("0");
    std::string bundleId = bundle_.bundleIdentifier();
    if (bundleId.empty()) bundleId = "net.vantreo.Unknown";

    // Without a MAC address all three device entries stay "unknown"; none of them is derived from
    // another source.
    std::string macAddress = "unknown", deviceId = "unknown", deviceIdSerial = "unknown";
    if (auto mac = copyEn0MACAddress(system_)) {
        macAddress = platform::Crypto::hexString(*mac);
        deviceId = platform::Crypto::sha256Hex(*mac);
        // The hash's hex digits go through hexToAlphabet and then to toSerial with 5 blocks of 5.
        deviceIdSerial = tovak::toSerial(tovak::BaseConverter::hexToAlphabet(deviceId), int(kSerialBlocks),
                                         int(kSerialBlockLength));
    }
    const auto os = system_.operatingSystemVersion();
    // Major 14, minor 2 and patch 1 give "14.2.1"; parts that are zero are kept.
    const std::string systemVersion =
        std::to_string(os.major) + "." + std::to_string(os.minor) + "." + std::to_string(os.patch);

    // The first call on a fresh installation stores a new UUID here as a side effect.
    return {{"Id", diagnosisIdentifier()},
            {"Version", version},
            {"BundleId", bundleId},
            {"DeviceId", deviceId},
            {"DeviceIdSerial", deviceIdSerial},
            {"MacAddress", macAddress},
            {"DeviceName", system_.hardwareModel()},
            {"SystemVersion", systemVersion},
            {"Platform", system_.operatingSystemName()},
            {"Locale", platform::SystemInfo::currentLocaleIdentifier()}};
}

// Validation runs before any output, so the result is either every entry or "{}", never a partial
// set.
std::string WQDiagnosis::systemInfoJSON() {
    const auto entries = systemInfo();
    // Values read from files may hold bytes that are no text: such a set is not told at all.
    for (const auto& [key, value] : entries)
        if (!g_utf8_validate_len(value.data(), value.size(), nullptr)) return "{}";
    // The text goes into page scripts (`wqPlatform`): keys and values are written by the
    // scripts' one escaper, whose literals are JSON strings as well.
    std::string json = "{\n";
    for (size_t i = 0; i < entries.size(); ++i) {
        json += "  " + tovak::javascriptStringLiteral(entries[i].first) + " : " +
                tovak::javascriptStringLiteral(entries[i].second);
        // A comma follows every entry but the last, so ten entries give ten lines and nine of them
        // end with a comma.
        json += i + 1 < entries.size() ? ",\n" : "\n";
    }
    return json + "}";
}

}  // namespace parlivo
