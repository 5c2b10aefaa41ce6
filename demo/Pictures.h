// The demonstration client's pictures, drawn by the program itself: the band
// along the main window's left edge, the logo on it and the program's icon.
#pragma once

#include <QPixmap>

QPixmap BandPicture();  // 96 x 600
QPixmap LogoPicture();  // 72 x 30
QPixmap ProgramIcon();  // 32 x 32, 16 colours
