#pragma once

#include <memory>
#include <vector>

#include "app/config/DynamicData.h"

namespace parlivo {

// The program's one configuration, downloaded for every page: each page asks for it when it
// starts or reloads (request), and every page that asked while a download runs is answered by
// that download, so pages that start together (one per account) share one download. A page that
// asks again before its answer came (its own reload) starts the download anew, as a single page
// always has. Main thread only.
class SharedConfiguration : public DynamicDataDelegate, public std::enable_shared_from_this<SharedConfiguration> {
public:
    // `configuration` outlives this object.
    static std::shared_ptr<SharedConfiguration> create(DynamicData& configuration);

    DynamicData& configuration() const { return configuration_; }

    // `page` wants a fresh configuration: its handleConfigurationResult runs once it is there or
    // has finally failed.
    void request(std::weak_ptr<DynamicDataDelegate> page);
    // `page` starts (an account added later): the configuration the other pages got, if the last
    // download brought one and none runs, is its answer (on a later turn, as a download's
    // would be); otherwise as request().
    void requestAtStart(std::weak_ptr<DynamicDataDelegate> page);
    // `page` no longer waits (it closed).
    void cancel(const DynamicDataDelegate* page);
    bool isWaiting(const DynamicDataDelegate* page) const;

    void handleConfigurationResult(bool success) override;

private:
    explicit SharedConfiguration(DynamicData& configuration) : configuration_(configuration) {}
    void startDownload();

    DynamicData& configuration_;
    std::vector<std::weak_ptr<DynamicDataDelegate>> waiting_;
    bool downloading_ = false;
    bool lastSucceeded_ = false;
};

}  // namespace parlivo
