#pragma once
// The tray icon's frames: a pair of eyes under frowning brows, 16 x 16 pixels
// with a transparent background. Frames 0 to 4 look right, 5 ahead, 6 left,
// 7 ahead again, so cycled at 400 ms the eyes watch one side for two seconds,
// then glance across and back.

#include <QIcon>
#include <QImage>
#include <QList>

inline constexpr int kEyeFrames = 8;

// Where the pupils sit in frame i: -1 left, 0 middle, +1 right.
int pupilOffset(int frame);

QImage eyesFrame(int frame);

// ImageList2: all eight frames.
QList<QIcon> eyesImageList();

// The program's icon, size x size pixels: the first frame, looking right. At
// 16 pixels it is that frame pixel for pixel; larger sizes draw the same
// shapes smoothly scaled.
QImage eyesIcon(int size);
