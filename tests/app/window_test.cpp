// The main window: controls, modes, help, credits, start-up.
#include "loopback_server.h"
#include "window_fixture.h"

#include "platform/clock.h"
#include "transfer/inet_control.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QWindow>

using namespace tnx;
using tnxtest::LoopbackServer;
using tnxtest::Online;
using tnxtest::WindowFixture;

namespace {

// Every button the modes show or hide, in the order of the mode table.
QList<QPushButton*> modeButtons(Tenaxo& w)
{
    // The order of this list fixes which character of a shownPattern string stands for which
    // button. A button added or moved here must be added or moved at the same position in every
    // pattern string of EachModeShowsItsButtons.
    return { w.cmdLaunch, w.cmdWorkOnScript, w.cmdSettings, w.TenaxoThisSite, w.cmdQuit, w.cmdTheCredits, w.cmdHelp,
        w.cmdStopTheRun, w.cmdDoneWithScript, w.cmdEditScript, w.cmdSite, w.cmdFile, w.cmdClearScript,
        w.cmdPostTheScript, w.cmdDoneWithCredits, w.cmdProtectYourPrivacy, w.cmdIpWorks, w.cmdWhatIsLumaflux,
        w.cmdShare };
}

// Builds one character per button in modeButtons order: 'x' for a button that would be visible if
// w were shown, '.' for one that would not. This lets a whole mode's layout be compared as one
// string; for example, a window showing only the first seven buttons gives "xxxxxxx............".
QString shownPattern(Tenaxo& w)
{
    QString s;
    // isVisibleTo(&w) is used rather than isVisible, so the pattern is correct on a window that
    // has never been put on screen.
    for (QPushButton* b : modeButtons(w))
        s += b->isVisibleTo(&w) ? QLatin1Char('x') : QLatin1Char('.');
    return s;
}
} // namespace

TEST(Window, ControlsHaveTheirCaptionsAndPlaces)
{
    WindowFixture f;
    Tenaxo& w = f.make();
    // These are exact design coordinates and sizes. A layout change anywhere in the form shows up
    // here first.
    EXPECT_EQ(w.size(), QSize(484, 376));
    EXPECT_EQ(w.cmdLaunch->text(), QStringLiteral("Launch"));
    EXPECT_EQ(w.cmdLaunch->geometry(), QRect(8, 280, 177, 25));
    EXPECT_EQ(w.cmdShare->geometry(), QRect(8, 344, 465, 24));
    EXPECT_EQ(w.cmdWorkOnScript->toolTip(), QStringLiteral("Click on this to create or modify your own script"));
    EXPECT_EQ(w.txtDownLoad->geometry(), QRect(24, 40, 433, 169));
    EXPECT_EQ(w.Label1->text(), QStringLiteral("Quorvane's Tenaxo 2.0: Download Power Tool"));
    EXPECT_FALSE(w.cmdClearScript->isVisibleTo(&w));
    EXPECT_TRUE(w.Timer1->isActive());
    const QString intro = w.BoxText();
    EXPECT_TRUE(intro.startsWith(QStringLiteral("   While you're browsing a site offering files you want, this \r\n")));
    EXPECT_TRUE(intro.endsWith(QStringLiteral("posting a tenaxo script on your download page.\r\n")));
    // Seven "\r\n" pairs means seven line breaks, the last one closing the final line as the
    // endsWith check above also requires.
    EXPECT_EQ(intro.count(QStringLiteral("\r\n")), 7);
}

