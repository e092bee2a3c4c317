#include "app/tenaxo.h"

#include "app/access_key_button.h"
#include "app/design_fonts.h"
#include "app/program_icon.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/shell.h"
#include "transfer/http_component.h"
#include "transfer/inet_control.h"
#include "transfer/shared_session.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace tnx {

namespace {
    // Places are given in twips, 15 to a pixel.
    QRect twips(int left, int top, int width, int height)
    {
        return QRect(left / 15, top / 15, width / 15, height / 15);
    }

    QFont buttonFont()
    {
        QFont f(QStringLiteral("MS Sans Serif"));
        f.setPointSizeF(9.75);
        f.setBold(true);
        return f;
    }

    // The credit button's picture: drawn here, no vendor artwork.
    QPixmap creditPicture()
    {
        QPixmap pm(114, 22);
        pm.fill(Qt::white);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0, 90, 160), 2));
        p.drawRoundedRect(QRectF(1.5, 1.5, 111, 19), 5, 5);
        p.setBrush(QColor(0, 90, 160));
        p.drawEllipse(QRectF(6, 6, 10, 10));
        QFont f(QStringLiteral("Sans Serif"));
        f.setPixelSize(13);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(22, 1, 90, 20), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("libcurl"));
        return pm;
    }

    // The window's face is fixed, so its text colour is fixed with it: a dark
    // desktop theme's light text would vanish on the light grey. Buttons and
    // the text box keep the theme's colours, background and text alike.
    const QColor kFaceColour(0xC8, 0xC8, 0xC8); // the system's scroll-bar colour
    const QColor kFaceText(Qt::black);
    // The label's alert colour: magenta dark enough to read on the face
    // (pure magenta gives 1.9:1 there).
    const QColor kAlertText(0x8B, 0x00, 0x8B);
    const QString kWhiteFace = QStringLiteral("background-color: white; color: black;");

    const char* const kIntroLines[] = {
        "   While you're browsing a site offering files you want, this ",
        "little program will tenaxo the net to download those files. It ",
        "is written specifically for http downloads. (That's where the ",
        "hassle is, and there's already lots of ftp utilities out there.)",
        "   You can use this program as a special delivery system",
        "to get your file set safely into the hands of your visitors by",
        "posting a tenaxo script on your download page.",
    };

    struct ButtonSpec {
        QPushButton* Tenaxo::*field;
        const char* name;
        const char* caption; // "&" marks the letter of its Alt key
        const char* tip;
        QRect place;
        bool white;
        bool hidden;
    };
    // The buttons' table: names, captions, tips and places.
    const ButtonSpec kButtons[] = {
        { &Tenaxo::cmdSettings, "cmdSettings", "Configure &Settings", nullptr, twips(2880, 4200, 2415, 375), false,
            false },
        { &Tenaxo::cmdPostTheScript, "cmdPostTheScript", "&Post This Script to your own WebPage", nullptr,
            twips(960, 4200, 5295, 375), false, false },
        { &Tenaxo::cmdStopTheRun, "cmdStopTheRun", "&Stop The Run", nullptr, twips(5400, 3720, 1695, 375), false,
            false },
        { &Tenaxo::cmdProtectYourPrivacy, "cmdProtectYourPrivacy", "&Protect Your Privacy!", nullptr,
            twips(120, 4200, 2655, 375), true, false },
        { &Tenaxo::cmdDoneWithCredits, "cmdDoneWithCredits", "&Done With Credits", nullptr,
            twips(2880, 4200, 2415, 375), false, false },
        { &Tenaxo::cmdIpWorks, "cmdIpWorks", "", nullptr, twips(2880, 4680, 2415, 375), true, false },
        { &Tenaxo::cmdHelp, "cmdHelp", "&Help", nullptr, twips(5400, 4680, 1695, 375), false, false },
        { &Tenaxo::cmdDoneWithScript, "cmdDoneWithScript", "&Done With Script",
            "Click this when you are ready to use the script you've made.", twips(120, 4680, 2655, 375), false, false },
        { &Tenaxo::cmdWorkOnScript, "cmdWorkOnScript", "&Work On Script",
            "Click on this to create or modify your own script", twips(120, 4680, 2655, 375), false, false },
        { &Tenaxo::cmdTheCredits, "cmdTheCredits", "&Credits", nullptr, twips(5400, 5160, 1695, 360), false, false },
        { &Tenaxo::TenaxoThisSite, "TenaxoThisSite", "&TenaxoThisSite!", nullptr, twips(2880, 4680, 2415, 375), false,
            false },
        { &Tenaxo::cmdShare, "cmdShare", "Tenaxo is freeware... if you like it, please &share it.",
            "Click Here to share this program with a friend or two", twips(120, 5160, 6975, 360), false, false },
        { &Tenaxo::cmdWhatIsLumaflux, "cmdWhatIsLumaflux", "&What is Lumaflux?",
            "Click this to find out about Quorvane's Lumaflux", twips(120, 4680, 2655, 375), true, false },
        { &Tenaxo::cmdClearScript, "cmdClearScript", "C&lear Script", "This erases your script so you can start over",
            twips(5400, 3720, 1695, 375), false, true },
        { &Tenaxo::cmdEditScript, "cmdEditScript", "&Edit Script", "This shows you your script as it is right now",
            twips(120, 3720, 1575, 375), false, true },
        { &Tenaxo::cmdFile, "cmdFile", "Add a &File", "This adds a file to your script (include the whole URL)",
            twips(3600, 3720, 1695, 375), false, true },
        { &Tenaxo::cmdSite, "cmdSite", "Add a &Site", "This adds a site to your script (a web location)",
            twips(1800, 3720, 1695, 375), false, true },
        { &Tenaxo::cmdQuit, "cmdQuit", "E&xit",
            "This will Exit the program. To force a request to end, disconnect (or unplug) from the internet.",
            twips(5400, 4200, 1695, 375), false, false },
        { &Tenaxo::cmdLaunch, "cmdLaunch", "&Launch",
            "This will start the downloads: (Lumaflux if no script buttons are showing).", twips(120, 4200, 2655, 375),
            false, false },
    };
} // namespace

