#pragma once
#include <QImage>
#include <QString>
#include <QVector>
#include <functional>

// One PNG picture of the resource tree: its path below ":/" and the pixel
// size the windows lay themselves out by.
struct Picture {
    QString path;
    int width;
    int height;
    std::function<QImage(int, int)> draw;
};

QVector<Picture> pictures();

// The animations and the splash picture, which are not PNG files.
QVector<QImage> spinnerFrames(int size);
QImage splashPicture();

// A mock-up of the main window made from the generated pictures, for the
// user guides.
QImage mainWindowFigure(bool chinese, int selectedPage);