// The window keeps its design layout only with faces as wide as the design's
// fonts: every introduction line fits the box, every caption its button.
TEST(Window, TheIntroductionAndCaptionsFitInTheirPlaces)
{
    WindowFixture f;
    Tenaxo& w = f.make();
    w.show();
    // Processing events after show lets the layout settle, so the viewport width read below is the
    // final one.
    QCoreApplication::processEvents();

    // QFontInfo reports the face that was actually resolved rather than the one requested, so a
    // silent font substitution fails here.
    const QString family = QFontInfo(w.txtDownLoad->font()).family();
    EXPECT_TRUE(QStringList({ QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("Nimbus Sans"),
                                QStringLiteral("Nimbus Sans L") })
                    .contains(family))
        << qPrintable(family) << " is not metric-compatible with the design's font";

    const QFontMetrics fm(w.txtDownLoad->font());
    // The usable width is the viewport minus the document margin on both sides and the cursor. For
    // example, a viewport 429 wide with a margin of 4 and a 1-pixel cursor leaves 429 - 8 - 1 =
    // 420 pixels.
    const int room = w.txtDownLoad->viewport()->width() - 2 * int(w.txtDownLoad->document()->documentMargin())
        - w.txtDownLoad->cursorWidth();
    // Trailing spaces of a line show nothing; every letter must be in view.
    int widest = 0;
    // SkipEmptyParts drops the empty piece that follows the final "\r\n".
    for (QString line : w.BoxText().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        widest = std::max(widest, fm.horizontalAdvance(line));
    }
    EXPECT_GT(widest, 0);
    EXPECT_LE(widest, room) << "the widest introduction line is cut off";

    // findChildren also finds buttons that the current mode hides, so every caption in every mode
    // is measured.
    for (QPushButton* b : w.findChildren<QPushButton*>()) {
        // Captionless buttons such as the picture button are skipped; they have nothing to
        // measure.
        if (b->text().isEmpty())
            continue;
        EXPECT_LE(QFontMetrics(b->font()).horizontalAdvance(b->text()), b->width() - 6) << qPrintable(b->text());
    }
    EXPECT_LE(QFontMetrics(w.Label1->font()).horizontalAdvance(w.Label1->text()), w.Label1->width());
}

TEST(Window, EachModeShowsItsButtons)
{
    WindowFixture f;
    Tenaxo& w = f.make();
    // Each case holds the member function that switches the mode, the mode it must report, the
    // visibility pattern, and the caption the Help button must carry.
    struct Case {
        void (Tenaxo::*show)();
        WindowMode mode;
        const char* pattern; // modeButtons order
        const char* help;
    } cases[] = {
        { &Tenaxo::ShowMainMode, WindowMode::Main, "xxxxxxx............", "Help" },
        { &Tenaxo::ShowRunningMode, WindowMode::Running, "....xxxx...........", "Help" },
        { &Tenaxo::ShowScriptMode, WindowMode::Script, "...x.xx.xxxxxx.....", "Help" },
        { &Tenaxo::ShowAboutMode, WindowMode::About, "......x.......xxxxx", "About Tenaxo" },
    };
    for (const Case& c : cases) {
        // A title is set before each switch, so the empty-title check below proves that the switch
        // itself cleared it.
        w.SetCaption(QStringLiteral("Running Script..."));
        (w.*c.show)();
        EXPECT_EQ(w.mode.current(), c.mode);
        EXPECT_EQ(shownPattern(w), QString::fromLatin1(c.pattern)) << c.help << int(c.mode);
        // Only the About mode gives the Help button a different caption.
        EXPECT_EQ(w.cmdHelp->text(), QString::fromLatin1(c.help));
        EXPECT_TRUE(w.Caption().isEmpty()) << "every mode change empties the title";
    }
}

