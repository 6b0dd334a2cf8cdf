/*
 * Turns the session's asynchronous data task into a blocking call: the completion fills a promise,
 * and the calling thread waits on its future after running whileRunning.
 */
#include "tests/support/URLTask.h"

#include <future>

namespace testsupport {

TaskOutcome runTask(platform::URLSession& session, platform::URLRequest request,
                    const std::function<void()>& whileRunning) {
    std::promise<TaskOutcome> done;
    session.dataTask(std::move(request), [&done](platform::Expected<platform::URLResult> result) {
        if (result)
            done.set_value(TaskOutcome{std::move(result->data), std::move(result->response), std::nullopt});
        else
            done.set_value(TaskOutcome{std::nullopt, std::nullopt, result.error()});
    });
    if (whileRunning) whileRunning();
    // Blocks, with no time-out, until the completion has run.
    return done.get_future().get();
}

}  // namespace testsupport
