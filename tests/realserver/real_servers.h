#pragma once
// Real servers on loopback for the real program to meet: nginx (HTTP/1.1,
// and HTTP/2 over TLS with a certificate from a CA made for the test) and
// tinyproxy. Each runs as a process of the test's own, on ports free at the
// time, with every file it writes inside a temporary folder, and is stopped
// by its process id.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <vector>

namespace tnxtest {

// A port of 127.0.0.1 that nothing listens on right now.
int freeLoopbackPort();

// The full path of a server program (searched in the sbin folders too),
// empty when it is not installed.
QString findServerProgram(const QString& name);

// Runs a tool to its end; false (with its output in `why`) when it fails.
bool runTool(const QString& program, const QStringList& args, QString* why, const QString& workDir = {});

// A certificate authority made at test time, and a certificate for
// 127.0.0.1 signed by it.
struct TestCa {
    QString folder;
    QString caFile; // the CA's certificate (PEM)
    QString hashDir; // a folder holding it under its OpenSSL hash name
    QString serverCert, serverKey;
    // False, with the reason in `why`, when openssl fails.
    bool make(const QString& inFolder, QString* why);
};

// One line of nginx's access log.
struct Logged {
    QString method, uri, via, range, ifRange, user, protocol;
    int status = 0;
    qint64 bytesSent = 0;
};

class Nginx {
public:
    explicit Nginx(const QString& folder);
    ~Nginx();

    // What the server holds, below www/ of its folder.
    void put(const QString& path, const QByteArray& body) const;
    // Extra lines for the plain server's block (locations, returns).
    QString plainExtra;
    // Users of auth_basic, "name:{PLAIN}password" lines.
    QStringList users;

    // Starts it: plain HTTP/1.1 on one port, HTTP/2 over TLS with `ca`'s
    // server certificate on another (when `ca` is given). False, with the
    // reason, when it does not come up.
    bool start(const TestCa* ca, QString* why);
    void stop();

    int plainPort = 0, tlsPort = 0;
    QString plain(const QString& path) const;
    QString tls(const QString& path) const;
    // Every request the access log holds so far.
    std::vector<Logged> log() const;

    QString folder;

private:
    QProcess proc_;
};

class TinyProxy {
public:
    explicit TinyProxy(const QString& folder);
    ~TinyProxy();
    bool start(QString* why);
    void stop();
    int port = 0;
    QString folder;
    // The name it gives itself in the Via header of what it forwards.
    static constexpr const char* kName = "tnxproxy";

private:
    QProcess proc_;
};

} // namespace tnxtest
