#pragma once

#include <memory>
#include <string>

namespace parlivo {

class ApplicationHost;
class DynamicData;
class WQDiagnosis;

// The "Need help?" prompt: shown through the host (over the key window when there is one, else
// on its own), and its answer carried out (the FAQ page, a support mail). An address no program
// opens is told to the user the same way for both. The application delegate makes it, and the
// settings model's showSupportAlert reaches it through the delegate. Main thread only.
class SupportPrompt {
public:
    // The host, the program's configuration (the FAQ address) and its diagnosis (the support
    // mail's system information) outlive the prompt.
    SupportPrompt(ApplicationHost& host, DynamicData& configuration, WQDiagnosis& diagnosis)
        : host_(host), configuration_(configuration), diagnosis_(diagnosis) {}
    SupportPrompt(const SupportPrompt&) = delete;
    SupportPrompt& operator=(const SupportPrompt&) = delete;

    void show();
    // Tells the user that no program took `address` (a web page, a mail address), naming it.
    void couldNotOpenAddress(const std::string& address);

private:
    ApplicationHost& host_;
    DynamicData& configuration_;
    WQDiagnosis& diagnosis_;
    // An answer after the prompt went reaches nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace parlivo