// What the shell is handed must be a native path that names the file: the
// desktop's opener gets it as it is.
TEST(Window, EveryFileHandedToTheShellIsNativeAndExists)
{
    Online net;
    // The program folder as an ordinary folder, and as a folder on drive C.
    for (const bool onDriveC : { false, true }) {
        WindowFixture f;
        QString dir = f.appDir;
        if (onDriveC) {
            dir = f.cFile(QStringLiteral("Prog"));
            QDir().mkpath(dir);
            for (const char* name : { "Settings.txt", "Main.txt", "Running.txt", "About.txt", "Script.txt" })
                QFile::copy(f.appFile(QString::fromLatin1(name)), dir + QLatin1Char('/') + QString::fromLatin1(name));
            qputenv("TENAXO_APP_DIR", "C:\\Prog");
        }
        // A minimal script and a file named custom are written so the clicks below have a
        // Tenaxo.scr to open and a custom command to run.
        WindowFixture::write(dir + QStringLiteral("/Tenaxo.scr"), "tenaxoscript:\r\nendscript!\r\n");
        WindowFixture::write(dir + QStringLiteral("/custom"), "true\n");
        Tenaxo& w = f.start(net.probe());
        // Boxes left over from start-up are cleared so the clicks below start from an empty queue
        // of answers.
        f.dialogs.clear();

        w.ShowMainMode();
        w.cmdHelp->click();
        w.ShowRunningMode();
        w.cmdHelp->click();
        w.ShowScriptMode();
        w.cmdHelp->click();
        w.ShowAboutMode();
        w.cmdHelp->click();
        w.ShowMainMode();
        // The clicks that follow run with an OK answer queued for any dialog box they raise.
        f.dialogs.answer(Answer::OK);
        w.cmdSettings->click();
        w.cmdWorkOnScript->click();
        w.cmdEditScript->click();

        // This is the order the files must be opened in: the four help texts in the order their
        // modes were shown above, then the Settings text, then the script.
        const QStringList names
            = { QStringLiteral("Main.txt"), QStringLiteral("Running.txt"), QStringLiteral("Script.txt"),
                  QStringLiteral("About.txt"), QStringLiteral("Settings.txt"), QStringLiteral("Tenaxo.scr") };
        ASSERT_EQ(f.shell.opened.size(), names.size()) << onDriveC;
        for (int i = 0; i < names.size(); ++i) {
            const QFileInfo handed(f.shell.opened[i]);
            EXPECT_TRUE(handed.isAbsolute() && handed.isFile()) << qPrintable(f.shell.opened[i]);
            // canonicalFilePath resolves links and "." or ".." parts, so the two paths compare
            // equal however each is spelled. The isFile check above already ensures neither side
            // is the empty result a missing file would give.
            EXPECT_EQ(handed.canonicalFilePath(), QFileInfo(dir + QLatin1Char('/') + names[i]).canonicalFilePath());
        }
        // Exactly one command is expected, and it must be the custom file written above.
        ASSERT_EQ(f.shell.commands.size(), 1);
        EXPECT_TRUE(QFileInfo(f.shell.commands[0]).isFile()) << qPrintable(f.shell.commands[0]);
        EXPECT_EQ(QFileInfo(f.shell.commands[0]).canonicalFilePath(),
            QFileInfo(dir + QStringLiteral("/custom")).canonicalFilePath());
    }
    // A window in no mode yet (before start-up shows one): a beep, nothing opened.
    WindowFixture f;
    Tenaxo& w = f.make();
    // The handler is called directly because no mode has been shown yet. Without a mode there is
    // no help text to choose.
    w.cmdHelp_Click();
    EXPECT_EQ(f.shell.beeps, 1);
    EXPECT_TRUE(f.shell.opened.isEmpty());
}

// A program folder of its own (TENAXO_APP_DIR) that lacks the help texts:
// Help hands the shell the installed copy, a file that is there.
TEST(Window, HelpTextsMissingFromTheProgramFolderComeFromTheInstalledCopy)
{
    WindowFixture f;
    // Only the four mode help texts are removed. Settings.txt stays in the program folder.
    for (const char* name : { "Main.txt", "Running.txt", "About.txt", "Script.txt" })
        QFile::remove(f.appFile(QString::fromLatin1(name)));
    Online net;
    Tenaxo& w = f.start(net.probe());
    // This guarantees the window really uses the fixture's folder, so a passing lookup proves it
    // fell back to the installed copy.
    ASSERT_EQ(QDir(w.run.appDir()).canonicalPath(), QDir(f.appDir).canonicalPath());
    const struct {
        void (Tenaxo::*show)();
        const char* file;
    } cases[] = { { &Tenaxo::ShowMainMode, "Main.txt" }, { &Tenaxo::ShowRunningMode, "Running.txt" },
        { &Tenaxo::ShowScriptMode, "Script.txt" }, { &Tenaxo::ShowAboutMode, "About.txt" } };
    for (const auto& c : cases) {
        f.shell.opened.clear();
        (w.*c.show)();
        w.cmdHelp->click();
        ASSERT_EQ(f.shell.opened.size(), 1) << c.file;
        const QFileInfo handed(f.shell.opened[0]);
        EXPECT_TRUE(handed.isAbsolute() && handed.isFile()) << qPrintable(f.shell.opened[0]);
        EXPECT_EQ(handed.fileName(), QString::fromLatin1(c.file));
        // The opened file must have the same content as the data file in the source tree.
        EXPECT_EQ(WindowFixture::read(handed.filePath()),
            WindowFixture::read(QStringLiteral(TENAXO_SOURCE_DIR "/data/") + QString::fromLatin1(c.file)));
    }
    EXPECT_EQ(f.shell.beeps, 0);
    // Falling back must not copy the help text into the program folder.
    EXPECT_FALSE(WindowFixture::exists(f.appFile(QStringLiteral("Main.txt")))) << "the program folder is left alone";
}

