#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <sys/stat.h>

#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace tarnbolt::test {

// A FIFO of the test's own with its reader outside any contained run: it
// keeps what was written to it, read without waiting.
class FifoRecorder {
public:
    explicit FifoRecorder(const QString &path)
        : m_path(path)
    {
        ::mkfifo(QFile::encodeName(path).constData(), 0600);
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    ~FifoRecorder()
    {
        ::close(m_fd);
        ::unlink(QFile::encodeName(m_path).constData());
    }
    FifoRecorder(const FifoRecorder &) = delete;
    FifoRecorder &operator=(const FifoRecorder &) = delete;

    bool ready() const { return m_fd >= 0; }
    const QString &path() const { return m_path; }

    // Everything written to it so far.
    QByteArray received()
    {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got <= 0)
                break;
            m_received.append(buffer, got);
        }
        return m_received;
    }

private:
    QString m_path;
    int m_fd = -1;
    QByteArray m_received;
};

// A System V message queue holding one message, and a shared memory
// segment, of the test's own (the user's, to a command): whether they are
// still there, and how many messages the queue holds.
class OutsideIpc {
public:
    OutsideIpc()
    {
        queue = ::msgget(IPC_PRIVATE, IPC_CREAT | 0600);
        segment = ::shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
        struct {
            long type;
            char text[16];
        } message{1, "outside-queued"};
        ::msgsnd(queue, &message, std::strlen(message.text), IPC_NOWAIT);
    }
    ~OutsideIpc()
    {
        ::msgctl(queue, IPC_RMID, nullptr);
        ::shmctl(segment, IPC_RMID, nullptr);
    }
    OutsideIpc(const OutsideIpc &) = delete;
    OutsideIpc &operator=(const OutsideIpc &) = delete;

    bool ready() const { return queue >= 0 && segment >= 0; }
    bool queueThere() const
    {
        struct msqid_ds status {};
        return ::msgctl(queue, IPC_STAT, &status) == 0;
    }
    long messages() const
    {
        struct msqid_ds status {};
        return ::msgctl(queue, IPC_STAT, &status) == 0 ? long(status.msg_qnum) : -1;
    }
    bool segmentThere() const
    {
        struct shmid_ds status {};
        return ::shmctl(segment, IPC_STAT, &status) == 0 && !(status.shm_perm.mode & SHM_DEST);
    }

    int queue = -1;
    int segment = -1;
};

} // namespace tarnbolt::test
