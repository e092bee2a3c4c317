/*
 * Builds a copy of the demo site in a temporary directory and serves it through the loopback
 * server. The constructor saves the address environment variables, copies the bundled files,
 * generates the downloads and the script bitmap, then installs a fallback that maps request paths
 * onto that directory. The destructor stops the server, restores the saved variables and reloads
 * addresses, undoing any setAddresses call.
 */
#include "demo_site.h"

#include "platform/addresses.h"
#include "site/demo_script.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace tnxtest {

namespace {
    // The variables setAddresses writes; the constructor saves each one and the destructor puts
    // each one back.
    const char* const kAddressVars[] = { "TENAXO_PROBE_PRIMARY", "TENAXO_PROBE_SECONDARY", "TENAXO_MAKER_SITE",
        "TENAXO_LAUNCH_SITE", "TENAXO_SHORT_URL", "TENAXO_SEARCH_URL" };

    void writeFile(const QString& path, const QByteArray& data)
    {
        // Creates missing parent folders first; a file that cannot be opened is skipped silently.
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(data);
    }
} // namespace

QByteArray sourceFile(const char* rel)
{
    QFile f(QString::fromUtf8(TENAXO_SOURCE_DIR) + QLatin1Char('/') + QString::fromLatin1(rel));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray lumafluxScript(const QByteArray& site)
{
    QByteArray t = sourceFile("data/demo-site/lumaflux/lumaflux.scr.in");
    t.replace("@SITE@", site);
    return t;
}

DemoSite::DemoSite()
{
    for (const char* v : kAddressVars)
        savedEnv_.append({ v, qgetenv(v) });
    origin_ = QString::fromStdString(server.url("/"));
    // url("/") ends in a slash; dropping it lets paths be appended, as in origin_ + "/lumaflux".
    origin_.chop(1);

    const QString src = QString::fromUtf8(TENAXO_SOURCE_DIR) + QStringLiteral("/data/demo-site");
    // Hidden files are copied too, each to the same relative path, so src/lumaflux/a.htm becomes
    // file("lumaflux/a.htm").
    QDirIterator it(src, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        QFile f(from);
        if (f.open(QIODevice::ReadOnly))
            writeFile(file(from.mid(src.size() + 1)), f.readAll());
    }
    // The maker's downloads are made at demo time, not kept in the repository.
    if (QFileInfo(file(QStringLiteral("downloads"))).isDir()) {
        const struct {
            const char* name;
            int size;
        } downloads[] = { { "lumaflux-setup.zip", 307200 }, { "lumaflux-manual.pdf", 204800 },
            { "lumaflux-samples.zip", 409600 } };
        for (const auto& d : downloads) {
            QByteArray b(d.size, '\0');
            // Seeding with the size makes each file's bytes the same on every run while the three
            // files differ.
            QRandomGenerator rng(d.size);
            for (char& c : b)
                c = char(rng.bounded(256));
            writeFile(file(QStringLiteral("downloads/") + QString::fromLatin1(d.name)), b);
        }
    }
    // The demo script carries the site's address, port included.
    QFile in(file(QStringLiteral("lumaflux/lumaflux.scr.in")));
    if (in.open(QIODevice::ReadOnly)) {
        QString script = QString::fromLatin1(in.readAll());
        // The template is read from the copy and given the live origin, so the bitmap matches this
        // server's system-picked port.
        script.replace(QLatin1String("@SITE@"), origin_ + QStringLiteral("/lumaflux"));
        QByteArray stream;
        QString error;
        if (tnx::demo::encodeScript(script, &stream, &error))
            writeFile(file(QStringLiteral("lumaflux/tenaxo.bmp")), tnx::demo::makeBitmap(stream));
        else
            qWarning("demo site: %s", qPrintable(error));
    }

    const std::string root = dir_.path().toStdString();
    const std::string origin = origin_.toStdString();
    server.fallback([root, origin](const Request& r, int) {
        std::string path = r.path.substr(0, r.path.find('?'));
        // Any path containing ".." becomes "/-", keeping lookups under root.
        if (path.find("..") != std::string::npos)
            path = "/-";
        // Directory requests get their index page: "/" becomes "/index.html".
        if (path.empty() || path.back() == '/')
            path += "index.html";
        Response resp;
        QFile f(QString::fromStdString(root + path));
        if (!QFileInfo(f).isFile() || !f.open(QIODevice::ReadOnly)) {
            resp.status = 404;
            resp.reason = "Not Found";
            resp.body = "<html><body>The page cannot be found</body></html>";
            resp.headers.push_back({ "Content-Type", "text/html" });
            return resp;
        }
        resp.body = f.readAll().toStdString();
        const bool page = path.ends_with(".htm") || path.ends_with(".html") || path.ends_with(".txt");
        // Only .htm, .html and .txt files get the origin substituted and a text/html type; other
        // files go out with no Content-Type.
        if (page) {
            // Searches from the start each time; 10 is the length of "{{ORIGIN}}".
            for (size_t at; (at = resp.body.find("{{ORIGIN}}")) != std::string::npos;)
                resp.body.replace(at, 10, origin);
            resp.headers.push_back({ "Content-Type", "text/html" });
        }
        return resp;
    });
}

DemoSite::~DemoSite()
{
    server.stop();
    for (const auto& [name, value] : savedEnv_)
        value.isNull() ? qunsetenv(name) : qputenv(name, value);
    tnx::reloadAddresses();
}

void DemoSite::setAddresses() const
{
    auto set = [](const char* var, const QString& v) { qputenv(var, v.toUtf8()); };
    set("TENAXO_PROBE_PRIMARY", origin_ + QStringLiteral("/"));
    set("TENAXO_PROBE_SECONDARY", origin_ + QStringLiteral("/"));
    set("TENAXO_MAKER_SITE", origin_);
    set("TENAXO_LAUNCH_SITE", origin_ + QStringLiteral("/lumaflux"));
    set("TENAXO_SHORT_URL", origin_ + QStringLiteral("/short/lumaflux"));
    set("TENAXO_SEARCH_URL",
        origin_ + QStringLiteral("/cgi-bin/query?q=%2B%22lumaflux+and+other+good+stuff%22&kl=XX&pg=q&Translate=on"));
    tnx::reloadAddresses();
}

} // namespace tnxtest
