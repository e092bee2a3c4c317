// The window while a script runs, and the window for keyboard users and dark
// desktops: the progress bar against a slow loopback file, the credit screen
// and its boxes during a transfer, Tab order, Alt keys, visible focus and
// readable text. The x11 CTest entries run these on a virtual X display too.
#include "loopback_server.h"
#include "window_fixture.h"

#include "app/access_key_button.h"
#include "platform/dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <map>

using namespace tnx;
using tnxtest::LoopbackServer;
using tnxtest::Response;
using tnxtest::ScriptedDialogs;
using tnxtest::WindowFixture;

namespace {

// Scripted answers, except for the credit screen's two privacy questions:
// those are real modal boxes, read for a while and closed with Escape, as a
// person would.
class ReadingDialogs : public ScriptedDialogs {
public:
    QtDialogs real;
    int realBoxes = 0;
    Answer message(const QStringList& lines, Buttons buttons, const QString& title) override
    {
        if (!title.startsWith(QLatin1String("Find out who's")) && !title.startsWith(QLatin1String("Stop letting")))
            return ScriptedDialogs::message(lines, buttons, title);
        ++realBoxes;
        QTimer::singleShot(300, [] {
            if (QWidget* box = QApplication::activeModalWidget())
                QTest::keyClick(box, Qt::Key_Escape);
        });
        return real.message(lines, buttons, title);
    }
};

// A window started against a loopback world, with a script of its own, run
// by a real click on Launch.
struct RunWorld {
    LoopbackServer srv;
    WindowFixture f;
    ReadingDialogs d;
    Tenaxo* w = nullptr;

    RunWorld()
    {
        srv.serve("/probe.html", "<html><body>probe</body></html>", "text/html");
        srv.serve("/files/", "<html><body>the hosting site</body></html>", "text/html");
        tnxtest::setProbes(QString::fromStdString(srv.url("/probe.html")));
        Platform p;
        p.dialogs = &d;
        p.shell = &f.shell;
        p.clipboard = &f.clipboard;
        p.endProgram = [this] { ++f.endCalls; };
        f.window = std::make_unique<Tenaxo>(p);
        w = f.window.get();
        d.answer(Answer::Yes);
        w->FormLoad();
        d.clear();
        w->run.setScriptMenuOpened(true); // the run ends with "Your script is done"
        w->show();
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
    }
    // A file of `size` bytes that arrives in 2000-byte steps every 20 ms.
    void slowFile(const std::string& path, int size)
    {
        srv.route(path, [size](const tnxtest::Request&, int) {
            Response r;
            r.body = std::string(size, 's');
            r.trickleMs = 20;
            r.trickleChunk = 2000;
            return r;
        });
    }
    void script(const QStringList& files)
    {
        QByteArray s = "tenaxoscript:\r\nsite:\r\n" + QByteArray::fromStdString(srv.url("/files/")) + "\r\n";
        for (const QString& name : files)
            s += "file:\r\n" + name.toUtf8() + "\r\n";
        WindowFixture::write(f.appFile(QStringLiteral("Tenaxo.scr")), s + "endscript!\r\n");
    }
    void launch()
    {
        d.type(QStringLiteral("C:\\DownTnxo"));
        d.answer(Answer::Yes);
        QTest::mouseClick(w->cmdLaunch, Qt::LeftButton);
    }
    QString down(const QString& name) const { return f.cFile(QStringLiteral("DownTnxo/") + name); }
};

struct BarSample {
    int value, maximum;
    QString text, box;
    qint64 bytesSoFar;
    int fileNumber;
};

} // namespace