Tenaxo::Tenaxo(const Platform& platform, QWidget* parent)
    : QWidget(parent)
    , platform_(platform)
{
    if (!platform_.dialogs) {
        ownDialogs_ = std::make_unique<QtDialogs>();
        platform_.dialogs = ownDialogs_.get();
    }
    if (!platform_.shell) {
        ownShell_ = std::make_unique<DesktopShell>();
        platform_.shell = ownShell_.get();
    }
    if (!platform_.clipboard) {
        ownClipboard_ = std::make_unique<SystemClipboard>();
        platform_.clipboard = ownClipboard_.get();
    }
    if (!platform_.endProgram)
        platform_.endProgram = [this] {
            std::fflush(nullptr);
            ::_exit(ProcessExitCode());
        };
    if (!platform_.errorOutput) {
        platform_.errorOutput = [](const QString& line) {
            std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
            std::fflush(stderr);
        };
        // A person at a terminal sees the files start and their progress;
        // a pipe, a log file or cron keeps the plain lines.
        if (::isatty(STDERR_FILENO))
            terminal.enable([](const QString& text) {
                std::fputs(text.toLocal8Bit().constData(), stderr);
                std::fflush(stderr);
            });
    }
    platform_.dialogs->setOwner(this);
    installDesignFonts();
    buildControls();
}

Tenaxo::~Tenaxo()
{
    // Unload and terminate: the marker goes whatever path closed the window.
    DeleteRunningFlag();
}

void Tenaxo::buildControls()
{
    setObjectName(QStringLiteral("Tenaxo"));
    SetCaption(QString());
    setWindowIcon(programIcon());
    setFixedSize(7260 / 15, 5640 / 15);
    move(1095 / 15, 1515 / 15);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kFaceColour);
    pal.setColor(QPalette::WindowText, kFaceText);
    setPalette(pal);
    setAutoFillBackground(true);

    buildButtons();
    buildTextBox();
    buildProgressBar();
    buildLabels();
    buildComponents();
    connectButtons();
    orderTabStops();
}

