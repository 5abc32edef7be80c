// A second program on the test desktop that copies: it takes the clipboard
// with a text and, after it, any "type=value" pairs as further types (as a
// password manager adds its marker), says "ready" and keeps the clipboard
// until it is ended.

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2)
        return 2;
    auto *data = new QMimeData;
    data->setText(QString::fromUtf8(argv[1]));
    for (int i = 2; i < argc; ++i) {
        const QByteArray pair(argv[i]);
        const qsizetype split = pair.indexOf('=');
        if (split > 0)
            data->setData(QString::fromUtf8(pair.left(split)), pair.mid(split + 1));
    }
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}