TEST(Window, CreditsReturnToTheModeTheyWereEnteredFrom)
{
    WindowFixture f;
    Tenaxo& w = f.make();
    // The About mode is left out because it is the credits mode itself.
    for (auto show : { &Tenaxo::ShowMainMode, &Tenaxo::ShowRunningMode, &Tenaxo::ShowScriptMode }) {
        (w.*show)();
        const WindowMode before = w.mode.current();
        const QString pattern = shownPattern(w);
        w.cmdTheCredits->click();
        EXPECT_EQ(w.mode.current(), WindowMode::About);
        EXPECT_EQ(w.mode.previous(), before);
        w.cmdDoneWithCredits->click();
        EXPECT_EQ(w.mode.current(), before);
        // Leaving the credits must restore exactly the buttons the earlier mode showed, not just
        // its mode value.
        EXPECT_EQ(shownPattern(w), pattern);
    }
    // Credits entered before any mode was shown go back to the main mode.
    WindowFixture g;
    Tenaxo& bare = g.make();
    // On a window that has never shown a mode, the previous mode is None. Leaving the credits must
    // still land in Main rather than in no mode.
    bare.ShowAboutMode();
    EXPECT_EQ(bare.mode.previous(), WindowMode::None);
    bare.LeaveCredits();
    EXPECT_EQ(bare.mode.current(), WindowMode::Main);
}

namespace {
// The title the window system holds for `w`: on X11 the _NET_WM_NAME that a
// window manager draws; elsewhere the platform window's own title.
QString titleOnScreen(QWidget& w)
{
    // On platforms other than X11, the title held by the QWindow is what is read.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return w.windowHandle()->title();
    QProcess xprop;
    xprop.start(
        QStringLiteral("xprop"), { QStringLiteral("-id"), QString::number(w.winId()), QStringLiteral("_NET_WM_NAME") });
    // If xprop does not finish within ten seconds, a marker string is returned that matches no
    // expected title, so the test fails with a visible reason.
    if (!xprop.waitForFinished(10000))
        return QStringLiteral("(xprop failed)");
    const QString out = QString::fromUtf8(xprop.readAllStandardOutput());
    const int q = out.indexOf(QLatin1Char('"'));
    // xprop prints a line such as: _NET_WM_NAME(UTF8_STRING) = "Running Script...". The text
    // between the first and last double quote is returned, here Running Script....
    return q < 0 ? out : out.mid(q + 1, out.lastIndexOf(QLatin1Char('"')) - q - 1);
}
} // namespace

TEST(Window, TheTitleBarIsEmptyAfterEveryModeChange)
{
    // Reading the title on X11 needs xprop, so the test is skipped on a host without it.
    if (QGuiApplication::platformName() == QLatin1String("xcb")
        && QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty())
        GTEST_SKIP() << "xprop is needed to read the title from the X server";
    WindowFixture f;
    Tenaxo& w = f.make();
    w.show();
    // The waits give the X server time to receive each title change before it is read back.
    QTest::qWait(50);
    for (auto show :
        { &Tenaxo::ShowMainMode, &Tenaxo::ShowRunningMode, &Tenaxo::ShowScriptMode, &Tenaxo::ShowAboutMode }) {
        w.SetCaption(QStringLiteral("Running Script..."));
        QTest::qWait(20);
        EXPECT_EQ(titleOnScreen(w), QStringLiteral("Running Script..."));
        (w.*show)();
        QTest::qWait(20);
        EXPECT_TRUE(w.Caption().isEmpty());
        // Surrounding whitespace is tolerated. On failure the message prints the title the window
        // system actually holds.
        EXPECT_TRUE(titleOnScreen(w).trimmed().isEmpty()) << qPrintable(titleOnScreen(w));
    }
}

