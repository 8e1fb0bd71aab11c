#pragma once

#include <QString>

#include <memory>

class QThread;

// A TCP relay on 127.0.0.1 in front of a real server, for outages at a chosen point of a
// real exchange: the TLS bytes pass unread, and the next connection can be cut, or left
// silent, once the server has sent it a given number of bytes; or every connection can be
// refused, as by a server that is down.
//
// It runs its own thread, so a client in the test thread may block on it; all methods are
// thread-safe. The destructor closes every connection and ends the thread.
class TcpRelay
{
public:
    enum class Fault {
        None,
        // The next connection is closed once the server has sent it the given bytes.
        Cut,
        // The next connection gets nothing more once the server has sent it the given bytes.
        Stall,
        // Every connection is closed at once, until the fault is changed.
        Refuse,
    };

    TcpRelay(const QString &host, quint16 port);
    ~TcpRelay();
    TcpRelay(const TcpRelay &) = delete;
    TcpRelay &operator=(const TcpRelay &) = delete;

    // Listens on 127.0.0.1, a free port; returns it.
    quint16 start();
    void setFault(Fault fault, qint64 afterBytes = 0);
    // Connections that met a fault so far.
    int faultsMet() const;

private:
    class Worker;
    std::unique_ptr<Worker> m_worker;
    std::unique_ptr<QThread> m_thread;
};
