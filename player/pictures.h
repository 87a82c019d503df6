// The pictures the window draws for itself: the picture on the stop button and the window icon.
#ifndef BRELLON_PLAYER_PICTURES_H
#define BRELLON_PLAYER_PICTURES_H

#include <QIcon>
#include <QPixmap>
#include <QRectF>

class QPainter;

inline constexpr int STOP_PICTURE_SIZE = 20;  // pixels, square

// A red lamp behind the button's "O", drawn into the square given; drawn rather than stored so
// that it stays sharp at any device pixel ratio.
void DrawStopPicture(QPainter& painter, const QRectF& square);

// Two level bars on the dark blue of the window's caption line, drawn at size × size pixels.
QPixmap IconPicture(int size);
QIcon WindowIcon();

#endif