// The window carries the program's own artwork, and on X11 the window system
// receives it.
TEST(Window, CarriesTheProgramIcon)
{
    WindowFixture f;
    Tenaxo& w = f.make();
    // The icon is rendered at 64x64 so the sampled pixel positions below refer to a known size.
    const QImage img = w.windowIcon().pixmap(QSize(64, 64)).toImage();
    ASSERT_FALSE(img.isNull()) << "the window has no icon";
    ASSERT_EQ(img.size(), QSize(64, 64));
    EXPECT_EQ(img.pixelColor(10, 32).rgb(), QColor(0x2a, 0x5d, 0x8f).rgb()) << "the blue face of tenaxo.svg";
    EXPECT_EQ(img.pixelColor(32, 49).rgb(), QColor(0xf2, 0xc1, 0x4e).rgb()) << "the yellow bar of tenaxo.svg";
    // The top-left corner must be fully transparent, not filled with a background colour.
    EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0);

    // The rest of the test only runs on X11 with xprop available.
    if (QGuiApplication::platformName() != QLatin1String("xcb")
        || QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty())
        return;
    w.show();
    QTest::qWait(50);
    QProcess xprop;
    xprop.start(
        QStringLiteral("xprop"), { QStringLiteral("-id"), QString::number(w.winId()), QStringLiteral("_NET_WM_ICON") });
    ASSERT_TRUE(xprop.waitForFinished(10000));
    const QByteArray out = xprop.readAllStandardOutput();
    // xprop prints the property name and its type only when the window has the property set.
    EXPECT_TRUE(out.startsWith("_NET_WM_ICON(CARDINAL)")) << out.left(200).constData();
}

// Real press and release events through the text box. Under X11 (the x11
// CTest entry runs this on a virtual display) a selection is held, so a
// release that reached the text box would paste it back in.
TEST(Window, RightOrMiddleClickEmptiesTheTextBoxAndPastesNothing)
{
    WindowFixture f;
    Tenaxo& w = f.make();
    w.show();
    QClipboard* cb = QGuiApplication::clipboard();
    // Only platforms with a selection clipboard can paste on a middle-button release, so only
    // there is a selection set up to catch such a paste.
    if (cb->supportsSelection())
        cb->setText(QStringLiteral("pasted from elsewhere"), QClipboard::Selection);
    QWidget* box = w.txtDownLoad->viewport();
    const QPoint at(40, 20);

    w.SetBoxText(QStringLiteral("keep\r\n"));
    // A left click is the control case. It must leave the text unchanged.
    QTest::mouseClick(box, Qt::LeftButton, {}, at);
    EXPECT_EQ(w.BoxText(), QStringLiteral("keep\r\n")) << "a left click leaves the text alone";

    for (const Qt::MouseButton b : { Qt::RightButton, Qt::MiddleButton }) {
        w.SetBoxText(QStringLiteral("progress text\r\n"));
        QTest::mousePress(box, b, {}, at);
        // The box must already be empty after the press alone, before any release arrives.
        EXPECT_TRUE(w.BoxText().isEmpty()) << int(b);
        QTest::mouseRelease(box, b, {}, at);
        QCoreApplication::processEvents();
        EXPECT_TRUE(w.BoxText().isEmpty()) << int(b) << " the release put text back";
        EXPECT_TRUE(w.txtDownLoad->toPlainText().isEmpty()) << int(b);

        // A double click arrives as press, release, double click, release.
        w.SetBoxText(QStringLiteral("again\r\n"));
        // A double click is checked separately because it delivers a second release, which must
        // not bring the text back either.
        QTest::mouseDClick(box, b, {}, at);
        QCoreApplication::processEvents();
        EXPECT_TRUE(w.txtDownLoad->toPlainText().isEmpty()) << int(b);
    }
}

