/*
 * Builds the title and the message for an address that cannot be opened: the localized text, a
 * blank line, then the address unchanged.
 */
#include "app/shell/OpenFailure.h"

#include "platform/foundation/Localized.h"

namespace parlivo {

OpenFailureText openFailureText(const std::string& address) {
    return {platform::localized("CANNOT_OPEN_ADDRESS_TITLE", "The address could not be opened"),
            platform::localized("CANNOT_OPEN_ADDRESS_MESSAGE",
                                "No program on this computer is set up to open this address:") +
                "\n\n" + address};
}

}  // namespace parlivo
