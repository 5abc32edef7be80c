#pragma once

#include <QByteArray>
#include <QString>

#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <string>

#include <fcntl.h>
#include <netinet/in.h>
#include <unistd.h>

namespace tarnbolt::test {

// A listening socket of the test's own, outside any contained run: on the
// loopback (an ephemeral port), at a path, or under an abstract name. It
// records whatever connects, read without waiting.
class OutsideListener {
public:
    enum class Kind { loopback, path, abstract };

    OutsideListener(Kind kind, const QString &name = {})
    {
        m_fd = ::socket(kind == Kind::loopback ? AF_INET : AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (kind == Kind::loopback) {
            struct sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t size = sizeof address;
            ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), size);
            ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &size);
            port = ntohs(address.sin_port);
        } else {
            struct sockaddr_un address {};
            address.sun_family = AF_UNIX;
            const QByteArray bytes = name.toUtf8();
            const std::size_t at = kind == Kind::abstract ? 1 : 0;
            std::memcpy(address.sun_path + at, bytes.constData(), std::min<std::size_t>(bytes.size(), sizeof address.sun_path - 1 - at));
            ::bind(m_fd, reinterpret_cast<sockaddr *>(&address),
                   socklen_t(offsetof(struct sockaddr_un, sun_path) + at + std::size_t(bytes.size()) + (at ? 0 : 1)));
        }
        ::listen(m_fd, 16);
    }
    ~OutsideListener() { ::close(m_fd); }
    OutsideListener(const OutsideListener &) = delete;
    OutsideListener &operator=(const OutsideListener &) = delete;

    // What the connections made so far sent ("" and no connection: nothing reached it).
    QByteArray received()
    {
        for (;;) {
            const int connection = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                break;
            ++connections;
            char buffer[4096];
            ssize_t got = 0;
            while ((got = ::read(connection, buffer, sizeof buffer)) > 0)
                m_bytes.append(buffer, got);
            ::close(connection);
        }
        return m_bytes;
    }

    int port = 0;
    int connections = 0;

private:
    int m_fd = -1;
    QByteArray m_bytes;
};

} // namespace tarnbolt::test