// Keys as a keyboard user presses them: Tab leaves the text box, Enter and
// Space press the focused button.
TEST(Window, KeyboardMovesFocusAndPressesButtons)
{
    WindowFixture f;
    Tenaxo& w = f.make();
    w.ShowMainMode();
    w.show();
    w.activateWindow();
    // Key events only reach focus handling in an active window, so the test stops if activation
    // fails.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));

    w.SetBoxText(QStringLiteral("text\r\n"));
    w.txtDownLoad->setFocus();
    ASSERT_TRUE(w.txtDownLoad->hasFocus());
    // A QPlainTextEdit normally types a tab character on Tab. The two checks below require focus
    // to move on and the text to stay unchanged.
    QTest::keyClick(w.txtDownLoad, Qt::Key_Tab);
    EXPECT_FALSE(w.txtDownLoad->hasFocus()) << "Tab stays in the text box";
    EXPECT_EQ(w.BoxText(), QStringLiteral("text\r\n")) << "Tab typed into the box";
    EXPECT_TRUE(qobject_cast<QPushButton*>(QApplication::focusWidget()) != nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(w.txtDownLoad->hasFocus()) << "Shift+Tab comes back";

    w.cmdTheCredits->setFocus();
    // Return, Space and keypad Enter are each checked because they arrive as different keys.
    // Keypad Enter also carries KeypadModifier.
    QTest::keyClick(w.cmdTheCredits, Qt::Key_Return);
    EXPECT_EQ(w.mode.current(), WindowMode::About) << "Enter on Credits";
    w.cmdDoneWithCredits->setFocus();
    QTest::keyClick(w.cmdDoneWithCredits, Qt::Key_Space);
    EXPECT_EQ(w.mode.current(), WindowMode::Main) << "Space on Done With Credits";
    w.cmdTheCredits->setFocus();
    QTest::keyClick(w.cmdTheCredits, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(w.mode.current(), WindowMode::About) << "keypad Enter on Credits";

    // The picture button has no caption; its name is what a screen reader says.
    EXPECT_FALSE(w.cmdIpWorks->accessibleName().isEmpty());
}

// Each start-up test gets a local server serving a small page at /probe. probe holds its address,
// so tests can pass it as the probe and count how often it was fetched.
class StartUp : public ::testing::Test {
protected:
    LoopbackServer server;
    QString probe;
    void SetUp() override
    {
        server.serve("/probe", "<html><body>up</body></html>", "text/html");
        probe = QString::fromStdString(server.url("/probe"));
    }
};

TEST_F(StartUp, NoAnswerStaysOfflineWithoutProbing)
{
    WindowFixture f;
    // The probes point at the live page, so a hit count of zero below shows that answering No
    // skipped probing, not that the server was unreachable.
    tnxtest::setProbes(probe);
    Tenaxo& w = f.make();
    f.dialogs.answer(Answer::No);
    w.FormLoad();
    // Two boxes are expected: the logged-on question and the notice that tenaxo can be tried
    // offline.
    ASSERT_EQ(f.dialogs.boxes().size(), 2);
    EXPECT_EQ(f.dialogs.boxes()[0].title, QStringLiteral("RU logged on?"));
    EXPECT_EQ(f.dialogs.boxes()[0].lines.size(), 9);
    EXPECT_EQ(f.dialogs.boxes()[1].title, QStringLiteral("Tenaxo"));
    EXPECT_EQ(f.dialogs.boxes()[1].text(),
        QStringLiteral("You can check out tenaxo offline, but you must log in before you hit 'launch'."));
    EXPECT_FALSE(w.run.online());
    EXPECT_EQ(server.hits("/probe"), 0);
    EXPECT_EQ(w.mode.current(), WindowMode::Main);
    // Even after an offline start, the connection check is still set and the request time-out is
    // back at 7.
    EXPECT_TRUE(w.run.connectCheck());
    EXPECT_EQ(w.Inet1->RequestTimeout, 7);
    EXPECT_FALSE(w.page.thisSitePending());
}

TEST_F(StartUp, YesWithProbesUpGoesOnline)
{
    WindowFixture f;
    Tenaxo& w = f.start(probe);
    EXPECT_TRUE(w.run.online());
    EXPECT_EQ(server.hits("/probe"), 1);
    // With Yes and working probes, only the question box appears.
    EXPECT_EQ(f.dialogs.boxes().size(), 1);
    EXPECT_EQ(w.Inet1->RequestTimeout, 7);
}

TEST_F(StartUp, YesWithProbesDownSaysSoAndStopsThere)
{
    WindowFixture f;
    // With an empty probe address the check fails. Start-up then shows a second box and stops
    // there.
    Tenaxo& w = f.start(QString());
    ASSERT_EQ(f.dialogs.boxes().size(), 2);
    EXPECT_EQ(f.dialogs.boxes()[1].title, QStringLiteral("Couldn't find your internet connection"));
    EXPECT_FALSE(w.run.online());
    // The value 180 shows that the early stop skipped setting the time-out back.
    EXPECT_EQ(w.Inet1->RequestTimeout, 180) << "start-up ended before the time-out was set back";
    EXPECT_EQ(w.pos(), QPoint(73, 101)) << "the window keeps its design position";
}

TEST_F(StartUp, CommandLineKeywordRunsTheMakersSiteUnattended)
{
    WindowFixture f;
    tnxtest::setAddress("TENAXO_MAKER_SITE", QStringLiteral("http://127.0.0.1:9/maker"));
    // The keyword is passed with spaces around it and still selects the maker's site. That site's
    // address is set through TENAXO_MAKER_SITE to a local address.
    Tenaxo& w = f.start(probe, QStringLiteral("  LF  "));
    EXPECT_TRUE(f.dialogs.boxes().isEmpty()) << "nothing is asked with a command line";
    EXPECT_EQ(w.run.commandUrl(), QStringLiteral("http://127.0.0.1:9/maker"));
    // The chosen address is written both into the text box and onto the clipboard.
    EXPECT_EQ(w.BoxText(), w.run.commandUrl());
    EXPECT_EQ(f.clipboard.text(), w.run.commandUrl());
    EXPECT_EQ(w.run.downloadFolder(), QStringLiteral("C:\\TnxoDown"));
    EXPECT_TRUE(w.page.thisSitePending());
}

TEST_F(StartUp, AShortCommandLineIsShownButNotRun)
{
    WindowFixture f;
    // A short command line is shown in the box as typed, but no site run is queued for it.
    Tenaxo& w = f.start(probe, QStringLiteral("abc"));
    EXPECT_EQ(w.BoxText(), QStringLiteral("abc"));
    EXPECT_TRUE(w.run.online());
    EXPECT_FALSE(w.page.thisSitePending());
    EXPECT_TRUE(f.dialogs.boxes().isEmpty());
}

TEST_F(StartUp, CommandLineWithProbesDownFailsSilently)
{
    WindowFixture f;
    // With probes failing and an address on the command line, nothing is asked and nothing is
    // queued. The address is still shown.
    Tenaxo& w = f.start(QString(), QStringLiteral("http://127.0.0.1:9/page.htm"));
    EXPECT_TRUE(f.dialogs.boxes().isEmpty());
    EXPECT_FALSE(w.page.thisSitePending());
    EXPECT_EQ(w.BoxText(), QStringLiteral("http://127.0.0.1:9/page.htm"));
}

TEST_F(StartUp, RunningFlagGrowsByOneLinePerStart)
{
    WindowFixture f;
    f.start(probe);
    // Destroying the window removes the flag. Writing it back by hand reproduces the state a crash
    // would leave behind.
    f.window.reset(); // a crash would leave the flag; simulate one by restoring it
    WindowFixture::write(f.appFile(QStringLiteral("Running.flg")), "Running\r\n");
    f.start(probe);
    // The second start appends one more line to the existing flag instead of replacing it.
    EXPECT_EQ(WindowFixture::read(f.appFile(QStringLiteral("Running.flg"))), QByteArray("Running\r\nRunning\r\n"));
}

TEST_F(StartUp, ProgramFolderAtADriveRoot)
{
    WindowFixture f;
    // The program folder is a bare drive root with a trailing backslash.
    qputenv("TENAXO_APP_DIR", "C:\\");
    Tenaxo& w = f.start(probe);
    // The trailing separator is dropped, so joining a file name adds a single backslash: "C:" plus
    // "Tenaxo.scr" gives C:\Tenaxo.scr rather than a doubled separator.
    EXPECT_EQ(w.run.appDir(), QStringLiteral("C:"));
    EXPECT_EQ(w.AppPath(QStringLiteral("Tenaxo.scr")), QStringLiteral("C:\\Tenaxo.scr"));
    EXPECT_TRUE(WindowFixture::exists(f.cFile(QStringLiteral("Running.flg"))));
}

TEST(Clock, AYieldingWaitUsesAlmostNoCpu)
{
    // Whatever clock speed earlier tests left is saved and restored afterwards, so this test runs
    // at speed 1.0 without affecting the others.
    const double speed = tnx::clock().speed();
    tnx::clock().setSpeed(1.0);
    timespec a {}, b {};
    // Process CPU time is read before and after the wait, so only the CPU this process used while
    // waiting is counted.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
    const double t0 = tnx::clock().monoSeconds();
    tnx::clock().waitYielding(1000);
    const double waited = tnx::clock().monoSeconds() - t0;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
    tnx::clock().setSpeed(speed);
    // For example, 0.03 s of CPU during a 1.0 s wait is under the limit of 0.05 × 1.0 = 0.05 s,
    // while a spinning wait would use close to the full second.
    const double cpu = (b.tv_sec - a.tv_sec) + (b.tv_nsec - a.tv_nsec) / 1e9;
    EXPECT_GE(waited, 1.0);
    // A wait that spins burns a whole core for as long as it lasts, however
    // long that is; one that sleeps between events costs a few per cent.
    EXPECT_LT(cpu, 0.05 * waited) << "the wait must sleep, not spin: " << cpu << " s of CPU in " << waited << " s";
}
