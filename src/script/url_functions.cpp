// Placeholder: to be built.
#include "script/url_functions.h"

namespace tnx {

QString UrlFolder(QString& url)
{
    return url;
}

QString NormalizeUrl(QString& url)
{
    return url;
}

} // namespace tnx
