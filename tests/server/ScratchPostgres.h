#pragma once

// A PostgreSQL server of the test's own: a cluster made with initdb in a
// scratch folder, listening on a free loopback port, stopped and removed at
// the end. initdb refuses to run as root, so under root it runs as the
// "postgres" user (runuser). Each database() is a fresh, empty database.

#include "server/service/Storage.h"

#include <QString>

#include <optional>

namespace tarnbolt::test {

class ScratchPostgres {
public:
    // The one cluster of the test program, started on first use; nothing
    // (and `whyNot` set) when PostgreSQL cannot be started here.
    static ScratchPostgres *shared(QString *whyNot);

    ~ScratchPostgres();

    // Options for a new, empty database on the cluster.
    server::StorageOptions database();
    int port() const { return m_port; }

private:
    ScratchPostgres() = default;
    bool start(QString *whyNot);
    bool run(const QStringList &command, QString *output = nullptr);

    QString m_folder;
    int m_port = 0;
    int m_databases = 0;
    bool m_asPostgres = false;
    bool m_running = false;
};

} // namespace tarnbolt::test
