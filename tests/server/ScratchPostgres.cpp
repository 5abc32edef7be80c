/*
 * Runs one PostgreSQL cluster for the whole test process and hands out connection options for
 * databases created on it. The first call to shared() does the slow work through start(): folder,
 * user, port, initdb, then pg_ctl; later calls reuse its result, be it a cluster or a failure. The
 * PostgreSQL commands all go through run(), which switches user when start() has found itself
 * under root, so that choice has to be made before the first command. Teardown hangs on the
 * application's end and goes through the destructor, which also clears up after a start that
 * failed halfway.
 */
#include "server/ScratchPostgres.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <memory>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace tarnbolt::test {

namespace {

const QString kBin = QStringLiteral("/usr/lib/postgresql/15/bin/");
const QString kUser = QStringLiteral("tarnbolt");

int freePort()
{
    // Port 0 lets the system pick a free port; the probe gives it up on return, so that the server
    // can bind it.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

std::unique_ptr<ScratchPostgres> &cluster()
{
    static std::unique_ptr<ScratchPostgres> instance;
    return instance;
}

// The cluster stops while the application ends, before static objects go.
void stopCluster()
{
    cluster().reset();
}

} // namespace

ScratchPostgres *ScratchPostgres::shared(QString *whyNot)
{
    static QString failure;
    // Set before the attempt, so a failed start is not repeated: later callers get the same stored
    // reason at once.
    static bool tried = false;
    std::unique_ptr<ScratchPostgres> &cluster = tarnbolt::test::cluster();
    if (!tried) {
        tried = true;
        // Plain new, since the constructor is private and out of reach for std::make_unique.
        cluster.reset(new ScratchPostgres);
        if (!cluster->start(&failure))
            cluster.reset();
        else
            qAddPostRoutine(stopCluster);
    }
    if (!cluster && whyNot)
        *whyNot = failure;
    return cluster.get();
}

bool ScratchPostgres::run(const QStringList &command, QString *output)
{
    // The command must not be empty: its first entry is the program, the rest its arguments. As
    // postgres, "initdb -D x" becomes "runuser -u postgres -- initdb -D x"; the "--" keeps runuser
    // from taking "-D" for itself.
    QStringList arguments = command;
    QString program = arguments.takeFirst();
    if (m_asPostgres) {
        arguments.prepend(program);
        arguments = QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--")} + arguments;
        program = QStringLiteral("runuser");
    }
    QProcess process;
    process.setWorkingDirectory(m_folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Also false when the program could not be started at all, not only after two minutes.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        if (output)
            *output = program + QStringLiteral(" did not finish");
        return false;
    }
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool ScratchPostgres::start(QString *whyNot)
{
    if (!QFile::exists(kBin + QStringLiteral("initdb"))) {
        *whyNot = QStringLiteral("PostgreSQL 15 is not installed (scripts/install-deps.sh installs it)");
        return false;
    }
    char pattern[] = "/tmp/tarnbolt-pg-XXXXXX";
    if (!mkdtemp(pattern)) {
        *whyNot = QStringLiteral("no scratch folder");
        return false;
    }
    m_folder = QString::fromLocal8Bit(pattern);
    if (getuid() == 0) {
        const passwd *user = getpwnam("postgres");
        if (!user) {
            *whyNot = QStringLiteral("running as root without a postgres user to run the server as");
            return false;
        }
        m_asPostgres = true;
        // mkdtemp makes the folder for its owner alone, so without the new owner initdb could not
        // write there as postgres.
        if (chown(pattern, user->pw_uid, user->pw_gid) != 0) {
            *whyNot = QStringLiteral("cannot hand the scratch folder to the postgres user");
            return false;
        }
    }
    m_port = freePort();
    QString output;
    if (!run({kBin + QStringLiteral("initdb"), QStringLiteral("-D"), m_folder + QStringLiteral("/data"),
              QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-U"), kUser, QStringLiteral("-E"),
              QStringLiteral("UTF8")},
             &output)) {
        *whyNot = QStringLiteral("initdb failed: ") + output;
        return false;
    }
    // The socket goes into the scratch folder too, away from the system's default place.
    const QString options = QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off")
                                .arg(m_port)
                                .arg(m_folder);
    // With -w, pg_ctl returns only once the server is ready, so database() can connect straight
    // away.
    if (!run({kBin + QStringLiteral("pg_ctl"), QStringLiteral("-D"), m_folder + QStringLiteral("/data"),
              QStringLiteral("-o"), options, QStringLiteral("-l"), m_folder + QStringLiteral("/log"),
              QStringLiteral("-w"), QStringLiteral("start")},
             &output)) {
        *whyNot = QStringLiteral("pg_ctl start failed: ") + output;
        return false;
    }
    m_running = true;
    return true;
}

ScratchPostgres::~ScratchPostgres()
{
    // Stopped before the folder goes, as pg_ctl finds the server through its data folder. An
    // immediate stop skips the clean shutdown, which data about to be deleted does not need.
    if (m_running)
        run({kBin + QStringLiteral("pg_ctl"), QStringLiteral("-D"), m_folder + QStringLiteral("/data"),
             QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("stop")});
    if (!m_folder.isEmpty())
        QDir(m_folder).removeRecursively();
}

server::StorageOptions ScratchPostgres::database()
{
    // Process 812 gets test812_1, then test812_2: the counter keeps names on the cluster distinct.
    const QString name = QStringLiteral("test%1_%2").arg(getpid()).arg(++m_databases);
    run({kBin + QStringLiteral("createdb"), QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
         QString::number(m_port), QStringLiteral("-U"), kUser, name});
    server::StorageOptions options;
    options.driver = QStringLiteral("QPSQL");
    options.database = name;
    options.host = QStringLiteral("127.0.0.1");
    options.port = m_port;
    options.user = kUser;
    return options;
}

} // namespace tarnbolt::test