// The bar follows the file that is arriving, byte for byte, with its text in
// human units and the file's place in the script; the text box keeps its own
// progress lines, and the bar goes once the transfer is over.
TEST(WindowProgress, TheBarFollowsASlowFileAndGoesWhenItEnds)
{
    RunWorld W;
    for (const char* small : { "/files/a.zip", "/files/c.zip", "/files/d.zip" })
        W.srv.serve(small, std::string(1500, 'x'));
    W.slowFile("/files/slow.zip", 300000);
    W.script({ QStringLiteral("a.zip"), QStringLiteral("slow.zip"), QStringLiteral("c.zip"), QStringLiteral("d.zip") });
    std::vector<BarSample> samples;
    QTimer sampler;
    sampler.setInterval(5);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        if (W.w->prgTransfer->isVisible())
            samples.push_back({ W.w->prgTransfer->value(), W.w->prgTransfer->maximum(), W.w->prgTransfer->text(),
                W.w->BoxText(), W.w->transfer.bytesSoFar(), W.w->run.fileNumber() });
    });
    sampler.start();
    W.launch();
    sampler.stop();

    ASSERT_TRUE(W.d.sawText(QStringLiteral("Your script is done")))
        << W.d.titles().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(WindowFixture::read(W.down(QStringLiteral("slow.zip"))).size(), 300000);
    EXPECT_FALSE(W.w->prgTransfer->isVisible()) << "the bar stays after the run";

    const QRegularExpression human(QStringLiteral(
        "^\\d+(\\.\\d)? kB of 300 kB \u00B7 \\d+(\\.\\d)? (kB|MB)/s \u00B7 \\d+:\\d\\d left \u00B7 file 2 of 4$"));
    int middle = 0, readable = 0, last = -1;
    for (const BarSample& s : samples) {
        if (s.fileNumber != 2)
            continue;
        EXPECT_EQ(s.maximum, 300000);
        EXPECT_EQ(s.value, s.bytesSoFar) << "the bar shows this file's bytes";
        EXPECT_GE(s.value, last) << "the bar went back";
        last = s.value;
        if (s.value > 0 && s.value < 300000)
            ++middle;
        if (human.match(s.text).hasMatch())
            ++readable;
        EXPECT_TRUE(s.text.endsWith(QStringLiteral("file 2 of 4"))) << s.text.toStdString();
        // The text box keeps its lines: the file, the attempt, the byte counts.
        EXPECT_TRUE(s.box.startsWith(QStringLiteral("Downloading slow.zip\r\n(attempt # 1)\r\n ")))
            << s.box.toStdString();
        if (s.value > 0) {
            EXPECT_TRUE(s.box.contains(QStringLiteral(" out of 300000 bytes at "))) << s.box.toStdString();
        }
    }
    EXPECT_GT(middle, 5) << "the bar was not seen filling";
    EXPECT_GT(readable, 0) << "no sample read like \"120 kB of 300 kB · 100 kB/s · 0:02 left · file 2 of 4\"";
    EXPECT_EQ(W.srv.hits("/files/slow.zip"), 1);
}

// Credits, the About text, both privacy boxes (real modal boxes, read for a
// while) and Help, all while the file arrives: the transfer goes on, in one
// request and one attempt.
TEST(WindowProgress, CreditsHelpAndBoxesDuringATransferLeaveItAlone)
{
    RunWorld W;
    W.slowFile("/files/slow.zip", 300000);
    W.script({ QStringLiteral("slow.zip") });

    int step = 0;
    int attemptAtStart = 0, attemptAtEnd = 0;
    bool barAtEnd = false;
    QElapsedTimer since;
    QTimer driver;
    driver.setInterval(10);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        Tenaxo& w = *W.w;
        switch (step) {
        case 0: // the file has begun to arrive
            if (!w.prgTransfer->isVisible() || w.transfer.bytesSoFar() <= 0)
                return;
            attemptAtStart = w.fetch.currentAttempt();
            QTest::mouseClick(w.cmdTheCredits, Qt::LeftButton);
            since.start();
            step = 1;
            return;
        case 1: // the credits are read for a while, ticks and all
            if (since.elapsed() < 200)
                return;
            EXPECT_EQ(w.mode.current(), WindowMode::About);
            QTest::mouseClick(w.cmdHelp, Qt::LeftButton); // About Tenaxo
            step = 2;
            return;
        case 2: // both privacy questions, each a modal box for 300 ms
            step = 3;
            QTest::mouseClick(w.cmdProtectYourPrivacy, Qt::LeftButton);
            return;
        case 3:
            QTest::mouseClick(w.cmdDoneWithCredits, Qt::LeftButton);
            EXPECT_EQ(w.mode.current(), WindowMode::Running);
            QTest::mouseClick(w.cmdHelp, Qt::LeftButton);
            attemptAtEnd = w.fetch.currentAttempt();
            barAtEnd = w.prgTransfer->isVisible();
            step = 4;
            return;
        default:
            return;
        }
    });
    driver.start();
    W.launch();
    driver.stop();

    ASSERT_EQ(step, 4) << "the run ended before the credits were done";
    EXPECT_TRUE(barAtEnd) << "the transfer was over before the credits were left; a longer file is needed";
    EXPECT_EQ(W.d.realBoxes, 2);
    EXPECT_EQ(W.srv.hits("/files/slow.zip"), 1) << "the transfer was broken and asked for again";
    EXPECT_EQ(attemptAtStart, 1);
    EXPECT_EQ(attemptAtEnd, 1) << "an attempt was counted while the credits showed";
    EXPECT_EQ(WindowFixture::read(W.down(QStringLiteral("slow.zip"))).size(), 300000);
    EXPECT_TRUE(W.d.sawText(QStringLiteral("Your script is done")));
    // The help texts opened (the hosting site is shown too, once the file passes 7000 bytes).
    const QStringList texts = W.f.shell.opened.filter(QStringLiteral(".txt"));
    ASSERT_EQ(texts.size(), 2) << W.f.shell.opened.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(texts[0].endsWith(QStringLiteral("About.txt")));
    EXPECT_TRUE(texts[1].endsWith(QStringLiteral("Running.txt")));
}

