#include "stand_ins.h"

namespace tnxtest {

using tnx::Answer;
using tnx::Buttons;

void ScriptedDialogs::unattendedBox(const QStringList& lines, const QString& title)
{
    const Box b { false, title, lines, Buttons::OK, {} };
    unattended_.append(b);
    if (unattendedCheck())
        unattendedCheck()(b);
}

std::function<void(const ScriptedDialogs::Box&)>& ScriptedDialogs::unattendedCheck()
{
    static std::function<void(const Box&)> check;
    return check;
}

Answer ScriptedDialogs::message(const QStringList& lines, Buttons buttons, const QString& title)
{
    boxes_.append(Box { false, title, lines, buttons, {} });
    if (!answers_.isEmpty())
        return answers_.takeFirst();
    switch (buttons) {
    case Buttons::OK:
        return Answer::OK;
    case Buttons::YesNo:
    case Buttons::OpenFolderClose:
        return Answer::No;
    case Buttons::YesNoCancel:
        return Answer::Cancel;
    }
    return Answer::OK;
}

QString ScriptedDialogs::input(const QStringList& promptLines, const QString& title, const QString& defaultText)
{
    boxes_.append(Box { true, title, promptLines, Buttons::OK, defaultText });
    if (!inputs_.isEmpty())
        return inputs_.takeFirst();
    return QString();
}

QStringList ScriptedDialogs::titles() const
{
    QStringList t;
    for (const Box& b : boxes_)
        t << b.title;
    return t;
}

bool ScriptedDialogs::sawText(const QString& fragment) const
{
    for (const Box& b : boxes_)
        if (b.text().contains(fragment))
            return true;
    return false;
}

} // namespace tnxtest