void Tenaxo::buildButtons()
{
    for (const ButtonSpec& s : kButtons) {
        auto* b = new AccessKeyButton(QString(), this);
        // The picture button shows no letter; Alt+I still presses it.
        b->setAccessCaption(QString::fromUtf8(s.caption), *s.caption ? QChar() : QLatin1Char('I'));
        b->setObjectName(QString::fromLatin1(s.name));
        b->setGeometry(s.place);
        b->setFont(buttonFont());
        if (s.tip)
            b->setToolTip(QString::fromUtf8(s.tip));
        if (s.white)
            b->setStyleSheet(kWhiteFace);
        b->setVisible(!s.hidden);
        // Enter presses the focused button as Space does, as on the desktop
        // the window was designed for.
        b->setAutoDefault(true);
        this->*s.field = b;
    }
    QFont courier(QStringLiteral("Courier New"));
    courier.setPointSizeF(9.75);
    courier.setBold(true);
    cmdWhatIsLumaflux->setFont(courier);
    cmdIpWorks->setIcon(QIcon(creditPicture()));
    cmdIpWorks->setIconSize(QSize(114, 22));
    cmdIpWorks->setAccessibleName(QStringLiteral("libcurl"));
    cmdIpWorks->setAccessibleDescription(QStringLiteral("About the internet library Tenaxo uses"));
}

void Tenaxo::buildTextBox()
{
    txtDownLoad = new QPlainTextEdit(this);
    txtDownLoad->setObjectName(QStringLiteral("txtDownLoad"));
    txtDownLoad->setGeometry(twips(360, 600, 6495, 2535));
    QFont boxFont(QStringLiteral("MS Sans Serif"));
    boxFont.setPointSize(12);
    txtDownLoad->setFont(boxFont);
    // An edit box of the design's era kept its text close to the border; the
    // widest introduction line needs that room.
    txtDownLoad->document()->setDocumentMargin(2);
    txtDownLoad->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Tab moves on to the buttons; the box has no use for tab characters.
    txtDownLoad->setTabChangesFocus(true);
    txtDownLoad->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtDownLoad->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtDownLoad->viewport()->installEventFilter(this);
    txtDownLoad->setAccessibleName(QStringLiteral("Tenaxo's text: addresses, scripts and progress"));
    connect(txtDownLoad, &QPlainTextEdit::textChanged, this, [this] {
        if (!settingBox_)
            boxText_ = txtDownLoad->toPlainText().replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    });
    QString intro;
    for (const char* line : kIntroLines)
        intro += QString::fromLatin1(line) + QLatin1String("\r\n");
    SetBoxText(intro);
}

void Tenaxo::buildProgressBar()
{
    // In the band between the text box and the first row of buttons, which
    // no mode uses; hidden until a file arrives.
    prgTransfer = new QProgressBar(this);
    prgTransfer->setObjectName(QStringLiteral("prgTransfer"));
    prgTransfer->setGeometry(twips(360, 3225, 6495, 360));
    prgTransfer->setAlignment(Qt::AlignCenter);
    prgTransfer->setTextVisible(true);
    prgTransfer->setRange(0, 1);
    prgTransfer->setValue(0);
    prgTransfer->setAccessibleName(QStringLiteral("Download progress"));
    prgTransfer->hide();
}

void Tenaxo::orderTabStops()
{
    // The text box first, then the buttons row by row, left to right. One
    // chain holds every button: the hidden ones are skipped by Qt, so each
    // mode's buttons follow in their places.
    QList<QPushButton*> buttons = findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly);
    std::stable_sort(buttons.begin(), buttons.end(), [](const QPushButton* a, const QPushButton* b) {
        const QRect ra = a->geometry(), rb = b->geometry();
        return ra.top() != rb.top() ? ra.top() < rb.top() : ra.left() < rb.left();
    });
    QWidget* previous = txtDownLoad;
    for (QPushButton* b : buttons) {
        setTabOrder(previous, b);
        previous = b;
    }
}

