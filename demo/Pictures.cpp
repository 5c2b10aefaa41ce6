/*
 * Draws the window's pictures in code with QPainter: the tall band down the left side, the logo
 * shown on it and the program icon. All three share DrawVane for the weather-vane figure, placed
 * by its centre and scaled by its length.
 */
#include "Pictures.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace {

// A weather vane: a shaft with an arrow head and a tail fin, pointing right.
void DrawVane(QPainter& Painter, QPointF Centre, double Length, const QColor& Colour) {
  const double half = Length / 2;
  // save and restore keep the translation, pen and brush from reaching the caller's later drawing.
  Painter.save();
  Painter.translate(Centre);
  // The pen width scales with the vane: a length of 56 gives a 3.5-pixel shaft.
  Painter.setPen(QPen(Colour, Length / 16, Qt::SolidLine, Qt::RoundCap));
  Painter.drawLine(QPointF(-half, 0), QPointF(half * 0.6, 0));
  Painter.setPen(Qt::NoPen);
  Painter.setBrush(Colour);
  // The head's tip sits at +half, and the shaft stops at 0.6 of half, inside the head.
  Painter.drawPolygon(QPolygonF{{half, 0}, {half * 0.5, -half * 0.3}, {half * 0.5, half * 0.3}});
  Painter.drawPolygon(QPolygonF{{-half, -half * 0.4},
                                {-half * 0.55, -half * 0.05},
                                {-half * 0.55, half * 0.05},
                                {-half, half * 0.4},
                                {-half * 0.8, 0}});
  Painter.restore();
}

}  // namespace

QPixmap BandPicture() {
  QPixmap band(96, 600);
  QPainter painter(&band);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, 600);
  sky.setColorAt(0, QColor(0x12, 0x2f, 0x5c));
  sky.setColorAt(0.6, QColor(0x1f, 0x6f, 0x9e));
  sky.setColorAt(1, QColor(0x7f, 0xc4, 0xd8));
  painter.fillRect(band.rect(), sky);
  // Signal arcs rising from a mast near the foot of the band.
  const QPointF mast(48, 560);
  painter.setBrush(Qt::NoBrush);
  for (int i = 1; i <= 6; ++i) {
    // Each wider arc is fainter: alpha 98 for the first down to 38 for the sixth, with radii 22 to
    // 132.
    painter.setPen(QPen(QColor(255, 255, 255, 110 - i * 12), 2));
    const double r = i * 22.0;
    // drawArc takes angles in sixteenths of a degree, so each arc runs from 40 to 140 degrees, a
    // fan opening upward over the mast.
    painter.drawArc(QRectF(mast.x() - r, mast.y() - r, 2 * r, 2 * r), 40 * 16, 100 * 16);
  }
  painter.setPen(QPen(QColor(255, 255, 255, 200), 3, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(mast, QPointF(48, 600));
  DrawVane(painter, QPointF(48, 250), 56, QColor(255, 255, 255, 60));
  return band;
}

QPixmap LogoPicture() {
  QPixmap logo(72, 30);
  logo.fill(Qt::transparent);
  QPainter painter(&logo);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(255, 255, 255, 220), 1));
  painter.setBrush(QColor(0x0b, 0x1f, 0x40, 180));
  // The half-pixel offsets put the 1-pixel outline on pixel centres, so it stays sharp.
  painter.drawRoundedRect(QRectF(0.5, 0.5, 71, 29), 5, 5);
  DrawVane(painter, QPointF(14, 15), 18, QColor(0xff, 0xc8, 0x3d));
  QFont font;
  font.setPixelSize(12);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRectF(25, 0, 46, 30), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("vane"));
  return logo;
}

QPixmap ProgramIcon() {
  QImage image(32, 32, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setPen(QPen(Qt::darkBlue, 1));
    painter.setBrush(QColor(Qt::darkCyan));
    painter.drawEllipse(QRect(1, 1, 29, 29));
    DrawVane(painter, QPointF(16, 14), 24, Qt::yellow);
    painter.setPen(QPen(Qt::white, 2));
    painter.drawLine(16, 14, 16, 27);
  }
  // Sixteen colours, no dithering: the classic icon depth.
  QList<QRgb> palette;
  for (Qt::GlobalColor colour :
       {Qt::black, Qt::darkRed, Qt::darkGreen, Qt::darkYellow, Qt::darkBlue, Qt::white, Qt::darkCyan, Qt::lightGray,
        Qt::darkGray, Qt::red, Qt::green, Qt::yellow, Qt::blue, Qt::magenta, Qt::cyan})
    palette.append(QColor(colour).rgb());
  // Fifteen opaque colours plus this fully transparent entry make sixteen; it keeps the round
  // icon's corners clear.
  palette.append(qRgba(0, 0, 0, 0));
  QImage indexed = image.convertToFormat(QImage::Format_Indexed8, palette, Qt::ThresholdDither | Qt::NoOpaqueDetection);
  return QPixmap::fromImage(indexed);
}
