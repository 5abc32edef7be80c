// Takes a real screenshot on the test desktop it runs on
// (tests/harness/with-desktop.sh): puts one or two windows of real programs
// on the screen, waits until the screen stops changing, and saves either
// the whole screen or one window with its frame as a PNG.
//
//   screen_capture <out.png> <scene> <screen|window>
//
// Scenes:
//   terminal  the desktop in one plain colour, one xterm with a long listing
//   terminal-ttf  the X server's own woven root, one xterm in DejaVu Sans Mono
//   editor    a text editor (mousepad) with a text file, not maximised
//   editor-full  the editor maximised
//   both      the editor and an xterm beside it
//   sparse    a plain desktop with a few small windows: a small xterm, a
//             clock and a question
//   sparse-photo  the same on a photograph as the wallpaper
//   gtk-question  a GTK question dialog (through python3-gi)
// `window` saves the newest program's window with its frame.
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>

namespace {

QString run(const QString &program, const QStringList &arguments, int timeoutMs = 20'000)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(timeoutMs);
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

// The id of a visible window of `windowClass`, waiting for it to appear.
QString windowOf(const QString &windowClass)
{
    return run(QStringLiteral("xdotool"),
               {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                QStringLiteral("--class"), windowClass},
               30'000)
        .section(QLatin1Char('\n'), -1);
}

// The window's own area on the screen, without the window manager's frame.
QRect clientOf(const QString &window)
{
    const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
    const auto number = [&info](const char *key) {
        const qsizetype at = info.indexOf(QLatin1String(key));
        return at < 0 ? 0 : info.mid(at + qsizetype(qstrlen(key))).section(QLatin1Char('\n'), 0, 0).trimmed().toInt();
    };
    return QRect(number("Absolute upper-left X:"), number("Absolute upper-left Y:"), number("Width:"),
                 number("Height:"));
}

// The window's frame on the screen: the window's own geometry grown by the
// window manager's frame extents (its title bar and borders).
QRect frameOf(const QString &window)
{
    const QRect client = clientOf(window);
    // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom"
    const QStringList extents = run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("_NET_FRAME_EXTENTS")})
                                    .section(QLatin1Char('='), 1)
                                    .split(QLatin1Char(','));
    if (extents.size() != 4)
        return client;
    return client.adjusted(-extents[0].trimmed().toInt(), -extents[2].trimmed().toInt(), extents[1].trimmed().toInt(),
                           extents[3].trimmed().toInt());
}

QImage grab(QScreen *screen)
{
    return screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

// Whether the program has drawn into its window: an area still in its
// background alone is one flat colour, a listing, a clock's face or a
// question is not.
bool drawn(const QImage &picture, const QRect &area)
{
    const QRect inside = area.intersected(picture.rect());
    QList<QRgb> seen;
    for (int y = inside.top(); y <= inside.bottom(); y += 2) {
        for (int x = inside.left(); x <= inside.right(); x += 2) {
            const QRgb colour = picture.pixel(x, y);
            if (!seen.contains(colour)) {
                seen.append(colour);
                if (seen.size() > 1)
                    return true;
            }
        }
    }
    return false;
}

// Grabs until every one of `windows` has drawn into its area and two grabs
// 400 ms apart are the same, at most 20 s. On a loaded machine
// (TARNBOLT_TEST_WAIT_SCALE, as the tests' own waits) the grabs lie further
// apart: four desktop tests at once on 2 cores left an xterm's listing and a
// clock undrawn for 400 ms, and a still screen alone once let a sparse
// desktop be taken before its windows had drawn.
QImage settled(QScreen *screen, const QList<QRect> &windows)
{
    const int scale = std::max(1, qEnvironmentVariableIntValue("TARNBOLT_TEST_WAIT_SCALE"));
    QImage last = grab(screen);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 20'000 * scale) {
        QThread::msleep(400 * scale);
        const QImage now = grab(screen);
        const bool allDrawn = std::all_of(windows.begin(), windows.end(),
                                          [&now](const QRect &area) { return drawn(now, area); });
        if (now == last && allDrawn)
            return now;
        last = now;
    }
    return last;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: screen_capture <out.png> <scene> <screen|window>\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString scene = QString::fromLocal8Bit(argv[2]);
    const bool wholeScreen = qstrcmp(argv[3], "window") != 0;
    QScreen *screen = QGuiApplication::primaryScreen();
    const QSize size = screen->size();

    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/.config")));
    qputenv("GSETTINGS_BACKEND", "memory");
    // What the programs show: a listing and a text, both from this machine.
    const QString text = home.path() + QStringLiteral("/notes.txt");
    QFile::copy(QStringLiteral("/usr/share/common-licenses/GPL-3"), text);

    QList<QProcess *> programs;
    QStringList shown; // every window the scene put on the screen
    const auto windowShown = [&shown](const QString &windowClass) {
        const QString window = windowOf(windowClass);
        if (!window.isEmpty())
            shown.append(window);
        return window;
    };
    const auto start = [&programs](const QString &program, const QStringList &arguments) {
        auto *process = new QProcess;
        process->start(program, arguments);
        programs.append(process);
    };
    const auto terminal = [&](bool ttf, const QString &geometry) {
        QStringList arguments = {QStringLiteral("-geometry"), geometry};
        if (ttf)
            arguments += {QStringLiteral("-fa"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("-fs"),
                          QStringLiteral("11")};
        arguments += {QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
                      QStringLiteral("ls -l /usr/share/doc | head -120; exec sleep 600")};
        start(QStringLiteral("xterm"), arguments);
        return windowShown(QStringLiteral("XTerm"));
    };
    const auto editor = [&](bool full) {
        start(QStringLiteral("mousepad"), {text});
        const QString window = windowShown(QStringLiteral("Mousepad"));
        // The whole work area when maximised, two thirds of it otherwise.
        const QString width = full ? QStringLiteral("100%") : QString::number(size.width() * 2 / 3);
        const QString height = full ? QStringLiteral("100%") : QString::number(size.height() * 3 / 4);
        run(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), window, QStringLiteral("0"), QStringLiteral("0")});
        run(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), window, width, height});
        return window;
    };

    // A few small windows on a wallpaper: a short listing, a clock and a
    // question, most of the screen the wallpaper.
    const auto sparse = [&] {
        terminal(false, QStringLiteral("60x12+40+40"));
        start(QStringLiteral("xclock"), {QStringLiteral("-geometry"), QStringLiteral("150x150-40+40")});
        windowShown(QStringLiteral("XClock"));
        start(QStringLiteral("xmessage"), {QStringLiteral("-center"), QStringLiteral("-buttons"),
                                           QStringLiteral("Close without Saving,Cancel,Save"),
                                           QStringLiteral("Save the changes to notes.txt before closing?")});
        return windowShown(QStringLiteral("Xmessage"));
    };
    const auto gtkQuestion = [&] {
        start(QStringLiteral("/usr/bin/python3"),
              {QStringLiteral("-c"),
               QStringLiteral("import gi\n"
                              "gi.require_version('Gtk', '3.0')\n"
                              "from gi.repository import GLib\n"
                              "GLib.set_prgname('gtkquestion')\n"
                              "from gi.repository import Gtk\n"
                              "d = Gtk.MessageDialog(message_type=Gtk.MessageType.QUESTION,"
                              " buttons=Gtk.ButtonsType.YES_NO, text='Replace \u201cnotes.txt\u201d?')\n"
                              "d.format_secondary_text('A file with the same name already exists in this folder."
                              " Replacing it will overwrite its contents.')\n"
                              "d.run()\n")});
        return windowShown(QStringLiteral("gtkquestion"));
    };

    if (scene == QLatin1String("sparse-photo"))
        run(QStringLiteral("hsetroot"), {QStringLiteral("-fill"), QStringLiteral("/usr/share/backgrounds/mate/nature/GreenMeadow.jpg")});
    else if (scene != QLatin1String("terminal-ttf"))
        run(QStringLiteral("xsetroot"), {QStringLiteral("-solid"),
                                         scene.startsWith(QLatin1String("editor")) ? QStringLiteral("#2f4f6f")
                                                                                   : QStringLiteral("#3a6e5a")});
    QString window;
    if (scene == QLatin1String("terminal"))
        window = terminal(false, QStringLiteral("100x40+60+40"));
    else if (scene == QLatin1String("terminal-ttf"))
        window = terminal(true, QStringLiteral("110x36+80+60"));
    else if (scene == QLatin1String("editor"))
        window = editor(false);
    else if (scene == QLatin1String("editor-full"))
        window = editor(true);
    else if (scene == QLatin1String("both")) {
        editor(false);
        window = terminal(true, QStringLiteral("80x30-20+30"));
    } else if (scene.startsWith(QLatin1String("sparse"))) {
        window = sparse();
    } else if (scene == QLatin1String("gtk-question")) {
        window = gtkQuestion();
    } else {
        std::fprintf(stderr, "screen_capture: unknown scene %s\n", argv[2]);
        return 2;
    }
    if (window.isEmpty()) {
        std::fprintf(stderr, "screen_capture: the window of scene %s did not appear\n", argv[2]);
        return 1;
    }
    // A desktop's capture shows its panel: a fresh desktop on a loaded
    // machine may not have drawn it yet.
    if (wholeScreen)
        windowShown(QStringLiteral("tint2"));
    QList<QRect> areas;
    for (const QString &shownWindow : std::as_const(shown))
        areas.append(clientOf(shownWindow));
    QImage picture = settled(screen, areas);
    if (!wholeScreen)
        picture = picture.copy(frameOf(window).intersected(picture.rect()));
    const bool saved = picture.save(out);
    for (QProcess *process : std::as_const(programs)) {
        process->kill();
        process->waitForFinished(5'000);
        delete process;
    }
    if (!saved) {
        std::fprintf(stderr, "screen_capture: could not save %s\n", argv[1]);
        return 1;
    }
    return 0;
}
