#pragma once

// How a failing assertion shows Qt values: as quoted text, not as the byte dumps
// GoogleTest makes of a type it cannot print. Every test executable of an area gets these
// through its precompiled header (orvo_add_test_area), so argument-dependent lookup finds
// them wherever a QString is compared.

#include <QtCore/qcontainerfwd.h>

#include <iosfwd>

class QString;
class QByteArray;
class QVariant;
class QPoint;
class QSize;
class QRect;
class QColor;

void PrintTo(const QString &value, std::ostream *os);
// Text when the bytes are UTF-8; other bytes as \xHH.
void PrintTo(const QByteArray &value, std::ostream *os);
void PrintTo(const QStringList &value, std::ostream *os);
// The type and the value, as qDebug() writes them.
void PrintTo(const QVariant &value, std::ostream *os);
// Geometry as "x,y", "wxh" and "wxh at x,y"; a colour as its #aarrggbb name.
void PrintTo(const QPoint &value, std::ostream *os);
void PrintTo(const QSize &value, std::ostream *os);
void PrintTo(const QRect &value, std::ostream *os);
void PrintTo(const QColor &value, std::ostream *os);
