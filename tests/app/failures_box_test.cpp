// The box that follows a window run which left files behind, as a person
// meets it: the real message box over the real window, its buttons pressed
// with the mouse or the keyboard, and what the shell is handed for the
// download folder. The x11 CTest entries run this on a virtual X display.
#include "loopback_server.h"
#include "window_fixture.h"

#include "platform/dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace tnx;
using tnxtest::LoopbackServer;
using tnxtest::ScriptedDialogs;
using tnxtest::WindowFixture;

namespace {

// How the person answers the real box.
enum class Press { ClickOpen, Enter, ClickClose, Escape };

// Scripted answers for every box but the failures box, which is the real
// one, answered by `press` once it shows.
class FailuresBoxDialogs : public ScriptedDialogs {
public:
    QtDialogs real;
    Press press = Press::Enter;
    QStringList captions; // the real box's buttons, as shown
    QString defaultCaption;
    QString shownText;

    Answer message(const QStringList& lines, Buttons buttons, const QString& title) override
    {
        if (title != QLatin1String("Files not fetched"))
            return ScriptedDialogs::message(lines, buttons, title);
        captions.clear();
        defaultCaption.clear();
        QTimer::singleShot(100, [this] { answerShownBox(); });
        return real.message(lines, buttons, title);
    }

private:
    void answerShownBox()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            ADD_FAILURE() << "the failures box did not show";
            return;
        }
        shownText = box->text();
        QPushButton *open = nullptr, *close = nullptr;
        for (QAbstractButton* b : box->buttons()) {
            captions << b->text();
            if (auto* p = qobject_cast<QPushButton*>(b); p && p->isDefault())
                defaultCaption = b->text();
            if (b->text() == QLatin1String("Open Download Folder"))
                open = qobject_cast<QPushButton*>(b);
            if (b->text() == QLatin1String("Close"))
                close = qobject_cast<QPushButton*>(b);
        }
        QWidget* keys = QApplication::focusWidget() ? QApplication::focusWidget() : box;
        switch (press) {
        case Press::ClickOpen:
        case Press::ClickClose:
            if (QPushButton* b = press == Press::ClickOpen ? open : close) {
                QTest::mouseClick(b, Qt::LeftButton);
                return;
            }
            ADD_FAILURE() << "no such button";
            QTest::keyClick(box, Qt::Key_Escape);
            return;
        case Press::Enter:
            QTest::keyClick(keys, Qt::Key_Return);
            return;
        case Press::Escape:
            QTest::keyClick(keys, Qt::Key_Escape);
            return;
        }
    }
};

} // namespace

// A run against a loopback site where one file is missing: after "Your
// script is done" the real box says how many and where the log is; its
// default button and a click on it hand the shell the download folder's
// native path, which exists; Close and Escape open nothing.
TEST(WindowFailures, TheRealBoxOpensTheDownloadFolderByClickOrEnter)
{
    LoopbackServer srv;
    srv.serve("/probe.html", "<html><body>probe</body></html>", "text/html");
    srv.serve("/files/", "<html><body>the hosting site</body></html>", "text/html");
    srv.serve("/files/a.zip", std::string(1000, 'a'));
    tnxtest::setProbes(QString::fromStdString(srv.url("/probe.html")));

    WindowFixture f(200.0);
    FailuresBoxDialogs d;
    Platform p = f.platform();
    p.dialogs = &d;
    f.window = std::make_unique<Tenaxo>(p);
    Tenaxo& w = *f.window;
    d.answer(Answer::Yes); // "RU logged on?"
    w.FormLoad();
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    WindowFixture::write(f.appFile(QStringLiteral("Tenaxo.scr")),
        "tenaxoscript:\r\nsite:\r\n" + QByteArray::fromStdString(srv.url("/files/"))
            + "\r\nfile:\r\ngone.zip\r\nfile:\r\na.zip\r\nendscript!\r\n");
    const QString down = f.cFile(QStringLiteral("DownTnxo"));

    const struct {
        Press press;
        bool opens;
    } cases[] = { { Press::ClickOpen, true }, { Press::Enter, true }, { Press::ClickClose, false },
        { Press::Escape, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.press));
        d.press = c.press;
        d.clear();
        d.type(QStringLiteral("C:\\DownTnxo"));
        d.answer(Answer::Yes); // the folder confirmed
        w.run.setScriptMenuOpened(true); // the run ends with "Your script is done"
        f.shell.opened.clear();
        QTest::mouseClick(w.cmdLaunch, Qt::LeftButton);

        ASSERT_TRUE(d.sawText(QStringLiteral("Your script is done"))) << qPrintable(d.titles().join(QLatin1Char('|')));
        EXPECT_EQ(d.captions.join(QLatin1Char('|')).toStdString(), "Open Download Folder|Close")
            << "buttons in the box's own order";
        EXPECT_EQ(d.defaultCaption.toStdString(), "Open Download Folder");
        EXPECT_TRUE(d.shownText.startsWith(QStringLiteral("1 file could not be fetched."))) << qPrintable(d.shownText);
        EXPECT_TRUE(d.shownText.contains(down + QStringLiteral("/Error.bad"))) << qPrintable(d.shownText);
        EXPECT_TRUE(WindowFixture::read(down + QStringLiteral("/Error.bad")).contains("gone.zip"));
        EXPECT_EQ(WindowFixture::read(down + QStringLiteral("/a.zip")).size(), 1000);

        QStringList folders;
        for (const QString& target : f.shell.opened)
            if (!target.startsWith(QLatin1String("http")))
                folders << target;
        if (!c.opens) {
            EXPECT_TRUE(folders.isEmpty()) << qPrintable(folders.join(QLatin1Char('|')));
            continue;
        }
        ASSERT_EQ(folders.size(), 1) << qPrintable(f.shell.opened.join(QLatin1Char('|')));
        EXPECT_TRUE(QDir::isAbsolutePath(folders[0]) && !folders[0].contains(QLatin1Char('\\')))
            << "not a native path: " << qPrintable(folders[0]);
        EXPECT_TRUE(QFileInfo(folders[0]).isDir()) << qPrintable(folders[0]);
        EXPECT_EQ(QFileInfo(folders[0]).canonicalFilePath(), QFileInfo(down).canonicalFilePath());
        EXPECT_EQ(w.mode.current(), WindowMode::Main);
    }
}