void Tenaxo::buildLabels()
{
    Label2 = new QLabel(QStringLiteral("Tenaxo 2.0 \u00A9 2026 the Tenaxo developers"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setAlignment(Qt::AlignCenter);
    Label2->setToolTip(QStringLiteral("tenaxo@quorvane.invalid"));
    Label2->setGeometry(twips(240, 5280, 4815, 255));
    Label2->lower();

    Label1 = new QLabel(QStringLiteral("Quorvane's Tenaxo 2.0: Download Power Tool"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    QFont labelFont(QStringLiteral("MS Sans Serif"));
    labelFont.setPointSize(12);
    labelFont.setBold(true);
    Label1->setFont(labelFont);
    Label1->setToolTip(QStringLiteral("Click here for quick directions."));
    Label1->setGeometry(twips(120, 120, 6975, 495));
}

void Tenaxo::buildComponents()
{
    // The watchdog's one-second tick, the HTTP component whose events are
    // the window's handlers, and the two probing controls.
    Timer1 = new QTimer(this);
    Timer1->setInterval(clock().realMs(1000));
    connect(Timer1, &QTimer::timeout, this, &Tenaxo::onTimer1);
    Timer1->start();

    HTTP1 = new HttpComponent(this);
    // The user's credentials go only to origins the user named (see
    // allowCredentialsFor's callers), never to one a page named.
    HTTP1->CredentialsEverywhere = false;
    connect(HTTP1, &HttpComponent::TransferStarted, this, [this] { guarded([this] { HTTP1_TransferStarted(); }); });
    connect(HTTP1, &HttpComponent::HeaderReceived, this,
        [this](const QString& n, const QString& v) { guarded([&] { HTTP1_HeaderReceived(n, v); }); });
    connect(HTTP1, &HttpComponent::HeadersComplete, this, [this] { guarded([this] { HTTP1_HeadersComplete(); }); });
    connect(HTTP1, &HttpComponent::TransferProgress, this,
        [this](qint64 b) { guarded([&] { HTTP1_TransferProgress(b); }); });
    connect(HTTP1, &HttpComponent::TransferEnded, this, [this] { guarded([this] { HTTP1_TransferEnded(); }); });
    connect(HTTP1, &HttpComponent::TransferError, this,
        [this](int c, const QString& d) { guarded([&] { HTTP1_TransferError(c, d); }); });
    Inet1 = std::make_unique<InetControl>();
    Inet2 = std::make_unique<InetControl>();
    // One session for the program's requests: a probe, a site visit and the
    // files that follow reuse each other's connections.
    HTTP1->Session = std::make_shared<http::SharedSession>();
    Inet1->Session = HTTP1->Session;
    Inet2->Session = HTTP1->Session;
}

void Tenaxo::connectButtons()
{
    auto click = [this](QPushButton* b, void (Tenaxo::*handler)()) {
        connect(b, &QPushButton::clicked, this, [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    click(cmdSettings, &Tenaxo::cmdSettings_Click);
    click(cmdPostTheScript, &Tenaxo::cmdPostTheScript_Click);
    click(cmdStopTheRun, &Tenaxo::cmdStopTheRun_Click);
    click(cmdProtectYourPrivacy, &Tenaxo::cmdProtectYourPrivacy_Click);
    click(cmdDoneWithCredits, &Tenaxo::cmdDoneWithCredits_Click);
    click(cmdIpWorks, &Tenaxo::cmdIpWorks_Click);
    click(cmdHelp, &Tenaxo::cmdHelp_Click);
    click(cmdDoneWithScript, &Tenaxo::cmdDoneWithScript_Click);
    click(cmdWorkOnScript, &Tenaxo::cmdWorkOnScript_Click);
    click(cmdTheCredits, &Tenaxo::cmdTheCredits_Click);
    click(TenaxoThisSite, &Tenaxo::TenaxoThisSite_Click);
    click(cmdShare, &Tenaxo::cmdShare_Click);
    click(cmdWhatIsLumaflux, &Tenaxo::cmdWhatIsLumaflux_Click);
    click(cmdClearScript, &Tenaxo::cmdClearScript_Click);
    click(cmdEditScript, &Tenaxo::cmdEditScript_Click);
    click(cmdFile, &Tenaxo::cmdFile_Click);
    click(cmdSite, &Tenaxo::cmdSite_Click);
    click(cmdQuit, &Tenaxo::cmdQuit_Click);
    click(cmdLaunch, &Tenaxo::cmdLaunch_Click);
}

void Tenaxo::guarded(const std::function<void()>& handler)
{
    if (run.programEnded())
        return;
    try {
        handler();
    } catch (const RunError& e) {
        reportUnhandled(QString::number(e.number) + QStringLiteral(": ") + e.text);
    } catch (const std::exception& e) {
        reportUnhandled(QString::fromLocal8Bit(e.what()));
    }
}

void Tenaxo::reportUnhandled(const QString& what)
{
    // A command-line run's standard error carries the program's own lines
    // only (Qt's messages are dropped there), so this one goes the same way.
    if (CommandLineRun())
        ReportLine(QStringLiteral("tenaxo: unhandled error ") + what);
    else
        qWarning("Tenaxo: unhandled error %s", qPrintable(what));
}

void Tenaxo::onTimer1()
{
    // The tick runs from the event queue rather than inside the timer's own
    // activation, so that a tick can run inside another tick's yields (a
    // deferred TenaxoThisSite pass the tick starts needs ticks of its own); Qt would not
    // fire a timer again while its handler is still running.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (Timer1->isActive())
                guarded([this] { TimerTick(); });
        },
        Qt::QueuedConnection);
}

void Tenaxo::closeEvent(QCloseEvent* e)
{
    if (run.programEnded()) {
        e->accept();
        return;
    }
    QueryUnload();
    e->accept();
}

bool Tenaxo::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == txtDownLoad->viewport()) {
        const QEvent::Type t = event->type();
        if (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick || t == QEvent::MouseButtonRelease) {
            auto* me = static_cast<QMouseEvent*>(event);
            const Qt::MouseButton b = me->button();
            if (t != QEvent::MouseButtonRelease)
                guarded([&] { txtDownLoad_MouseDown(b); });
            // Every button but the left one belongs to the window alone, press
            // and release alike: on X11 the text box would paste the primary
            // selection on the middle release, refilling the box it just
            // emptied (and Qt 6.4 can crash in that paste).
            if (b != Qt::LeftButton) {
                me->accept();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

QString Tenaxo::AppPath(const QString& name) const
{
    return fs::collapseBackslashes(run.appDir() + QLatin1Char('\\') + name);
}

QString Tenaxo::Caption() const
{
    return caption_;
}

void Tenaxo::SetCaption(const QString& s)
{
    caption_ = s;
    // Qt's X11 and Wayland windows show the application's name in place of an
    // empty title; a lone space is a title of its own and shows as nothing.
    setWindowTitle(s.isEmpty() ? QStringLiteral(" ") : s);
}

void Tenaxo::SetBoxText(const QString& s)
{
    boxText_ = s;
    settingBox_ = true;
    QString shown = s;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    txtDownLoad->setPlainText(shown);
    settingBox_ = false;
}

void Tenaxo::AppendBoxText(const QString& s)
{
    SetBoxText(boxText_ + s);
}

Answer Tenaxo::Msg(const QStringList& lines, Buttons buttons, const QString& title)
{
    if (CommandLineRun()) {
        platform_.dialogs->unattendedBox(lines, title);
        LogUnattended(lines);
        switch (buttons) {
        case Buttons::OK:
            return Answer::OK;
        case Buttons::YesNo:
        case Buttons::OpenFolderClose:
            return Answer::No;
        case Buttons::YesNoCancel:
            return Answer::Cancel;
        }
    }
    return platform_.dialogs->message(lines, buttons, title);
}

QString Tenaxo::Input(const QStringList& prompt, const QString& title, const QString& defaultText)
{
    if (CommandLineRun()) {
        platform_.dialogs->unattendedBox(prompt, title);
        LogUnattended(prompt);
        return QString();
    }
    return platform_.dialogs->input(prompt, title, defaultText);
}

void Tenaxo::ReportLine(const QString& line)
{
    terminal.endLine();
    platform_.errorOutput(line);
}

void Tenaxo::Yield()
{
    clock().yield();
}

void Tenaxo::SleepMs(int ms)
{
    clock().sleep(ms);
}

bool Tenaxo::TimerEnabled() const
{
    return Timer1->isActive();
}

void Tenaxo::SetTimerEnabled(bool on)
{
    // Enabling a running timer leaves its phase alone, as with any timer
    // whose Enabled property is set again.
    if (on && !Timer1->isActive())
        Timer1->start();
    else if (!on)
        Timer1->stop();
}

void Tenaxo::cancelInets(bool inet2First)
{
    InetControl* first = inet2First ? Inet2.get() : Inet1.get();
    InetControl* second = inet2First ? Inet1.get() : Inet2.get();
    if (first->StillExecuting())
        first->Cancel();
    if (second->StillExecuting())
        second->Cancel();
}

void Tenaxo::SetLabel1Magenta(bool magenta)
{
    QPalette p = Label1->palette();
    p.setColor(QPalette::WindowText, magenta ? kAlertText : kFaceText);
    Label1->setPalette(p);
}

} // namespace tnx
