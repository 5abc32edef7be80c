/*
 * Asks the configured model one small question that can only be answered properly with a tool
 * call, and turns the outcome into a verdict and a message for people. The request is
 * asynchronous, so a local event loop holds checkModel until the callback has filled the result.
 * The callback uses local variables by reference, so the function must not return before it has
 * run.
 */
#include "server/service/ModelCheck.h"

#include "server/service/ModelClient.h"

#include <QEventLoop>

namespace tarnbolt::server {

ModelCheck checkModel(const Config &config, std::chrono::milliseconds timeout)
{
    if (!config.hasModel()) {
        return {false, QStringLiteral("No model is configured: set \"model\" in the config file (its \"url\" and "
                                      "\"name\" or \"models\"), or TARNBOLT_LLM_URL and TARNBOLT_LLM_MODEL.")};
    }
    // Only the model behind "auto" is tried; models set for other choices may differ and are not
    // asked.
    const ModelEndpoint endpoint = config.endpoint(QStringLiteral("auto"));
    const QString where = QStringLiteral("%1 at %2").arg(endpoint.model, endpoint.url.toString());

    const Json messages = Json::array({
        Json{{"role", "system"}, {"content", "You are a test. Answer only by calling the tool you are given."}},
        Json{{"role", "user"}, {"content", "Call the report_ready tool with ready set to true."}},
    });
    const Json tools = Json::array({Json{
        {"type", "function"},
        {"function",
         Json{{"name", "report_ready"},
              {"description", "Reports that the model is ready."},
              {"parameters", Json{{"type", "object"},
                                  {"properties", Json{{"ready", Json{{"type", "boolean"}}}}},
                                  {"required", Json::array({"ready"})}}}}},
    }});

    ModelCheck result;
    QEventLoop loop;
    ModelClient client;
    bool over = false;
    client.complete(
        endpoint, messages, tools, [](const QString &) {},
        [&](std::optional<ModelTurn> turn, std::optional<ModelFailure> failure) {
            over = true;
            if (failure) {
                // Status 0 is taken as no HTTP answer at all, so the message speaks of reaching
                // the server and gives no code.
                if (failure->status == 0)
                    result.message = QStringLiteral("Cannot reach the model server at %1: %2")
                                         .arg(endpoint.url.toString(), failure->message);
                else if (failure->status == 401 || failure->status == 403)
                    result.message = QStringLiteral("The model server at %1 refused the key (HTTP %2): %3")
                                         .arg(endpoint.url.toString())
                                         .arg(failure->status)
                                         .arg(failure->message);
                else
                    result.message = QStringLiteral("The model server answered HTTP %1 for %2: %3")
                                         .arg(failure->status)
                                         .arg(where, failure->message);
            } else if (turn && !turn->calls.isEmpty()) {
                // Any tool call counts: neither its name nor its arguments are compared with what
                // was asked. The other branches leave canServe alone.
                result.canServe = true;
                result.message = QStringLiteral("The model can serve: %1 answered with a tool call (%2).")
                                     .arg(where, turn->calls.constFirst().name);
            } else {
                result.message = QStringLiteral("The model %1 answered without a tool call, so it cannot carry out "
                                                "requests: pick a model (or a server setting) with tool calling.")
                                     .arg(where);
            }
            loop.quit();
        },
        timeout);
    // If the callback ran inside complete(), its quit() came before the loop started and had no
    // effect, so exec() would wait with nothing left to end it.
    if (!over)
        loop.exec();
    return result;
}

} // namespace tarnbolt::server
