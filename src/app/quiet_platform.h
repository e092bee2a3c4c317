#pragma once
// A world that asks nobody and opens nothing: scripted dialogs, a recording
// shell, an in-memory clipboard, and an end of program that only counts. For
// the tools and fuzz targets that drive a window without a person at it.
#include "app/tenaxo.h"
#include "platform/clipboard.h"
#include "platform/dialogs.h"
#include "platform/shell.h"

namespace tnx {

struct QuietPlatform {
    ScriptedDialogs dialogs;
    RecordingShell shell;
    MemoryClipboard clipboard;
    int endCalls = 0;

    Platform platform(const QString& commandLine = QString())
    {
        Platform p;
        p.dialogs = &dialogs;
        p.shell = &shell;
        p.clipboard = &clipboard;
        p.commandLine = commandLine;
        p.endProgram = [this] { ++endCalls; };
        return p;
    }
};

} // namespace tnx
