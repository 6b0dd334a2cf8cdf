/*
 * Implements the connection-error screen and its support mail. The hidden ErrorScreen class loads
 * the widget tree from the interface file, labels and wires the two buttons, and refills its texts
 * from the configuration's last error each time the view is mapped. The static helpers choose the
 * body text from the URL error code and build the support mail's report from the client's
 * errorDescription and error fields. Those fields are read at the moment of each call, so the
 * screen and the mail show whatever failure was stored last.
 */
#include "app/config/DynamicDataErrorViewController.h"

#include <gtkmm/button.h>
#include <gtkmm/container.h>
#include <gtkmm/label.h>

#include "kit/WQApplicationInfo.h"
#include "app/config/DynamicData.h"
#include "app/config/WQSendMail.h"
#include "app/controls/InterfaceFile.h"
#include "platform/foundation/Localized.h"
#include "app/settings/Keys.h"

namespace parlivo {

namespace {

// The wording travels with each key as the translators' comment; the table holds the text.
std::string text(const char* key) { return platform::localizedComment(key, ""); }

// A string as an optional value prints it: quoted, with quotes, backslashes and line breaks escaped.
std::string printedOptional(const std::optional<std::string>& value) {
    // An absent value prints "nil". A present value is wrapped, so `say "hi"` prints as
    // `Optional("say \"hi\"")`.
    if (!value) return "nil";
    std::string quoted = "Optional(\"";
    for (char c : *value) {
        switch (c) {
        case '"': quoted += "\\\""; break;
        case '\\': quoted += "\\\\"; break;
        case '\n': quoted += "\\n"; break;
        case '\r': quoted += "\\r"; break;
        case '\t': quoted += "\\t"; break;
        // Every other byte is copied unchanged, multi-byte UTF-8 sequences included, and control
        // characters other than these three stay raw.
        default: quoted += c;
        }
    }
    return quoted + "\")";
}

class ErrorScreen : public DynamicDataErrorViewController {
public:
    // The members are initialised in declaration order, so file_ is loaded before the outlet
    // pointers are looked up in it by name.
    ErrorScreen(DynamicData& configuration, WQDiagnosis& diagnosis)
        : configuration_(configuration),
          diagnosis_(diagnosis),
          file_(InterfaceFile::load("DynamicDataErrorView")),
          view_(file_.outlet<Gtk::Widget>("errorView")),
          errorHeaderTextField_(file_.outlet<Gtk::Label>("errorHeaderTextField")),
          errorBodyTextField_(file_.outlet<Gtk::Label>("errorBodyTextField")),
          tryAgainButton_(file_.outlet<Gtk::Button>("tryAgainButton")),
          supportButton_(file_.outlet<Gtk::Button>("supportButton")) {
        tryAgainButton_->set_label(text("DYNAMIC_DATA_ERROR_TRY_AGAIN"));
        supportButton_->set_label(text("DYNAMIC_DATA_ERROR_CONTACT_SUPPORT"));
        // Each connection is kept so the destructor can cut it, because the lambdas capture
        // `this`.
        connections_.push_back(tryAgainButton_->signal_clicked().connect([this] { tryAgainButtonClicked(); }));
        connections_.push_back(supportButton_->signal_clicked().connect(
            [this] { sendConnectionProblemMail(configuration_, diagnosis_); }));
        // Mapping is the view's "will appear": the texts follow the latest failure every time.
        connections_.push_back(view_->signal_map().connect([this] { updateErrorTexts(); }));
        // The texts are filled once here so the labels are set even before the view is first
        // mapped.
        updateErrorTexts();
    }

    // The signals are disconnected first so that unparenting the view cannot fire a handler on a
    // half-destroyed object.
    ~ErrorScreen() override {
        // The host may still hold the view: it must not call back into a gone controller.
        for (auto& connection : connections_) connection.disconnect();
        // The reference dynamic_cast throws std::bad_cast if the parent is not a Gtk::Container.
        if (auto* parent = view_->get_parent()) dynamic_cast<Gtk::Container&>(*parent).remove(*view_);
    }

