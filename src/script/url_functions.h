#pragma once
#include <QString>

namespace tnx {

// The folder form of a URL; also stored into the argument.
QString UrlFolder(QString& url);
// The normalized form of a URL; also stored into the argument.
QString NormalizeUrl(QString& url);

} // namespace tnx
