#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/SystemInfo.h"
#include "app/settings/Keys.h"
#include "app/settings/Settings.h"

namespace parlivo {

// The MAC address of the interface standing for "en0", or none.
std::optional<std::vector<uint8_t>> copyEn0MACAddress(const platform::SystemInfo& system = platform::SystemInfo());

// Which installation and which machine this is, for support mails and the page (`wqPlatform`):
// ten text values, and the same as JSON text. Keeps a random installation identifier and a
// launch counter in the user defaults. The start makes the program's one (which counts its
// launch) and hands it to the page, the HTML panel and the support mails.
class WQDiagnosis {
public:
    static constexpr int64_t kSerialBlocks = 5;
    static constexpr int64_t kSerialBlockLength = 5;
    static constexpr std::string_view LaunchNumberKey = keys::diagnosisLaunchNumber;
    static constexpr std::string_view UUIDKey = keys::diagnosisUUID;

    // Counts a launch in the settings of `defaults`.
    WQDiagnosis(platform::UserDefaults& defaults, const platform::Bundle& bundle, platform::SystemInfo system);
    virtual ~WQDiagnosis() = default;

    // The installation's identifier: an upper-case UUID, made and stored on first use.
    virtual std::string diagnosisIdentifier();
    // The ten entries in the order they are put in (keys "Id", "Version", "BundleId",
    // "DeviceId", "DeviceIdSerial", "MacAddress", "DeviceName", "SystemVersion", "Platform",
    // "Locale").
    virtual std::vector<std::pair<std::string, std::string>> systemInfo();
    // The entries as pretty-printed JSON, each text a literal of the page scripts' escaper; "{}"
    // when a value is no UTF-8 text.
    virtual std::string systemInfoJSON();

private:
    Settings settings_;
    const platform::Bundle& bundle_;
    platform::SystemInfo system_;
};

}  // namespace parlivo
