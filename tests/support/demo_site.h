#pragma once
// The bundled demo site (data/demo-site) served on 127.0.0.1 for window
// tests, as scripts/demo serves it: "{{ORIGIN}}" in pages becomes the
// server's address, the maker's download files are made here, and the demo
// bitmap is generated for this server's port.
#include "loopback_server.h"

#include <QString>
#include <QTemporaryDir>

namespace tnxtest {

// A file of the source tree, whole; empty when it cannot be read.
QByteArray sourceFile(const char* rel);
// The maker's script as the bundled demo bitmap carries it, for a site at `site`.
QByteArray lumafluxScript(const QByteArray& site);

class DemoSite {
public:
    DemoSite();
    ~DemoSite();

    QString origin() const { return origin_; } // http://127.0.0.1:PORT, no trailing "/"
    QString file(const QString& rel) const { return dir_.path() + QLatin1Char('/') + rel; }
    // Points the probes and the demo search's endpoints at this site.
    void setAddresses() const;
    LoopbackServer server;

private:
    QTemporaryDir dir_;
    QString origin_;
    QList<QPair<const char*, QByteArray>> savedEnv_;
};

} // namespace tnxtest
