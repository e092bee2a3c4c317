/*
 * Starts nginx and tinyproxy as child processes on loopback ports for the tests, and builds a test
 * certificate authority with the openssl command line. Each server gets a configuration file
 * written into its own folder. It is then started, and its ports are polled by connecting until
 * they accept or the process exits. TestCa::make must finish before Nginx::start when TLS is
 * wanted, because start reads serverCert and serverKey from it. Stopping sends SIGTERM and then
 * kills after a wait, and each destructor calls stop. Nginx::log parses the access log, which is
 * written in the format that start defines.
 */
#include "real_servers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tnxtest {

namespace {
    // Creates the parent folders first. Returns false when the file cannot be opened or fewer
    // bytes than given were written.
    bool writeFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }

    bool accepts(int port)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            return false;
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons(quint16(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        return ok;
    }

    // Waits until every port takes connections, or the process has ended.
    bool waitForPorts(QProcess& p, std::initializer_list<int> ports, QString* why, const QString& logFile)
    {
        // Polls every 20 ms for up to 10 s. It stops early when the process has exited, so a bad
        // configuration is reported at once instead of after the timeout.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000) {
            bool all = true;
            for (int port : ports)
                all = all && (port == 0 || accepts(port));
            if (all)
                return true;
            if (p.state() == QProcess::NotRunning)
                break;
            QThread::msleep(20);
        }
        // Waits briefly so the process's last output can be read. The reason then joins the merged
        // stdout and stderr with the server's own log file.
        p.waitForFinished(100);
        QFile log(logFile);
        log.open(QIODevice::ReadOnly);
        *why = p.program() + QStringLiteral(" did not come up: ") + QString::fromLocal8Bit(p.readAll())
            + QString::fromLocal8Bit(log.readAll());
        return false;
    }

    // Returns at once when nothing runs, so the destructor can follow an explicit stop. Otherwise
    // it sends SIGTERM and waits 5 s, then kills and waits 2 s more.
    void stopByPid(QProcess& p)
    {
        if (p.state() == QProcess::NotRunning)
            return;
        p.terminate(); // SIGTERM to its process id
        if (!p.waitForFinished(5000)) {
            p.kill();
            p.waitForFinished(2000);
        }
    }
} // namespace

// The zeroed sockaddr has port 0, so bind lets the kernel pick an unused port, which getsockname
// reads back before the socket is closed. Returns 0 when bind or getsockname fails.
int freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// Looks in PATH first, then in a fixed list of system folders that PATH may lack. Returns empty
// when neither search finds the program.
QString findServerProgram(const QString& name)
{
    const QString inPath = QStandardPaths::findExecutable(name);
    if (!inPath.isEmpty())
        return inPath;
    return QStandardPaths::findExecutable(name,
        { QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin"), QStringLiteral("/sbin"),
            QStringLiteral("/usr/bin") });
}

// Counts a start failure, a 30 s timeout, a crash or a non-zero exit code as failure. For example,
// `openssl req -x509 ...: <output>` goes into why.
bool runTool(const QString& program, const QStringList& args, QString* why, const QString& workDir)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *why = program + QLatin1Char(' ') + args.join(QLatin1Char(' ')) + QStringLiteral(": ")
            + QString::fromLocal8Bit(p.readAll());
        return false;
    }
    return true;
}