namespace {

void (Tenaxo::*const kModes[])()
    = { &Tenaxo::ShowMainMode, &Tenaxo::ShowRunningMode, &Tenaxo::ShowScriptMode, &Tenaxo::ShowAboutMode };

QList<QPushButton*> shownButtons(Tenaxo& w)
{
    QList<QPushButton*> shown;
    for (QPushButton* b : w.findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly))
        if (b->isVisibleTo(&w))
            shown << b;
    return shown;
}

// WCAG 2 relative luminance and contrast ratio.
double luminance(QColor c)
{
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

double contrast(QColor a, QColor b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of the text drawn in `r` of `img`: the commonest colour there
// is the background, the pixel that stands out most from it is the text
// (the middle of a stroke has the text's full colour).
double textContrast(const QImage& img, const QRect& r)
{
    std::map<QRgb, int> counts;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[img.pixel(x, y) & 0xFFFFFF];
    QRgb background = 0;
    int most = -1;
    for (const auto& [rgb, n] : counts)
        if (n > most) {
            most = n;
            background = rgb;
        }
    double best = 1;
    for (const auto& [rgb, n] : counts)
        best = std::max(best, contrast(QColor(background), QColor(rgb)));
    return best;
}

QPalette darkPalette()
{
    QPalette p;
    const QColor face(0x35, 0x35, 0x35), base(0x23, 0x23, 0x23), light(0xEE, 0xEE, 0xEE);
    for (const QPalette::ColorGroup g : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        p.setColor(g, QPalette::Window, face);
        p.setColor(g, QPalette::WindowText, light);
        p.setColor(g, QPalette::Base, base);
        p.setColor(g, QPalette::AlternateBase, face);
        p.setColor(g, QPalette::Text, light);
        p.setColor(g, QPalette::Button, face);
        p.setColor(g, QPalette::ButtonText, light);
        p.setColor(g, QPalette::BrightText, Qt::red);
        p.setColor(g, QPalette::Highlight, QColor(0x2A, 0x82, 0xDA));
        p.setColor(g, QPalette::HighlightedText, Qt::black);
        p.setColor(g, QPalette::Light, QColor(0x50, 0x50, 0x50));
        p.setColor(g, QPalette::Midlight, QColor(0x45, 0x45, 0x45));
        p.setColor(g, QPalette::Mid, QColor(0x28, 0x28, 0x28));
        p.setColor(g, QPalette::Dark, QColor(0x1A, 0x1A, 0x1A));
        p.setColor(g, QPalette::Shadow, Qt::black);
    }
    return p;
}

// The application's palette for one test.
struct AppPalette {
    QPalette saved = QApplication::palette();
    explicit AppPalette(const QPalette& p) { QApplication::setPalette(p); }
    ~AppPalette() { QApplication::setPalette(saved); }
};

} // namespace

// Every label, the text box, the bar and each button's caption, measured on
// the rendered window, under the platform's own palette and a dark one; the
// label's alert colour too.
TEST(WindowTheme, EveryTextKeepsItsContrastUnderLightAndDarkPalettes)
{
    for (const bool dark : { false, true }) {
        SCOPED_TRACE(dark ? "dark palette" : "the platform's palette");
        std::unique_ptr<AppPalette> palette;
        if (dark)
            palette = std::make_unique<AppPalette>(darkPalette());
        WindowFixture f;
        Tenaxo& w = f.make();
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        w.SetBoxText(QStringLiteral("Downloading Setup.zip\r\n(attempt # 1)\r\n 3512500 out of 12000000 bytes\r\n"));
        w.transfer.reset(12000000);
        w.run.beginWalk(4); // the second file of four
        w.run.nextFile();
        w.run.nextFile();
        w.ShowTransferBar(3512500, 249220);
        for (auto show : kModes) {
            (w.*show)();
            for (const bool alert : { false, true }) {
                w.SetLabel1Magenta(alert);
                QCoreApplication::processEvents();
                const QImage img = w.grab().toImage();
                auto check = [&](QWidget* part, int inset, const char* what) {
                    const QRect r
                        = QRect(part->mapTo(&w, QPoint(0, 0)), part->size()).adjusted(inset, inset, -inset, -inset);
                    const double c = textContrast(img, r);
                    EXPECT_GE(c, 4.5) << what << " " << qPrintable(part->objectName()) << " in "
                                      << "mode " << int(w.mode.current()) << (alert ? " (alert colour)" : "");
                };
                check(w.Label1, 0, "label");
                if (w.mode.current() != WindowMode::About) // the share button covers it there
                    check(w.Label2, 0, "label");
                check(w.txtDownLoad->viewport(), 2, "text box");
                check(w.prgTransfer, 3, "progress bar");
                for (QPushButton* b : shownButtons(w))
                    if (!b->text().isEmpty())
                        check(b, 4, "button");
            }
        }
        w.SetLabel1Magenta(false);
    }
}

namespace {
const QStringList kTabOrders[] = {
    { QStringLiteral("txtDownLoad"), QStringLiteral("cmdLaunch"), QStringLiteral("cmdSettings"),
        QStringLiteral("cmdQuit"), QStringLiteral("cmdWorkOnScript"), QStringLiteral("TenaxoThisSite"),
        QStringLiteral("cmdHelp"), QStringLiteral("cmdTheCredits") },
    { QStringLiteral("txtDownLoad"), QStringLiteral("cmdStopTheRun"), QStringLiteral("cmdQuit"),
        QStringLiteral("cmdHelp"), QStringLiteral("cmdTheCredits") },
    { QStringLiteral("txtDownLoad"), QStringLiteral("cmdEditScript"), QStringLiteral("cmdSite"),
        QStringLiteral("cmdFile"), QStringLiteral("cmdClearScript"), QStringLiteral("cmdPostTheScript"),
        QStringLiteral("cmdDoneWithScript"), QStringLiteral("TenaxoThisSite"), QStringLiteral("cmdHelp"),
        QStringLiteral("cmdTheCredits") },
    { QStringLiteral("txtDownLoad"), QStringLiteral("cmdProtectYourPrivacy"), QStringLiteral("cmdDoneWithCredits"),
        QStringLiteral("cmdWhatIsLumaflux"), QStringLiteral("cmdIpWorks"), QStringLiteral("cmdHelp"),
        QStringLiteral("cmdShare") },
};

// Shows the window and makes it the active one, as real key presses need;
// false where the platform cannot.
bool shownActive(Tenaxo& w)
{
    w.show();
    w.activateWindow();
    return QTest::qWaitForWindowActive(&w);
}
} // namespace

// Real Tab presses walk each mode's controls row by row, left to right, and
// come back to the text box; the button that has the focus shows it.
TEST(WindowKeys, TabFollowsTheRowsAndTheFocusShows)
{
    WindowFixture f;
    Tenaxo& w = f.make();
    if (!shownActive(w))
        GTEST_SKIP() << "the window cannot be made active on this platform";
    EXPECT_FALSE(w.txtDownLoad->accessibleName().isEmpty()) << "the text box has no accessible name";
    for (int m = 0; m < 4; ++m) {
        // Called through a copy: GCC's bounds check misreads a call made
        // straight from an array of member-function pointers.
        const auto show = kModes[m];
        (w.*show)();
        w.txtDownLoad->setFocus(Qt::OtherFocusReason);
        QStringList seen { QApplication::focusWidget()->objectName() };
        for (int i = 0; i < kTabOrders[m].size(); ++i) {
            QWidget* from = QApplication::focusWidget();
            const QImage focused = from->grab().toImage();
            QTest::keyClick(from, Qt::Key_Tab);
            QWidget* to = QApplication::focusWidget();
            ASSERT_NE(to, nullptr);
            if (qobject_cast<QPushButton*>(from)) {
                EXPECT_NE(focused, from->grab().toImage())
                    << qPrintable(from->objectName()) << " looks the same with and without the focus";
            }
            if (to == w.txtDownLoad)
                break;
            seen << to->objectName();
        }
        EXPECT_EQ(seen, kTabOrders[m]) << "mode " << int(w.mode.current());
        EXPECT_TRUE(w.txtDownLoad->hasFocus()) << "Tab did not come back to the text box";
    }
}

// Alt with a button's letter presses it, in every mode, with one letter per
// button; the caption is the designed one, and its letter is underlined.
TEST(WindowKeys, AltWithTheUnderlinedLetterPressesEachButton)
{
    WindowFixture f;
    Tenaxo& w = f.make();
    if (!shownActive(w))
        GTEST_SKIP() << "the window cannot be made active on this platform";
    // Only the key's wiring is under test here: the commands do not run.
    for (QPushButton* b : w.findChildren<QPushButton*>())
        QObject::disconnect(b, &QPushButton::clicked, &w, nullptr);

    const QStringList captions = { QStringLiteral("Launch"), QStringLiteral("Work On Script"),
        QStringLiteral("Configure Settings"), QStringLiteral("TenaxoThisSite!"), QStringLiteral("Exit"),
        QStringLiteral("Credits"), QStringLiteral("Help"), QStringLiteral("Stop The Run"),
        QStringLiteral("Done With Script"), QStringLiteral("Edit Script"), QStringLiteral("Add a Site"),
        QStringLiteral("Add a File"), QStringLiteral("Clear Script"),
        QStringLiteral("Post This Script to your own WebPage"), QStringLiteral("Done With Credits"),
        QStringLiteral("Protect Your Privacy!"), QStringLiteral(""), QStringLiteral("What is Lumaflux?"),
        QStringLiteral("Tenaxo is freeware... if you like it, please share it."), QStringLiteral("About Tenaxo") };
    for (auto show : kModes) {
        (w.*show)();
        QCoreApplication::processEvents();
        QSet<QChar> letters;
        for (QPushButton* b : shownButtons(w)) {
            SCOPED_TRACE(qPrintable(b->objectName()));
            auto* k = qobject_cast<AccessKeyButton*>(b);
            ASSERT_NE(k, nullptr);
            EXPECT_TRUE(captions.contains(b->text())) << qPrintable(b->text());
            ASSERT_FALSE(k->accessKey().isNull()) << "no Alt key";
            EXPECT_FALSE(letters.contains(k->accessKey()))
                << "two buttons share Alt+" << qPrintable(QString(k->accessKey()));
            letters.insert(k->accessKey());

            w.txtDownLoad->setFocus(Qt::OtherFocusReason);
            if (!b->text().isEmpty()) {
                // The same button drawn without its mark: the underline is the difference.
                QPushButton plain(b->text(), &w);
                plain.setGeometry(b->geometry());
                plain.setFont(b->font());
                plain.setStyleSheet(b->styleSheet());
                plain.setAutoDefault(true);
                EXPECT_NE(b->grab().toImage(), plain.grab().toImage()) << "no letter is underlined";
            }

            QSignalSpy clicked(b, &QPushButton::clicked);
            QTest::keyClick(&w, k->accessKey().toLower().toLatin1(), Qt::AltModifier);
            EXPECT_TRUE(clicked.wait(1000)) << "Alt+" << qPrintable(QString(k->accessKey())) << " pressed nothing";
            EXPECT_EQ(clicked.size(), 1);
        }
    }
}
