// A second program on the test desktop that copies: it takes the clipboard
// with a text and, after it, any "type=value" pairs as further types (as a
// password manager adds its marker), says "ready" and keeps the clipboard
// until it is ended. With "--window" first it shows a window and copies once
// that window is the active one, as a person copies in a program.

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>
#include <QWindow>

#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    int first = 1;
    const bool withWindow = argc > 1 && QByteArray(argv[1]) == "--window";
    if (withWindow)
        ++first;
    if (argc <= first)
        return 2;
    auto *data = new QMimeData;
    data->setText(QString::fromUtf8(argv[first]));
    for (int i = first + 1; i < argc; ++i) {
        const QByteArray pair(argv[i]);
        const qsizetype split = pair.indexOf('=');
        if (split > 0)
            data->setData(QString::fromUtf8(pair.left(split)), pair.mid(split + 1));
    }
    const auto copy = [data] {
        QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
        std::puts("ready");
        std::fflush(stdout);
    };
    QWindow window;
    if (!withWindow) {
        copy();
        return app.exec();
    }
    window.setTitle(QStringLiteral("Vault"));
    window.resize(240, 160);
    window.show();
    window.requestActivate();
    QTimer wait;
    QObject::connect(&wait, &QTimer::timeout, &app, [&] {
        if (!window.isActive())
            return;
        wait.stop();
        copy();
    });
    wait.start(50);
    return app.exec();
}