// Runs three openssl steps, each needing the files of the one before: a self-signed CA with its
// key, then a server key with its request, then the CA signing that request. It stops at the first
// failure, with that step's output in why.
bool TestCa::make(const QString& inFolder, QString* why)
{
    folder = inFolder;
    QDir().mkpath(folder);
    const QString openssl = findServerProgram(QStringLiteral("openssl"));
    if (openssl.isEmpty()) {
        *why = QStringLiteral("openssl is not installed (scripts/lib.sh installs it)");
        return false;
    }
    writeFile(folder + QStringLiteral("/ca.cnf"),
        "[req]\ndistinguished_name = dn\nx509_extensions = v3\nprompt = no\n[dn]\nCN = Tenaxo Test CA\n"
        "[v3]\nbasicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign\n"
        "subjectKeyIdentifier = hash\n");
    writeFile(folder + QStringLiteral("/server.ext"),
        "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"
        "authorityKeyIdentifier=keyid\n");
    caFile = folder + QStringLiteral("/ca.pem");
    serverCert = folder + QStringLiteral("/server.pem");
    serverKey = folder + QStringLiteral("/server.key");
    // Each key is a new P-256 EC key. -nodes leaves it unencrypted, so nginx reads it without a
    // passphrase.
    const QStringList ec = { QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
        QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes") };
    const QString cnf = folder + QStringLiteral("/ca.cnf");
    // -subj sets the request's subject to CN=127.0.0.1. Both certificates last 2 days, and the
    // server's serial is fixed at 2.
    if (!runTool(openssl,
            QStringList { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-config"), cnf } + ec
                + QStringList { QStringLiteral("-keyout"), folder + QStringLiteral("/ca.key"), QStringLiteral("-out"),
                    caFile, QStringLiteral("-days"), QStringLiteral("2") },
            why)
        || !runTool(openssl,
            QStringList { QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-config"), cnf } + ec
                + QStringList { QStringLiteral("-keyout"), serverKey, QStringLiteral("-out"),
                    folder + QStringLiteral("/server.csr"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1") },
            why)
        || !runTool(openssl,
            { QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                folder + QStringLiteral("/server.csr"), QStringLiteral("-CA"), caFile, QStringLiteral("-CAkey"),
                folder + QStringLiteral("/ca.key"), QStringLiteral("-set_serial"), QStringLiteral("2"),
                QStringLiteral("-out"), serverCert, QStringLiteral("-days"), QStringLiteral("2"),
                QStringLiteral("-extfile"), folder + QStringLiteral("/server.ext") },
            why))
        return false;
    // SSL_CERT_DIR wants certificates under the hash of their subject.
    QProcess hash;
    // Prints only the CA's subject hash. Empty output, from a failure or the 10 s wait running
    // out, is reported as an error.
    hash.start(openssl,
        { QStringLiteral("x509"), QStringLiteral("-hash"), QStringLiteral("-noout"), QStringLiteral("-in"), caFile });
    hash.waitForFinished(10000);
    const QString h = QString::fromLatin1(hash.readAllStandardOutput()).trimmed();
    if (h.isEmpty()) {
        *why = QStringLiteral("openssl x509 -hash gave no hash");
        return false;
    }
    hashDir = folder + QStringLiteral("/certs");
    QDir().mkpath(hashDir);
    // QFile::copy does not overwrite, so a second make into the same folder returns false here.
    return QFile::copy(caFile, hashDir + QLatin1Char('/') + h + QStringLiteral(".0"));
}

// Creates www, the document root, and temp, the parent of the temp paths the configuration names.
Nginx::Nginx(const QString& f)
    : folder(f)
{
    QDir().mkpath(folder + QStringLiteral("/www"));
    QDir().mkpath(folder + QStringLiteral("/temp"));
}

Nginx::~Nginx()
{
    stop();
}

// The path is appended directly after www, so it should start with '/'. For example, put("/a.zip",
// ...) is served at plain("/a.zip").
void Nginx::put(const QString& path, const QByteArray& body) const
{
    writeFile(folder + QStringLiteral("/www") + path, body);
}

QString Nginx::plain(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(plainPort) + path;
}

QString Nginx::tls(const QString& path) const
{
    return QStringLiteral("https://127.0.0.1:") + QString::number(tlsPort) + path;
}

// Picks fresh ports on every call, rewrites nginx.conf, then waits until the ports accept. tlsPort
// stays 0 without a CA.
bool Nginx::start(const TestCa* ca, QString* why)
{
    const QString program = findServerProgram(QStringLiteral("nginx"));
    if (program.isEmpty()) {
        *why = QStringLiteral("nginx is not installed (Debian nginx-light; scripts/lib.sh installs it)");
        return false;
    }
    plainPort = freeLoopbackPort();
    tlsPort = ca ? freeLoopbackPort() : 0;
    const QString f = folder;
    QString conf;
    // One process in the foreground, every file it writes in the folder.
    conf += QStringLiteral("daemon off;\nmaster_process off;\nworker_processes 1;\n");
    // The user directive is added only when the test runs as root.
    if (::geteuid() == 0)
        conf += QStringLiteral("user root root;\n");
    // Together with the -p prefix, the absolute pid, log and temp paths keep every file nginx
    // writes inside the folder.
    conf += QStringLiteral("pid %1/nginx.pid;\nerror_log %1/error.log;\nevents { worker_connections 64; }\n").arg(f);
    // The field order and quoting of format tnx must match the regular expression in log(). The
    // quoted fields can hold spaces, and nginx writes "-" for empty values.
    conf += QStringLiteral("http {\n"
                           "  log_format tnx '$request_method $request_uri $status $body_bytes_sent \"$http_via\" "
                           "\"$http_range\" \"$http_if_range\" \"$remote_user\" $server_protocol';\n"
                           "  access_log %1/access.log tnx;\n"
                           "  client_body_temp_path %1/temp/body; proxy_temp_path %1/temp/proxy;\n"
                           "  fastcgi_temp_path %1/temp/fastcgi; uwsgi_temp_path %1/temp/uwsgi; scgi_temp_path "
                           "%1/temp/scgi;\n"
                           "  types { text/html html htm; text/plain txt; application/zip zip; }\n"
                           "  default_type application/octet-stream;\n"
                           "  etag on;\n")
                .arg(f);
    // The configuration written here does not name htpasswd. plainExtra lines can refer to it.
    if (!users.isEmpty())
        writeFile(f + QStringLiteral("/htpasswd"), users.join(QLatin1Char('\n')).toUtf8() + '\n');
    // Both server blocks share this root, so whatever put() stores is served over plain HTTP and
    // TLS alike.
    const QString locations = QStringLiteral("    root %1/www;\n").arg(f);
    conf += QStringLiteral("  server {\n    listen 127.0.0.1:%1;\n").arg(plainPort) + locations + plainExtra
        + QStringLiteral("  }\n");
    if (ca)
        conf += QStringLiteral("  server {\n    listen 127.0.0.1:%1 ssl http2;\n"
                               "    ssl_certificate %2;\n    ssl_certificate_key %3;\n")
                    .arg(tlsPort)
                    .arg(ca->serverCert, ca->serverKey)
            + locations + QStringLiteral("  }\n");
    conf += QStringLiteral("}\n");
    writeFile(f + QStringLiteral("/nginx.conf"), conf.toUtf8());
    // Merging the channels lets waitForPorts report nginx's stderr along with its stdout.
    proc_.setProcessChannelMode(QProcess::MergedChannels);
    // -e sends errors from before the configuration is read to the same error.log.
    proc_.start(program,
        { QStringLiteral("-p"), f, QStringLiteral("-c"), f + QStringLiteral("/nginx.conf"), QStringLiteral("-e"),
            f + QStringLiteral("/error.log") });
    if (!proc_.waitForStarted(5000)) {
        *why = QStringLiteral("nginx did not start: ") + proc_.errorString();
        return false;
    }
    return waitForPorts(proc_, { plainPort, tlsPort }, why, f + QStringLiteral("/error.log"));
}

void Nginx::stop()
{
    stopByPid(proc_);
}

// Rereads the whole file on each call. Lines that do not match are skipped, including the empty
// piece after the final newline. For example, `GET /a.zip 200 1000 "-" "-" "-" "-" HTTP/1.1` gives
// status 200 and bytesSent 1000.
std::vector<Logged> Nginx::log() const
{
    std::vector<Logged> out;
    QFile f(folder + QStringLiteral("/access.log"));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    static const QRegularExpression re(
        QStringLiteral("^(\\S+) (\\S+) (\\d+) (\\d+) \"([^\"]*)\" \"([^\"]*)\" \"([^\"]*)\" \"([^\"]*)\" (\\S+)$"));
    // A URI containing a space would fail the \S+ group, so that request is left out of the
    // result.
    for (const QByteArray& line : f.readAll().split('\n')) {
        const auto m = re.match(QString::fromLatin1(line));
        if (!m.hasMatch())
            continue;
        Logged l;
        l.method = m.captured(1);
        l.uri = m.captured(2);
        l.status = m.captured(3).toInt();
        l.bytesSent = m.captured(4).toLongLong();
        l.via = m.captured(5);
        l.range = m.captured(6);
        l.ifRange = m.captured(7);
        l.user = m.captured(8);
        l.protocol = m.captured(9);
        out.push_back(l);
    }
    return out;
}

// Creates the folder that holds the configuration, log and pid files.
TinyProxy::TinyProxy(const QString& f)
    : folder(f)
{
    QDir().mkpath(folder);
}

TinyProxy::~TinyProxy()
{
    stop();
}

bool TinyProxy::start(QString* why)
{
    const QString program = findServerProgram(QStringLiteral("tinyproxy"));
    if (program.isEmpty()) {
        *why = QStringLiteral("tinyproxy is not installed (scripts/lib.sh installs it)");
        return false;
    }
    port = freeLoopbackPort();
    const QString conf = QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\n"
                                        "LogFile \"%2/tinyproxy.log\"\nPidFile \"%2/tinyproxy.pid\"\n"
                                        "ViaProxyName \"%3\"\nAllow 127.0.0.1\nLogLevel Info\n")
                             .arg(port)
                             .arg(folder, QString::fromLatin1(kName));
    writeFile(folder + QStringLiteral("/tinyproxy.conf"), conf.toUtf8());
    proc_.setProcessChannelMode(QProcess::MergedChannels);
    proc_.start(program, { QStringLiteral("-d"), QStringLiteral("-c"), folder + QStringLiteral("/tinyproxy.conf") });
    if (!proc_.waitForStarted(5000)) {
        *why = QStringLiteral("tinyproxy did not start: ") + proc_.errorString();
        return false;
    }
    // On failure, the reason includes tinyproxy.log.
    return waitForPorts(proc_, { port }, why, folder + QStringLiteral("/tinyproxy.log"));
}

void TinyProxy::stop()
{
    stopByPid(proc_);
}

} // namespace tnxtest