    Gtk::Widget& view() override { return *view_; }
    void setTryAgainAction(std::function<void()> action) override { tryAgainAction_ = std::move(action); }

    void updateErrorTexts() override {
        errorHeaderTextField_->set_text(headerText());
        // The body text depends only on the error object; the errorDescription code appears only
        // in the support mail.
        errorBodyTextField_->set_text(bodyText(configuration_.error));
    }

private:
    void tryAgainButtonClicked() {
        if (tryAgainAction_) tryAgainAction_();
    }

    DynamicData& configuration_;
    WQDiagnosis& diagnosis_;
    InterfaceFile file_;  // holds the widget tree while no container does
    Gtk::Widget* view_;
    Gtk::Label* errorHeaderTextField_;
    Gtk::Label* errorBodyTextField_;
    Gtk::Button* tryAgainButton_;
    Gtk::Button* supportButton_;
    std::function<void()> tryAgainAction_;
    std::vector<sigc::connection> connections_;
};

}  // namespace

std::shared_ptr<DynamicDataErrorViewController> DynamicDataErrorViewController::create(DynamicData& configuration,
                                                                                       WQDiagnosis& diagnosis) {
    // Callers hold only the interface; ErrorScreen itself stays private to this file.
    return std::make_shared<ErrorScreen>(configuration, diagnosis);
}

std::string DynamicDataErrorViewController::headerText() { return text("DYNAMIC_DATA_ERROR_HEADER"); }

std::string DynamicDataErrorViewController::bodyText(const std::optional<platform::Error>& error) {
    const char* key = "DYNAMIC_DATA_ERROR_DEFAULT_BODY";
    // Only URL-domain errors with these two codes get their own text. Any other error, or none at
    // all, keeps the default body.
    if (error && error->domain == platform::URLErrorDomain) {
        if (error->code == platform::URLErrorCode::secureConnectionFailed)
            key = "DYNAMIC_DATA_ERROR_SSL_MAC_BODY";
        else if (error->code == platform::URLErrorCode::notConnectedToInternet)
            key = "DYNAMIC_DATA_ERROR_OFFLINE_MAC_BODY";
    }
    // The application name fills the chosen text's format placeholder.
    return platform::localizedFormat(text(key), {tovak::WQApplicationInfo::applicationName()});
}

std::string DynamicDataErrorViewController::errorReport(const std::optional<std::string>& errorDescription,
                                                        const std::optional<platform::Error>& error) {
    // For example, code "E12" with no error object gives `Optional("E12")`, then "\n---\n", then
    // `nil`.
    return printedOptional(errorDescription) + "\n---\n" +
           (error ? "Optional(" + error->description() + ")" : std::string("nil"));
}

void DynamicDataErrorViewController::sendConnectionProblemMail(const DynamicData& configuration,
                                                               WQDiagnosis& diagnosis) {
    // The mail object is a local, so it lives only for the duration of the compose-and-send call.
    WQSendMail mail(diagnosis);
    sendConnectionProblemMail(mail, configuration.errorDescription, configuration.error);
}

void DynamicDataErrorViewController::sendConnectionProblemMail(WQSendMail& mail,
                                                               const std::optional<std::string>& errorDescription,
                                                               const std::optional<platform::Error>& error) {
    const std::string subject = tovak::WQApplicationInfo::applicationName() + " connection problem";
    // The prompt comes first so the user writes above the separator, with the machine-readable
    // report below it.
    const std::string body = std::string(WQSendMail::personalMessagePrompt) + WQSendMail::errorSeparator +
                             errorReport(errorDescription, error);
    mail.composeSupportMail(std::string(constants::supportAddress), subject, false, body);
    // send() runs after composeSupportMail(), which has already filled in the address, subject and
    // body.
    mail.send();
}

}  // namespace parlivo
