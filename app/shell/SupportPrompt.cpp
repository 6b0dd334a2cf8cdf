#include "app/shell/SupportPrompt.h"

#include "app/shell/ApplicationHost.h"
#include "app/shell/OpenFailure.h"
#include "app/shell/SupportAlertResponse.h"

namespace parlivo {

void SupportPrompt::show() {
    host_.presentSupportAlert([this, alive = std::weak_ptr<bool>(alive_)](int response) {
        if (!alive.lock()) return;
        handleSupportAlertResponse(response, configuration_, diagnosis_,
                                   [this](const std::string& address) { couldNotOpenAddress(address); });
    });
}

void SupportPrompt::couldNotOpenAddress(const std::string& address) {
    const auto text = openFailureText(address);
    host_.showAlert(text.title, text.message);
}

}  // namespace parlivo
