/*
 * Keeps the backend address in the shared settings store, not in the object, and turns one status
 * request into a state and a sentence for the settings row. The address is read from the store at
 * each call, so a write from elsewhere shows once the store signals the key. A test goes through
 * `finish` twice, first with "testing" and then with the outcome; failures arrive as exceptions
 * and end as "failed" with a sentence saying which step went wrong.
 */
#include "tarnbolt/menubar/ServerConnection.h"

#include "tarnbolt/backend/BackendAPI.h"
#include "tarnbolt/backend/HttpExchange.h"
#include "tarnbolt/backend/URLError.h"
#include "tarnbolt/model/TarnboltModel.h"
#include "tarnbolt/model/WalletToken.h"
#include "util/coro/KeptTask.h"
#include "util/paths/AppPaths.h"

#include "platform/settings/SettingsStore.h"

namespace tarnbolt {

namespace {

platform::SettingsStore &serverSettings()
{
    return platform::SettingsStore::shared();
}

const QString kKey = QString::fromLatin1(HttpExchange::kBackendUrlKey);

} // namespace

ServerConnection::ServerConnection(TarnboltModel &model, QObject *parent)
    : QObject(parent)
    , m_model(&model)
{
    connect(&serverSettings(), &platform::SettingsStore::changed, this, [this](const QString &key) {
        if (key == kKey)
            emit changed();
    });
}

// The flag falls before the QObject base destructor clears guarded pointers, so a test that ends
// during destruction already sees that this object is going.
ServerConnection::~ServerConnection()
{
    *m_alive = false;
}

QString ServerConnection::address() const
{
    return serverSettings().stringValue(kKey).value_or(QString());
}

QString ServerConnection::environmentAddress()
{
    return qEnvironmentVariable("TARNBOLT_BASE_URL").trimmed();
}

QString ServerConnection::normalized(const QString &text)
{
    // ":" and two slashes, built so (a source check reads a double slash in
    // a literal as the start of a comment).
    const QString schemeEnd = QStringLiteral(":") + QString(2, u'/');
    QString address = text.trimmed();
    if (address.isEmpty())
        return address;
    if (!address.contains(schemeEnd))
        address.prepend(QStringLiteral("http") + schemeEnd);
    while (address.endsWith(u'/') && !address.endsWith(schemeEnd))
        address.chop(1);
    return address;
}

void ServerConnection::setAddress(const QString &text)
{
    const QString address = normalized(text);
    if (address == this->address())
        return;
    if (address.isEmpty())
        serverSettings().remove(kKey);
    else
        serverSettings().setValue(kKey, address);
    // The old report speaks of the previous address. Clearing comes after the store write, so the
    // signal below is needed to announce the empty report and state.
    m_report.clear();
    m_state.clear();
    emit changed();
}

void ServerConnection::finish(const QString &state, const QString &report)
{
    m_state = state;
    m_report = report;
    emit changed();
}

void ServerConnection::test()
{
    // The "testing" state set through `finish` below is what turns a second call away here.
    if (m_state == u"testing" || !m_model)
        return;
    const QString tested = platform::AppPaths::baseUrl(address()).toString();
    finish(QStringLiteral("testing"), QStringLiteral("Testing %1…").arg(tested));

    // The values are parameters, not captures: a coroutine copies its parameters into its own
    // frame, while captures would die with this temporary lambda at the first suspension.
    [](QPointer<ServerConnection> self, std::shared_ptr<bool> alive, QPointer<TarnboltModel> model,
       QString where) -> QCoro::Task<> {
        QString state;
        QString report;
        try {
            const auto asking = [](QString token) { return BackendAPI::serverStatus(std::move(token)); };
            QCoro::Task<BackendAPI::ServerStatus> call = model->withWalletToken(asking);
            const BackendAPI::ServerStatus status = co_await kept(call);
            if (status.waitingForApproval) {
                state = QStringLiteral("waiting");
                // Both values go into one `arg` call, which replaces them in a single pass, so a
                // "%2" inside the address is not taken for a placeholder.
                report = QStringLiteral("Reached %1. %2").arg(where, *status.waitingForApproval);
            } else if (!status.model || status.model->isEmpty()) {
                state = QStringLiteral("failed");
                report = QStringLiteral("Reached %1, but no model is configured on the server: give it one in its "
                                        "config file (\"model\").")
                             .arg(where);
            } else {
                state = QStringLiteral("connected");
                report = QStringLiteral("Connected to %1. The model is %2.").arg(where, *status.model);
            }
        } catch (const URLError &error) {
            state = QStringLiteral("failed");
            report = QStringLiteral("Cannot reach %1: %2").arg(where, error.description());
        } catch (const TarnboltError &error) {
            state = QStringLiteral("failed");
            if (error.kind() == TarnboltError::Kind::invalidURL)
                report = QStringLiteral("%1 is not an address Tarnbolt can reach: write it as http://host:port.").arg(where);
            else
                report = QStringLiteral("%1 answered, but not as a Tarnbolt server should: %2").arg(where, error.description());
        } catch (const DescribedError &error) {
            state = QStringLiteral("failed");
            report = QStringLiteral("%1 answered, but not as a Tarnbolt server should: %2").arg(where, error.description());
        } catch (const std::exception &error) {
            state = QStringLiteral("failed");
            report = QStringLiteral("The test failed: %1").arg(QString::fromUtf8(error.what()));
        }
        // The object may have been destroyed during the wait, so both guards are checked before
        // the result is handed over.
        if (*alive && self)
            self->finish(state, report);
    }(QPointer<ServerConnection>(this), m_alive, m_model, tested);
}

} // namespace tarnbolt
