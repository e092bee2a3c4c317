#pragma once
// Stand-ins for the desktop, for code that drives a window with nobody at it
// (the tests, the benchmarks, the fuzz targets): dialogs that answer from a
// script and record every box, a shell that only records, a clipboard in
// memory, and a bundle of them with an end of program that only counts.
#include "app/tenaxo.h"
#include "platform/clipboard.h"
#include "platform/dialogs.h"
#include "platform/shell.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace tnxtest {

class ScriptedDialogs : public tnx::Dialogs {
public:
    struct Box {
        bool isInput = false;
        QString title;
        QStringList lines;
        tnx::Buttons buttons = tnx::Buttons::OK;
        QString defaultText;
        QString text() const { return lines.join(QLatin1Char('\n')); }
    };

    // Answers for message boxes, used in order. When none is left an OK box
    // gets OK, a Yes/No box No, a Yes/No/Cancel box Cancel and an
    // Open Download Folder/Close box Close (No).
    void answer(tnx::Answer a) { answers_.append(a); }
    // Texts for input boxes, in order; when none is left the box is cancelled.
    void type(const QString& s) { inputs_.append(s); }

    tnx::Answer message(const QStringList& lines, tnx::Buttons buttons, const QString& title) override;
    QString input(const QStringList& promptLines, const QString& title, const QString& defaultText) override;

    // Boxes of command-line runs (see Dialogs::unattendedBox); each is also
    // handed to unattendedCheck(), which the test runner sets to fail the test.
    void unattendedBox(const QStringList& lines, const QString& title) override;
    const QList<Box>& unattendedBoxes() const { return unattended_; }
    static std::function<void(const Box&)>& unattendedCheck();

    const QList<Box>& boxes() const { return boxes_; }
    QStringList titles() const;
    bool sawText(const QString& fragment) const;
    void clear()
    {
        boxes_.clear();
        answers_.clear();
        inputs_.clear();
    }
    int pendingAnswers() const { return int(answers_.size()); }

private:
    QList<tnx::Answer> answers_;
    QStringList inputs_;
    QList<Box> boxes_;
    QList<Box> unattended_;
};

class RecordingShell : public tnx::Shell {
public:
    void open(const QString& target) override { opened << target; }
    void runCommandFile(const QString& commandFile, const QString& workDir) override { commands << commandFile; }
    void beep() override { ++beeps; }
    QStringList opened;
    QStringList commands;
    int beeps = 0;
};

class MemoryClipboard : public tnx::Clipboard {
public:
    QString text() const override { return text_; }
    void setText(const QString& s) override { text_ = s; }

private:
    QString text_;
};

// A world that asks nobody and opens nothing: the stand-ins of the window
// fixture, and of the tools and fuzz targets that make a window without a
// test fixture around it.
struct QuietPlatform {
    ScriptedDialogs dialogs;
    RecordingShell shell;
    MemoryClipboard clipboard;
    int endCalls = 0;

    tnx::Platform platform(const QString& commandLine = QString())
    {
        tnx::Platform p;
        p.dialogs = &dialogs;
        p.shell = &shell;
        p.clipboard = &clipboard;
        p.commandLine = commandLine;
        p.endProgram = [this] { ++endCalls; };
        return p;
    }
};

} // namespace tnxtest
