/*
 * Composes a support e-mail into three optional fields and hands it to the platform's e-mail
 * sharing service. The compose calls fill the fields and append the system information from the
 * supplied function. send needs all three fields and reports whether the compose window opened.
 */
#include "app/config/WQSendMail.h"

#include "app/config/WQDiagnosis.h"
#include "platform/system/SharingService.h"

namespace parlivo {

WQSendMail::WQSendMail(const platform::Bundle& bundle, std::function<std::string()> systemInfoJSON)
    : bundle_(bundle), systemInfoJSON_(std::move(systemInfoJSON)) {
    // The empty function is replaced, so a later compose never calls an empty std::function.
    if (!systemInfoJSON_) systemInfoJSON_ = [] { return std::string("{}"); };
}

WQSendMail::WQSendMail(WQDiagnosis& diagnosis, const platform::Bundle& bundle)
    : WQSendMail(bundle, [&diagnosis] { return diagnosis.systemInfoJSON(); }) {}

void WQSendMail::composeSupportMail(const std::string& address, const std::string& subject, bool useHelpSubject,
                                    const std::string& message) {
    const std::string applicationName = bundle_.infoString("CFBundleName").value_or(fallbackApplicationName);
    this->address = address;
    this->subject = useHelpSubject ? applicationName + helpSubjectSuffix : subject;
    // The function is called on every compose, so the information is taken when the mail is
    // composed.
    this->message = message + systemInfoSeparator + systemInfoJSON_();
}

void WQSendMail::composeErrorMail(const std::string& address, const std::string& subject, bool useHelpSubject,
                                  const std::optional<std::string>& message,
                                  const std::optional<platform::Error>& error) {
    const std::string report = error ? error->description() : noErrorReport;
    // The body goes through composeSupportMail, so the system information follows the error
    // report.
    const std::string body = message.value_or(personalMessagePrompt) + errorSeparator + report;
    composeSupportMail(address, subject, useHelpSubject, body);
}

bool WQSendMail::send() {
    if (!address || !subject || !message) return false;
    auto service = platform::SharingService::named(platform::SharingService::composeEmail);
    if (!service) return false;
    service->setRecipients({*address});
    service->setSubject(*subject);
    const std::vector<std::string> items{*message};
    // perform runs only after canPerform accepts the single text item.
    return service->canPerform(items) && service->perform(items);
}

}  // namespace parlivo
