// screen_grab X Y WIDTH HEIGHT OUT.png: saves that rectangle of the X screen
// (the root window, so every window on it) as a PNG. Built and used by
// scripts/screenshot.sh.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: screen_grab X Y WIDTH HEIGHT OUT.png\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    const int x = std::atoi(argv[1]);
    const int y = std::atoi(argv[2]);
    const int width = std::atoi(argv[3]);
    const int height = std::atoi(argv[4]);
    const QPixmap shot = app.primaryScreen()->grabWindow(0, x, y, width, height);
    if (shot.isNull() || !shot.save(QString::fromLocal8Bit(argv[5]), "PNG")) {
        std::fprintf(stderr, "screen_grab: could not grab or save %s\n", argv[5]);
        return 1;
    }
    return 0;
}
