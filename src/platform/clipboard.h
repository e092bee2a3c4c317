#pragma once
#include <QString>

namespace tnx {

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // An empty or non-text clipboard reads as an empty text.
    virtual QString text() const = 0;
    virtual void setText(const QString& s) = 0;
};

class SystemClipboard : public Clipboard {
public:
    QString text() const override;
    void setText(const QString& s) override;
};

} // namespace tnx
